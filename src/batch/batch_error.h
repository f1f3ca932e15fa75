#pragma once

#include <QString>
#include <stdexcept>

namespace ImgsPress {

// An error of the batch, with a short kind ("RenameError") and a message
// that names the file and the reason.
class BatchError : public std::runtime_error {
public:
    BatchError(const QString &kind, const QString &message)
            : std::runtime_error(message.toStdString()), kind_(kind), message_(message)
    {
    }

    const QString &kind() const { return kind_; }
    const QString &message() const { return message_; }

private:
    QString kind_;
    QString message_;
};

}  // namespace ImgsPress
