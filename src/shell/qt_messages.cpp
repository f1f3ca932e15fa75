#include "shell/qt_messages.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace {

QtMessageHandler previous_handler = nullptr;

void quiet_handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    // qErrnoWarning() reports a warning with the system's error text at the
    // critical level, without a category (Wine's stock icons give three).
    if (type == QtCriticalMsg && context.category == nullptr)
        return;
    if (previous_handler != nullptr)
        previous_handler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

}  // namespace

void keep_qt_chatter_quiet()
{
    const QtMessageHandler before = qInstallMessageHandler(quiet_handler);
    if (before != quiet_handler)
        previous_handler = before;
}
