#include "batch/batch_callbacks.h"

#include "batch/content_check.h"
#include "batch/py_log.h"
#include "batch/resize_image.h"

namespace ImgsPress {

void printDir(const QString &dirPath)
{
    Py_Log(QStringLiteral("处理目录: ") + dirPath);
}

bool printFile(const QString &dirPath)
{
    Py_Log(QStringLiteral("文件目录: ") + dirPath);
    const QString current_path = is_imgs(dirPath);
    resize_image(current_path);
    return true;
}

}  // namespace ImgsPress
