/*
 * Tells JPEG and PNG apart by a file's leading bytes and corrects a name whose extension claims
 * the other of the two. leading_bytes() feeds kind_of(), and correction_of() turns that kind into
 * a new path and a log record. is_imgs() carries the correction out, while
 * name_after_content_check() only predicts it through the same helpers, so a change to the rules
 * there reaches both.
 */
#include "batch/content_check.h"

#include "batch/batch_error.h"
#include "batch/codec/picture_file.h"
#include "batch/fs_ops.h"
#include "batch/path_parts.h"
#include "batch/py_log.h"

#include <QFile>
#include <QMimeDatabase>
#include <optional>

namespace ImgsPress {

namespace {

// Enough for every signature the MIME database matches on.
constexpr qint64 sniff_length = 16 * 1024;

enum class Kind { None, Jpeg, Png, Unsupported };

QByteArray leading_bytes(const QString &path, FileIdentity *read)
{
    QFile file(path);
    const FileIdentity opened = open_picture_file(file, path);
    if (read != nullptr)
        *read = opened;
    // A file shorter than sniff_length gives all its bytes; an empty one gives an empty array,
    // which kind_of() sorts under None.
    return file.read(sniff_length);
}

Kind kind_of(const QByteArray &data)
{
    // Thread-safe: the read-ahead's workers ask it too.
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForData(data);
    const QString name = type.name();
    if (name == QLatin1String("image/jpeg"))
        return Kind::Jpeg;
    if (name == QLatin1String("image/png"))
        return Kind::Png;
    // Empty data, text and data that matches nothing count as no format, unlike a recognised type
    // such as GIF. inherits() also catches text formats whose name lacks the "text/" prefix.
    if (type.isDefault() || name == QLatin1String("application/x-zerosize")
        || name.startsWith(QLatin1String("text/")) || type.inherits(QStringLiteral("text/plain")))
        return Kind::None;
    return Kind::Unsupported;
}

struct Correction {
    QString path;
    QString record;
};

// The name a file of that kind takes instead of path, with its record;
// nothing when its name fits.
std::optional<Correction> correction_of(Kind kind, const QString &path)
{
    const PathParts parts = split_extension(path);
    if (kind == Kind::Jpeg && parts.extension == QLatin1String(".png"))
        return Correction {parts.stem + QStringLiteral(".jpg"), QStringLiteral("修正文件格式为 jpg")};
    if (kind == Kind::Png && parts.extension == QLatin1String(".jpg"))
        return Correction {parts.stem + QStringLiteral(".png"), QStringLiteral("修正文件格式 png")};
    return std::nullopt;
}

}  // namespace

QString is_imgs(const QString &img_path, FileIdentity *read)
{
    const Kind kind = kind_of(leading_bytes(img_path, read));
    if (kind == Kind::None) {
        Py_Log(QStringLiteral("未检测到格式"));
        return img_path;
    }
    if (kind == Kind::Unsupported) {
        Py_Log(QStringLiteral("不受支持的格式"));
        return img_path;
    }
    const std::optional<Correction> correction = correction_of(kind, img_path);
    if (!correction)
        return img_path;
    // This throws when it fails, so the record and the new path are given only for a rename that
    // took place.
    rename_without_replacing(img_path, correction->path);
    Py_Log(correction->record);
    return correction->path;
}

QString name_after_content_check(const QString &img_path)
{
    try {
        const std::optional<Correction> correction =
            correction_of(kind_of(leading_bytes(img_path, nullptr)), img_path);
        return correction ? correction->path : img_path;
    } catch (const BatchError &) {
        // The prediction keeps the old name where is_imgs() would let the error out.
        return img_path;
    }
}

}  // namespace ImgsPress
