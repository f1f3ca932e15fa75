#include "batch/batch_run.h"

#include "batch/batch_callbacks.h"
#include "batch/batch_error.h"
#include "batch/batch_lock.h"
#include "batch/dir_walk.h"
#include "batch/escaped_text.h"
#include "batch/folder_overlap.h"
#include "batch/fs_ops.h"
#include "batch/path_parts.h"
#include "batch/picture_prefetch.h"
#include "batch/py_log.h"
#include "shell/settings.h"

namespace ImgsPress {

namespace {

void ensure_folder(const QString &path)
{
    if (path_exists(path))
        return;
    try {
        make_folder(path);
        Py_Log(QStringLiteral("已创建图片目录"));
    } catch (const BatchError &error) {
        Py_Log(escaped(error.message()));
    }
}

}  // namespace

QString completion_banner()
{
    const QString row =
        QStringLiteral("\r\n") + QString(10, QLatin1Char(' ')) + QString(10, QLatin1Char('*'));
    const QString stars = QString(9, QLatin1Char('*'));
    return row + QStringLiteral("\r\n") + stars + QStringLiteral("图片处理完毕") + stars + row
        + QStringLiteral("\r\n");
}

void run_batch()
{
    ensure_folder(Settings::inputdir);
    ensure_folder(Settings::outputdir);
    try {
        // Before anything touches a file: outputs must not land among the pictures.
        refuse_folders_that_meet(Settings::inputdir, Settings::outputdir);
        // Held until every temporary of the run is moved or removed.
        const BatchLock lock(Settings::outputdir);
        remove_staged_leftovers(Settings::outputdir);
        // Pictures are read ahead and their outputs staged on other threads;
        // every record and every file moved into place still comes from
        // here, in walk order.
        PicturePrefetch prefetch(Settings::new_width, Settings::outputdir);
        WalkCallbacks callbacks;
        callbacks.folder = printDir;
        callbacks.file = [&](const QString &path) {
            // A batch's own temporaries and lock (reached through a link, say) are no pictures.
            if (!is_program_file_name(base_name(path)))
                process_file(path, &prefetch);
        };
        callbacks.listing = [&](const QStringList &paths) {
            prefetch.announce(paths);
        };
        callbacks.passed_over = print_error_line;
        BFS_Dir_reporting(Settings::inputdir, callbacks);
        Py_Log(completion_banner());
    } catch (const BatchError &error) {
        Py_Log(QStringLiteral("Unexpected error: %1: %2")
                   .arg(error_kind_name(error.kind()), escaped(error.message())));
    } catch (const std::exception &error) {
        Py_Log(QStringLiteral("Unexpected error: %1").arg(escaped(QString::fromLocal8Bit(error.what()))));
    }
}

}  // namespace ImgsPress
