// The Exif readers, the directory walk and the rewriter on TIFF data from outside.
#include "batch/codec/exif_directories.h"
#include "batch/codec/exif_orientation.h"
#include "batch/codec/exif_rewrite.h"
#include "batch/codec/picture_metadata.h"
#include "batch/codec/tiff_data.h"
#include "fuzz_target.h"

#include <QByteArray>
#include <cstdlib>

namespace {

// What an output may still hold in a directory: no GPS pointer, no
// pointer to a picture, Orientation only as 1.
bool fit_for_output(const ImgsPress::TiffData &tiff, const ImgsPress::ReachedDirectory &reached)
{
    if (!reached.kept || tiff.read(reached.directory.next_at, 4) != 0)
        return false;
    for (const ImgsPress::TiffEntry &entry : reached.directory.entries) {
        for (quint32 gone : {0x8825u, 0x0201u, 0x0202u, 0x0111u, 0x0117u, 0x0144u, 0x0145u})
            if (entry.tag == gone)
                return false;
        const int bytes = entry.type == ImgsPress::Tiff::type_short ? 2 : 4;
        if (entry.tag == ImgsPress::Tiff::orientation_tag
            && (entry.count != 1 || tiff.read(entry.value_at, bytes) != 1))
            return false;
    }
    return true;
}

}  // namespace

void Fuzz::set_up_target(int *, char ***)
{
}

void Fuzz::run_target(const uint8_t *data, size_t size)
{
    const QByteArray tiff = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    ImgsPress::exif_orientation(ImgsPress::exif_signature() + tiff);
    ImgsPress::density_from_exif(tiff);
    if (const std::optional<ImgsPress::TiffData> source = ImgsPress::TiffData::from(tiff))
        ImgsPress::reached_directories(*source);
    const QByteArray out = ImgsPress::exif_for_output(tiff, QSize(780, 585));
    if (out.isEmpty())
        return;
    // What comes out keeps its size and walks again, every directory
    // reached kept, upright and without GPS or pictures.
    const std::optional<ImgsPress::TiffData> again = ImgsPress::TiffData::from(out);
    if (out.size() != tiff.size() || !again)
        std::abort();
    const std::optional<QVector<ImgsPress::ReachedDirectory>> reached =
        ImgsPress::reached_directories(*again);
    if (!reached || ImgsPress::exif_orientation(ImgsPress::exif_signature() + out) != 1)
        std::abort();
    for (const ImgsPress::ReachedDirectory &directory : *reached)
        if (!fit_for_output(*again, directory))
            std::abort();
}
