#include "batch/batch_callbacks.h"

#include "batch/content_check.h"
#include "batch/file_plan.h"
#include "batch/picture_prefetch.h"
#include "batch/py_log.h"
#include "batch/resize_image.h"
#include "shell/settings.h"

#include <QScopeGuard>

namespace ImgsPress {

void printDir(const QString &dirPath)
{
    Py_Log(QStringLiteral("处理目录: ") + dirPath);
}

bool printFile(const QString &dirPath)
{
    return process_file(dirPath, nullptr);
}

bool process_file(const QString &dirPath, PicturePrefetch *prefetch)
{
    Py_Log(QStringLiteral("文件目录: ") + dirPath);
    // The content check may rename the file, which Windows refuses while
    // a worker still has it open: its read-ahead ends first.
    std::optional<ReadAhead> ahead;
    if (prefetch != nullptr)
        ahead = prefetch->withdraw(dirPath);
    // What was staged and is not used (the content check may throw) is removed.
    const auto forget = qScopeGuard([&] {
        if (ahead)
            discard_ahead(&ahead->prepared);
    });
    const QString current_path = is_imgs(dirPath);
    std::optional<PreparedPicture> prepared;
    if (ahead)
        prepared = still_current(std::move(*ahead), current_path);
    const std::optional<FilePlan> plan = plan_file(current_path, Settings::new_width, Settings::outputdir);
    if (!plan) {
        if (prepared)
            discard_ahead(&*prepared);
        return true;
    }
    if (prepared && (prepared->target_width != plan->target_width || !made_for_plan(*prepared, *plan))) {
        discard_ahead(&*prepared);
        prepared.reset();
    }
    if (!prepared)
        prepared = prepare_picture(current_path, plan->target_width);
    resize_prepared(*plan, *prepared);
    return true;
}

}  // namespace ImgsPress
