/*
 * Derives the folder paths from one working folder and keeps them, with the width, as globals for
 * the whole program.
 */
#include "shell/settings.h"

#include <QDir>

namespace Settings {

const QString input_dirname = QStringLiteral("imgs");
const QString output_dirname = QStringLiteral("output_imgs");
QString appwdir;
QString inputdir;
QString outputdir;
int new_width = start_width;

void use_working_folder(const QString &folder)
{
    // Set first, because both paths below are built from it.
    appwdir = QDir::toNativeSeparators(QDir(folder).absolutePath());
    inputdir = QDir::toNativeSeparators(QDir(appwdir).filePath(input_dirname));
    outputdir = QDir::toNativeSeparators(QDir(appwdir).filePath(output_dirname));
    new_width = start_width;
}

void capture_working_folder()
{
    use_working_folder(QDir::currentPath());
}

}  // namespace Settings
