#include "shell/settings.h"

#include <QDir>

namespace Settings {

const QString input_dirname = QStringLiteral("imgs");
const QString output_dirname = QStringLiteral("output_imgs");
QString appwdir;
QString inputdir;
QString outputdir;
int new_width = start_width;

QString join_path(const QString &folder, const QString &name)
{
    if (folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + QDir::separator() + name;
}

void use_working_folder(const QString &folder)
{
    appwdir = QDir::toNativeSeparators(QDir(folder).absolutePath());
    inputdir = join_path(appwdir, input_dirname);
    outputdir = join_path(appwdir, output_dirname);
    new_width = start_width;
}

void capture_working_folder()
{
    use_working_folder(QDir::currentPath());
}

}  // namespace Settings
