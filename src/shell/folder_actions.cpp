/*
 * Creates or empties the two folders that Settings names and reports through log records, since
 * neither public function returns a result. Failures are recorded further down, and a false from a
 * helper makes the caller leave out its success record. A folder is emptied by removing its whole
 * tree and creating it again.
 */
#include "shell/folder_actions.h"

#include "batch/batch_error.h"
#include "batch/escaped_text.h"
#include "batch/fs_ops.h"
#include "batch/py_log.h"
#include "shell/settings.h"

using ImgsPress::Py_Log;

namespace {

void log_refusal(const QString &what, const QString &path, const QString &reason)
{
    Py_Log(QStringLiteral("cannot %1 %2: %3").arg(what, ImgsPress::escaped(path), reason));
}

// Creates one folder; true on success, a record of the reason otherwise.
bool create_folder(const QString &path)
{
    try {
        ImgsPress::make_folder(path);
        return true;
    } catch (const ImgsPress::BatchError &error) {
        Py_Log(ImgsPress::escaped(error.message()));
        return false;
    }
}

// Removes the folder with its contents and creates it again empty.
bool empty_folder(const QString &path)
{
    const bool removed = ImgsPress::remove_tree(path, [](const QString &entry, const QString &reason) {
        log_refusal(QStringLiteral("remove"), entry, reason);
    });
    // A failed removal skips the creation, as the folder may still be there.
    return removed && create_folder(path);
}

}  // namespace

void create_working_folders()
{
    if (!ImgsPress::path_exists(Settings::inputdir) && create_folder(Settings::inputdir))
        Py_Log(QStringLiteral("已创建图片输入目录（imgs）"));
    // The output folder alone decides about the status record; the input folder is mentioned only
    // when it had to be created.
    if (!ImgsPress::path_exists(Settings::outputdir)) {
        if (create_folder(Settings::outputdir))
            Py_Log(QStringLiteral("已创建图片输出目录（output_imgs）"));
    } else {
        Py_Log(QStringLiteral("目录状态正常-请将需要处理的图片放置在 imgs 文件夹"));
    }
}

void clear_working_folders()
{
    if (ImgsPress::path_exists(Settings::inputdir) && empty_folder(Settings::inputdir))
        Py_Log(QStringLiteral("已清空图片输入目录"));
    if (ImgsPress::path_exists(Settings::outputdir)) {
        if (empty_folder(Settings::outputdir))
            Py_Log(QStringLiteral("已清空图片输出目录"));
    } else {
        Py_Log(QStringLiteral("目录不存在"));
    }
}
