#include "shell/console_output.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

void use_utf8_console()
{
#if defined(Q_OS_WIN)
    SetConsoleOutputCP(CP_UTF8);  // fails harmlessly without a console
#endif
}
