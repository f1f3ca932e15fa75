// The Exif readers and the rewriter on TIFF data from outside.
#include "batch/codec/exif_orientation.h"
#include "batch/codec/exif_rewrite.h"
#include "batch/codec/picture_metadata.h"
#include "batch/codec/tiff_data.h"
#include "fuzz_target.h"

#include <QByteArray>
#include <cstdlib>

void Fuzz::set_up_target(int *, char ***)
{
}

void Fuzz::run_target(const uint8_t *data, size_t size)
{
    const QByteArray tiff = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    ImgsPress::exif_orientation(ImgsPress::exif_signature() + tiff);
    ImgsPress::density_from_exif(tiff);
    const QByteArray out = ImgsPress::exif_for_output(tiff, QSize(780, 585));
    if (out.isEmpty())
        return;
    // What comes out keeps its size and parses again, upright and without GPS or thumbnail.
    const std::optional<ImgsPress::TiffData> again = ImgsPress::TiffData::from(out);
    if (out.size() != tiff.size() || !again)
        std::abort();
    const std::optional<ImgsPress::TiffDirectory> first = again->directory(again->first_directory());
    if (!first || first->find(0x8825) != nullptr || again->read(first->next_at, 4) != 0
        || ImgsPress::exif_orientation(ImgsPress::exif_signature() + out) != 1)
        std::abort();
}
