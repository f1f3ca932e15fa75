#include "batch/content_check.h"

#include "batch/codec/picture_file.h"
#include "batch/fs_ops.h"
#include "batch/path_parts.h"
#include "batch/py_log.h"

#include <QFile>
#include <QMimeDatabase>

namespace ImgsPress {

namespace {

// Enough for every signature the MIME database matches on.
constexpr qint64 sniff_length = 16 * 1024;

enum class Kind { None, Jpeg, Png, Unsupported };

QByteArray leading_bytes(const QString &path)
{
    QFile file(path);
    open_picture_file(file, path);
    return file.read(sniff_length);
}

Kind kind_of(const QByteArray &data)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForData(data);
    const QString name = type.name();
    if (name == QLatin1String("image/jpeg"))
        return Kind::Jpeg;
    if (name == QLatin1String("image/png"))
        return Kind::Png;
    if (type.isDefault() || name == QLatin1String("application/x-zerosize")
        || name.startsWith(QLatin1String("text/")) || type.inherits(QStringLiteral("text/plain")))
        return Kind::None;
    return Kind::Unsupported;
}

// Renames without replacing, then logs the correction.
QString correct_name(const QString &path, const QString &new_path, const QString &record)
{
    rename_without_replacing(path, new_path);
    Py_Log(record);
    return new_path;
}

}  // namespace

QString is_imgs(const QString &img_path)
{
    const PathParts parts = split_extension(img_path);
    switch (kind_of(leading_bytes(img_path))) {
    case Kind::None:
        Py_Log(QStringLiteral("未检测到格式"));
        return img_path;
    case Kind::Jpeg:
        if (parts.extension != QLatin1String(".png"))
            return img_path;
        return correct_name(img_path, parts.stem + QStringLiteral(".jpg"),
                            QStringLiteral("修正文件格式为 jpg"));
    case Kind::Png:
        if (parts.extension != QLatin1String(".jpg"))
            return img_path;
        return correct_name(img_path, parts.stem + QStringLiteral(".png"),
                            QStringLiteral("修正文件格式 png"));
    case Kind::Unsupported:
        break;
    }
    Py_Log(QStringLiteral("不受支持的格式"));
    return img_path;
}

}  // namespace ImgsPress
