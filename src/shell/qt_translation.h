#pragma once

class QCoreApplication;

// Loads Qt's own Simplified Chinese texts, such as the question box's
// buttons: on Windows first from the "translations" folder beside the
// program, else from Qt's translations folder. True when one was loaded.
bool install_qt_translation(QCoreApplication &app);
