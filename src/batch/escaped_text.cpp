/*
 * Makes names fit for display by replacing control characters with backslash escapes. escaped()
 * works on decoded text, escaped_bytes() on raw bytes, which character_length() first cuts into
 * well-formed UTF-8 characters; both leave control characters to append_escaped(), so they look
 * the same either way. A backslash in the name is not escaped, so the result is for reading and
 * cannot be turned back into the name unambiguously.
 */
#include "batch/escaped_text.h"

#include <algorithm>

namespace ImgsPress {

namespace {

bool is_control(uint code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

QString hex(uint value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

void append_escaped(QString &shown, uint code)
{
    switch (code) {
    case '\t':
        shown += QLatin1String("\\t");
        return;
    case '\n':
        shown += QLatin1String("\\n");
        return;
    case '\r':
        shown += QLatin1String("\\r");
        return;
    default:
        break;
    }
    shown += code < 0x80 ? QLatin1String("\\x") + hex(code, 2) : QLatin1String("\\u") + hex(code, 4);
}

void append_shown(QString &shown, uint code)
{
    if (is_control(code))
        append_escaped(shown, code);
    else if (QChar::requiresSurrogates(code))
        shown += QString::fromUcs4(&code, 1);
    else
        shown += QChar(ushort(code));
}

bool is_continuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character at at, or 0 (RFC 3629:
// no overlong forms, no surrogates, nothing past U+10FFFF).
int character_length(const QByteArray &bytes, int at, uint *code)
{
    const uchar lead = uchar(bytes.at(at));
    int length = 0;
    uint value = 0;
    uint lowest = 0;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    // 0xC0 and 0xC1 could only begin overlong forms, so the range starts at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // A character cut off by the end of the name is refused before at() would read past it.
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const uchar next = uchar(bytes.at(at + i));
        if (!is_continuation(next))
            return 0;
        // Each byte adds 6 bits: E4 B8 AD gives 0x4, 0x138, then 0x4E2D.
        value = (value << 6) | (next & 0x3F);
    }
    // E0 80 80 gives 0, below 0x800, and is refused as overlong; ED A0 80 gives 0xD800, a
    // surrogate.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

}  // namespace

QString escaped(const QString &text)
{
    if (std::none_of(text.begin(), text.end(),
                     [](QChar character) { return is_control(character.unicode()); }))
        return text;
    QString shown;
    shown.reserve(text.size());
    for (const QChar character : text) {
        if (is_control(character.unicode()))
            append_escaped(shown, character.unicode());
        else
            shown += character;
    }
    return shown;
}

QString escaped_bytes(const QByteArray &name)
{
    QString shown;
    for (int at = 0; at < name.size();) {
        uint code = 0;
        const int length = character_length(name, at, &code);
        if (length == 0) {
            // Only this one byte is given up and the scan resumes at the next, so E4 41 shows as
            // \xe4 followed by A.
            shown += QLatin1String("\\x") + hex(uchar(name.at(at)), 2);
            ++at;
            continue;
        }
        append_shown(shown, code);
        at += length;
    }
    return shown;
}

}  // namespace ImgsPress
