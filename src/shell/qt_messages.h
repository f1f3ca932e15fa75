#pragma once

// Keeps Qt's debug, info and warning messages (those with the system's
// error text too) off standard error, where a release build's user would
// read them beside the records; critical and fatal messages still go to
// the handler that was in place before.
void keep_qt_chatter_quiet();
