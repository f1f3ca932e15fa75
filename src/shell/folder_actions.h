#pragma once

// The folder maintenance behind the window's buttons, without any dialog.

// Creates the missing working folders and logs their state ("生成目录").
void create_working_folders();

// Empties both working folders that exist, re-creating them empty ("清空目录",
// once confirmed). Links are removed as links, never followed.
void clear_working_folders();
