#pragma once

// Makes a Windows console show the records' UTF-8 text as Chinese; does
// nothing elsewhere, or when the program has no console.
void use_utf8_console();
