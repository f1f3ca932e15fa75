#pragma once

#include <QString>
#include <cstdio>

namespace ImgsPress {

// Writes one framed record: "---- " + message + "----\r\n", then the line
// end of standard output (CR LF on Windows, LF elsewhere), as UTF-8 bytes;
// a Windows console gets the same text as UTF-16.
// Never fails its caller; without a usable standard output it is dropped.
void Py_Log(const QString &message);

// Writes an error's message alone as one plain line, without the frame;
// the message's control characters (from the names in it) shown escaped.
void print_error_line(const QString &message);

// The stream records go to; standard output unless redirected (tests).
void set_log_stream(std::FILE *stream);

}  // namespace ImgsPress
