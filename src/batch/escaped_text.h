#pragma once

#include <QByteArray>
#include <QString>

namespace ImgsPress {

// Text built from a name, as records and lines show it: its control
// characters escaped, so that a name can neither break a line nor act on
// a terminal. U+0000-U+001F and U+007F as \t, \n, \r or \xNN (each one
// byte of the name), U+0080-U+009F as \uNNNN; every other character as it is.
QString escaped(const QString &text);

// A name as the system lists it, shown the same way: what is valid UTF-8
// as its characters, each byte that is not part of a character as \xNN.
QString escaped_bytes(const QByteArray &name);

}  // namespace ImgsPress
