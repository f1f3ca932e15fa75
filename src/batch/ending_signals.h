#pragma once

namespace ImgsPress {

// Makes the batch's temporaries and its lock file go when the process is
// ended from outside, its committed pictures staying: on SIGINT, SIGTERM
// and SIGHUP (a signal ignored at start stays ignored), whose handler
// removes them and ends the process by the signal's default action, and
// on Windows on the console's Ctrl+C, Ctrl+Break and closing, whose
// handler removes them on its own thread before the system ends the
// process. A SIGKILL leaves them for the next run. Once, at start.
void remove_temporaries_when_ended();

}  // namespace ImgsPress
