#include "batch/batch_callbacks.h"

#include "batch/content_check.h"
#include "batch/picture_prefetch.h"
#include "batch/py_log.h"
#include "batch/resize_image.h"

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
    const QString current_path = is_imgs(dirPath);
    std::optional<PreparedPicture> prepared;
    if (prefetch != nullptr)
        prepared = prefetch->take(dirPath, current_path);
    if (prepared)  // announced files are .png or .jpg, and a rename keeps them so
        resize_prepared(current_path, *prepared);
    else
        resize_image(current_path);
    return true;
}

}  // namespace ImgsPress
