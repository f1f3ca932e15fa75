#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace ImgsPress {

constexpr int cmyk_grid_nodes = 17;

// Where an ink amount (0..255) falls on the grid, in 1/256 of a node step.
constexpr int cmyk_grid_position(int ink)
{
    return (ink * (cmyk_grid_nodes - 1) * 256 + 127) / 255;
}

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
