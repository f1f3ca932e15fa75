/*
 * Prepares the process, settings and scaling, then builds the application and its window and
 * returns the event loop's result.
 */
#include "batch/process_setup.h"
#include "shell/high_dpi.h"
#include "shell/qt_messages.h"
#include "shell/qt_translation.h"
#include "shell/settings.h"
#include "shell/toolui.h"
#include "shell/window_placement.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    ImgsPress::set_up_process();
#if defined(QT_NO_DEBUG)
    keep_qt_chatter_quiet();
#endif
    Q_INIT_RESOURCE(zelkora);
    Settings::capture_working_folder();
    use_high_dpi_scaling();
    QApplication app(argc, argv);
    install_qt_translation(app);
    // Built after the translation, and after the settings that its slots read.
    ToolUI window;
    window.show();
    keep_on_screen(window);
    return app.exec();
}
