/*
 * Decides whether two paths lead to the same place by comparing the identities status_of gives,
 * not the spelling. An empty identity means "no folder", and two empty ones are equal, so both
 * public functions rule it out before they accept a match. Every call asks the file system afresh.
 */
#include "batch/folder_overlap.h"

#include "batch/batch_error.h"
#include "batch/codec/picture_file.h"
#include "batch/folder_entries.h"

#include <QFileInfo>

namespace ImgsPress {

namespace {

bool same_name(const QString &name, const QString &other)
{
#if defined(Q_OS_WIN)
    return name.toCaseFolded() == other.toCaseFolded();
#else
    return name == other;
#endif
}

// The identity of the folder at path, links followed; empty when it is none.
QByteArray folder_identity(const QString &path)
{
    const EntryStatus status = status_of(path);
    return status.kind == EntryKind::Folder ? status.identity : QByteArray();
}

// True when outer is one of the real folders above folder, links resolved.
bool lies_inside(const QString &folder, const QByteArray &outer)
{
    QString real = real_path_of(folder);
    if (real.isEmpty())
        return false;
    // Climbs from the parent to the root, which is its own parent: /a/b/c tests /a/b, /a and /.
    // Outer must not be empty, or a folder above that cannot be seen would match it.
    for (QString up = QFileInfo(real).path(); up != real; up = QFileInfo(real).path()) {
        if (folder_identity(up) == outer)
            return true;
        real = up;
    }
    return false;
}

}  // namespace

void refuse_folders_that_meet(const QString &input_folder, const QString &output_folder)
{
    const QByteArray input = folder_identity(input_folder);
    const QByteArray output = folder_identity(output_folder);
    if (input.isEmpty() || output.isEmpty())
        return;
    if (input == output)
        throw BatchError(
            ErrorKind::Folders,
            QStringLiteral("the output folder %1 is the input folder %2").arg(output_folder, input_folder));
    if (lies_inside(output_folder, input))
        throw BatchError(ErrorKind::Folders,
                         QStringLiteral("the output folder %1 lies inside the input folder %2")
                             .arg(output_folder, input_folder));
}

bool same_entry(const QString &path, const QString &other)
{
    const QFileInfo entry(path);
    const QFileInfo other_entry(other);
    if (!same_name(entry.fileName(), other_entry.fileName()))
        return false;
    // Only the parent folders are looked up, so the entries need not exist and a link as the last
    // part is not followed.
    const QByteArray folder = folder_identity(entry.absolutePath());
    return !folder.isEmpty() && folder == folder_identity(other_entry.absolutePath());
}

}  // namespace ImgsPress
