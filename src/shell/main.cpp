#include "batch/py_log.h"
#include "shell/console_output.h"
#include "shell/qt_translation.h"
#include "shell/settings.h"
#include "shell/toolui.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    ImgsPress::keep_running_on_broken_pipe();
    Q_INIT_RESOURCE(zelkora);
    use_utf8_console();
    Settings::capture_working_folder();
    QApplication app(argc, argv);
    install_qt_translation(app);
    ToolUI window;
    window.show();
    return app.exec();
}
