/*
 * Turns a stored exception into the text for the user by rethrowing it and matching its type.
 */
#include "batch/failure_line.h"

#include "batch/batch_error.h"

#include <new>

namespace ImgsPress {

QString failure_line(const std::exception_ptr &failure, const QString &action, const QString &path)
{
    const QString head = QStringLiteral("cannot %1 %2: ").arg(action, path);
    try {
        // failure must hold an exception, as rethrowing a null pointer is undefined. bad_alloc is
        // matched before its base class std::exception.
        std::rethrow_exception(failure);
    } catch (const BatchError &error) {
        return error.message();
    } catch (const std::bad_alloc &) {
        return head + QStringLiteral("out of memory");
    } catch (const std::exception &error) {
        return head + QString::fromLocal8Bit(error.what());
    }
}

}  // namespace ImgsPress
