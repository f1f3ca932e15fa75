#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace ImgsPress {

// Bounds on an ICC profile's structure, far above what real printing
// profiles use (Ghostscript's, colord's and icc-profiles-free's hold at
// most 16 tags, 4 elements a transform, CLUTs of 4 inputs and 33 points).
constexpr int max_icc_tags = 100;  // Little CMS's own limit
constexpr int max_transform_elements = 16;  // of a multiProcessElements tag
constexpr int max_stage_channels = 15;  // Little CMS refuses 16 or more
constexpr int max_clut_inputs = 8;  // each one more doubles a CLUT's corners
constexpr int max_curve_segments = 16;  // of a segmented curve
constexpr int max_lut16_entries = 4096;  // of a lut16 curve, as the ICC has it

// What the check finds in a profile it lets through.
struct IccProfileShape {
    int tags = 0;
    int most_elements = 0;  // of one transform tag
    // Transform tables as Little CMS keeps them: 16-bit or float entries
    // and curves of up to 4096 points.
    qint64 largest_table_bytes = 0;
    qint64 conversion_table_bytes = 0;  // D2B0, else A2B0: what a conversion from the device reads
};

// Reads a profile's structure before Little CMS does: the size in the
// header against the data, a bounded tag table with every tag inside the
// profile, and the transform tags (A2B0-2, B2A0-2, D2B0-3, B2D0-3) of the
// types Little CMS reads, each within the bounds above and
// max_profile_table_bytes (decode_memory.h) and holding the data it
// declares. Nothing when any of it fails.
std::optional<IccProfileShape> checked_icc_profile(const QByteArray &icc);

}  // namespace ImgsPress
