#pragma once

#include "batch/codec/cmyk_rows_avx2.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace ImgsPress {

// An ICC CMYK profile sampled into sRGB on a regular grid of ink amounts:
// node (c, m, y, k), each 0..nodes-1 from no ink to full ink, holds the
// sRGB colour at rgb[((k * nodes + y) * nodes + m) * nodes + c], 16 bits a
// channel. Converted with rendering intent perceptual and black-point
// compensation.
struct CmykProfileGrid {
    static constexpr int nodes = cmyk_grid_nodes;
    struct Rgb16 {
        uint16_t r, g, b;
    };
    std::vector<Rgb16> rgb;
};

// Samples the profile through Little CMS. Empty when the data is not a CMYK
// profile that converts into sRGB, or needs more memory than a profile may.
CmykProfileGrid sample_cmyk_profile(const QByteArray &icc);

}  // namespace ImgsPress
