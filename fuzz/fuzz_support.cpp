/*
 * Lets fuzz targets run file-based batch code on in-memory input: set_up points Settings at a
 * temporary folder, and write_input, which deletes whatever folders Settings names, must only
 * follow it.
 */
#include "fuzz_support.h"

#include "batch/process_setup.h"
#include "batch/py_log.h"
#include "shell/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace Fuzz {

namespace {

void empty_folder(const QString &path)
{
    QDir folder(path);
    folder.removeRecursively();
    QDir().mkpath(path);
}

}  // namespace

void set_up(int *argc, char ***argv)
{
    ImgsPress::set_up_process();
    // Static, because every later run still needs the application object and the folder, which is
    // removed at normal process exit.
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir work;
    Settings::use_working_folder(work.path());
    static std::FILE *nowhere = std::fopen("/dev/null", "w");
    ImgsPress::set_log_stream(nowhere);
}

QString write_input(const QString &name, const uint8_t *data, size_t size)
{
    empty_folder(Settings::inputdir);
    empty_folder(Settings::outputdir);
    const QString path = Settings::inputdir + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    // Returned even when the open failed; otherwise file's destructor flushes and closes it before
    // the caller reads the path.
    return path;
}

}  // namespace Fuzz
