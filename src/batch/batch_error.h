#pragma once

#include <QSize>
#include <QString>
#include <exception>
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

// The failures every layer throws, each message built here once.

// "cannot read <path>: <reason>": of a picture (Image), or of a file the
// batch cannot go on without (Read).
class CannotRead : public BatchError {
public:
    CannotRead(const QString &path, const QString &reason, ErrorKind kind = ErrorKind::Image)
            : BatchError(kind, QStringLiteral("cannot read %1: %2").arg(path, reason))
    {
    }
};

// "cannot write <path>: <reason>".
class CannotWrite : public BatchError {
public:
    CannotWrite(const QString &path, const QString &reason)
            : BatchError(ErrorKind::Image, QStringLiteral("cannot write %1: %2").arg(path, reason))
    {
    }
};

// A write that failed for reason, thrown by what writes without knowing
// the file's name (an encoder, the staged file's calls into the system);
// the staged file makes it a CannotWrite naming its output.
class WriteFailed : public std::runtime_error {
public:
    explicit WriteFailed(const QString &reason)
            : std::runtime_error(reason.toStdString()), reason_(reason) { }

    const QString &reason() const { return reason_; }

private:
    QString reason_;
};

// Why a picture of size was not made: its pixels could not be allocated.
inline QString beyond_memory(const QSize &size)
{
    return QStringLiteral("%1 × %2 pixels do not fit in memory").arg(size.width()).arg(size.height());
}

// Throws a failure kept for later (past a C library's frames, or until
// the file's turn); nothing when there is none.
inline void rethrow_if(const std::exception_ptr &failure)
{
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace ImgsPress
