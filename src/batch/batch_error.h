#pragma once

#include <QString>
#include <stdexcept>

namespace ImgsPress {

enum class ErrorKind { Read, List, Rename, Remove, Create, Folders, Image };

// The kind as the "Unexpected error:" record names it, e.g. "RenameError".
inline QString error_kind_name(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Read:
        return QStringLiteral("ReadError");
    case ErrorKind::List:
        return QStringLiteral("ListError");
    case ErrorKind::Rename:
        return QStringLiteral("RenameError");
    case ErrorKind::Remove:
        return QStringLiteral("RemoveError");
    case ErrorKind::Create:
        return QStringLiteral("CreateError");
    case ErrorKind::Folders:
        return QStringLiteral("FolderError");
    case ErrorKind::Image:
        break;
    }
    return QStringLiteral("ImageError");
}

// An error of the batch: its kind and a message that names the file and
// the reason.
class BatchError : public std::runtime_error {
public:
    BatchError(ErrorKind kind, const QString &message)
            : std::runtime_error(message.toStdString()), kind_(kind), message_(message)
    {
    }

    ErrorKind kind() const { return kind_; }
    const QString &message() const { return message_; }

private:
    ErrorKind kind_;
    QString message_;
};

}  // namespace ImgsPress
