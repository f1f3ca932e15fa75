// The profile check on profiles from outside, and Little CMS on what it
// lets through: the grid is made as a CMYK JPEG's is, within what the
// read-ahead counts for it.
#include "batch/codec/cmyk_profile_grid.h"
#include "batch/codec/decode_memory.h"
#include "batch/codec/icc_profile_check.h"
#include "fuzz_target.h"

#include <QByteArray>
#include <cstdlib>

void Fuzz::set_up_target(int *, char ***)
{
}

void Fuzz::run_target(const uint8_t *data, size_t size)
{
    const QByteArray icc = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const std::optional<ImgsPress::IccProfileShape> shape = ImgsPress::checked_icc_profile(icc);
    if (!shape)
        return;
    if (shape->tags > ImgsPress::max_icc_tags || shape->most_elements > ImgsPress::max_transform_elements
        || shape->largest_table_bytes > ImgsPress::max_profile_table_bytes
        || shape->conversion_table_bytes > shape->largest_table_bytes)
        std::abort();
    const ImgsPress::CmykProfileSampler sampler(icc);
    if (!sampler.usable())
        return;
    ImgsPress::CmykGridRgb rgb[ImgsPress::CmykProfileSampler::nodes_per_plane];
    for (int plane = 0; plane < ImgsPress::CmykProfileSampler::planes; ++plane)
        sampler.sample_plane(plane, rgb);
    if (sampler.peak_bytes() > ImgsPress::CmykProfileSampler::held_bytes(icc))
        std::abort();
}
