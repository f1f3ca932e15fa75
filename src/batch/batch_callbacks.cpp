#include "batch/batch_callbacks.h"

#include "batch/content_check.h"
#include "batch/escaped_text.h"
#include "batch/file_plan.h"
#include "batch/picture_prefetch.h"
#include "batch/py_log.h"
#include "batch/resize_image.h"
#include "shell/settings.h"

namespace ImgsPress {

void printDir(const QString &dirPath)
{
    Py_Log(QStringLiteral("处理目录: ") + escaped(dirPath));
}

bool printFile(const QString &dirPath)
{
    return process_file(dirPath, nullptr);
}

bool process_file(const QString &dirPath, PicturePrefetch *prefetch)
{
    Py_Log(QStringLiteral("文件目录: ") + escaped(dirPath));
    // The content check may rename the file, which Windows refuses while
    // a worker still has it open: its read-ahead ends first.
    std::optional<ReadAhead> ahead = prefetch != nullptr ? prefetch->withdraw(dirPath) : std::nullopt;
    FileIdentity checked;
    const QString current_path = is_imgs(dirPath, &checked);
    // The read-ahead's plan holds while the name does; a renamed file gets its own.
    const std::optional<FilePlan> plan = ahead && ahead->plan.path == current_path
        ? ahead->plan
        : plan_file(current_path, Settings::new_width, Settings::outputdir);
    if (!plan)
        return true;
    std::optional<PreparedPicture> prepared;
    if (ahead)
        prepared = picture_if_unchanged(std::move(*ahead), current_path, checked);
    if (!prepared)
        prepared = prepare_picture(*plan);
    resize_prepared(*plan, std::move(*prepared));
    return true;
}

}  // namespace ImgsPress
