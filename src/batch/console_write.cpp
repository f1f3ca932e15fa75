#include "batch/console_write.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace ImgsPress {

bool write_to_console(const QString &text)
{
#if defined(Q_OS_WIN)
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode))
        return false;
    // Bytes would reach the console one code page unit at a time; UTF-16
    // text is drawn whole, whatever the console's code page.
    const auto *chars = reinterpret_cast<const wchar_t *>(text.utf16());
    DWORD left = static_cast<DWORD>(text.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(output, chars, left, &written, nullptr) || written == 0)
            break;  // a lost record must not stop the work
        chars += written;
        left -= written;
    }
    return true;
#else
    Q_UNUSED(text);
    return false;
#endif
}

}  // namespace ImgsPress
