/*
 * Walks the directories of TIFF data depth first from an explicit stack, noting for each whether
 * an output keeps it. One broken pointer, repeated directory or passed bound voids the whole
 * result, so a caller never gets a partial list. The first directory is pushed alone, which is why
 * it also comes first in the result.
 */
#include "batch/codec/exif_directories.h"

#include <algorithm>

namespace ImgsPress {

namespace {

struct Pending {
    qint64 at;
    bool kept;
    int depth;
};

bool reached_before(const QVector<ReachedDirectory> &reached, qint64 at)
{
    return std::any_of(reached.begin(), reached.end(),
                       [at](const ReachedDirectory &r) { return r.directory.at == at; });
}

// The offsets a pointer entry holds: one, or several for SubIFDs. False when it is broken.
bool pointed_offsets(const TiffData &tiff, const TiffEntry &entry, QVector<qint64> *offsets)
{
    if (entry.type != Tiff::type_long && entry.type != Tiff::type_ifd)
        return false;
    const quint32 most = entry.tag == Tiff::sub_directories_tag ? max_exif_directories : 1;
    // The count is bounded before the loop below reads that many offsets: up to 16 for SubIFDs,
    // exactly one for the other pointers.
    if (entry.count == 0 || entry.count > most || !tiff.has(entry.value_at, entry.value_bytes))
        return false;
    for (qint64 i = 0; i < entry.count; ++i)
        offsets->append(tiff.read(entry.value_at + 4 * i, 4));
    return true;
}

}  // namespace

bool is_directory_pointer(quint32 tag)
{
    return tag == Tiff::exif_directory_tag || tag == Tiff::interoperability_directory_tag
        || tag == Tiff::sub_directories_tag || tag == Tiff::gps_directory_tag;
}

std::optional<QVector<ReachedDirectory>> reached_directories(const TiffData &tiff)
{
    QVector<ReachedDirectory> reached;
    QVector<Pending> pending {{tiff.first_directory(), true, 0}};
    while (!pending.isEmpty()) {
        const Pending next = pending.takeLast();
        // An offset pushed twice is caught here, when its second copy is taken after the first was
        // read.
        if (next.depth > max_exif_depth || reached_before(reached, next.at))
            return std::nullopt;
        const std::optional<TiffDirectory> directory = tiff.directory(next.at);
        if (!directory)
            return std::nullopt;
        // A zero offset ends the chain. A chained directory is not kept even when the one before
        // it is, and each link counts as a level of depth.
        if (const qint64 chained = tiff.read(directory->next_at, 4); chained != 0)
            pending.append({chained, false, next.depth + 1});
        for (const TiffEntry &entry : directory->entries) {
            if (!is_directory_pointer(entry.tag))
                continue;
            QVector<qint64> offsets;
            if (!pointed_offsets(tiff, entry, &offsets))
                return std::nullopt;
            const bool kept = next.kept && entry.tag != Tiff::gps_directory_tag;
            for (qint64 at : offsets)
                pending.append({at, kept, next.depth + 1});
        }
        reached.append({*directory, next.kept});
        // Directories still waiting count too, so a first directory with 16 SubIFD offsets already
        // fails, at 1 + 16.
        if (reached.size() + pending.size() > max_exif_directories)
            return std::nullopt;
    }
    return reached;
}

}  // namespace ImgsPress
