/*
 * Tries a list of folders in order and installs the first qtbase_zh_CN that loads.
 */
#include "shell/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace {

QStringList translation_folders()
{
    QStringList folders;
#if defined(Q_OS_WIN)
    // The folder a Windows user runs holds its own copy.
    folders << QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#endif
    folders << QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    return folders;
}

}  // namespace

bool install_qt_translation(QCoreApplication &app)
{
    // The application is the parent and deletes an installed translator, since installTranslator()
    // takes no ownership. One that loaded nothing is deleted below.
    auto *translator = new QTranslator(&app);
    for (const QString &folder : translation_folders()) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
            app.installTranslator(translator);
            return true;
        }
    }
    delete translator;
    return false;
}
