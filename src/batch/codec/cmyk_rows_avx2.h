#pragma once

#include <QtGlobal>
#include <cstdint>

namespace ImgsPress {

constexpr int cmyk_grid_nodes = 17;

// Where an ink amount (0..255) falls on the grid, in 1/256 of a node step.
constexpr int cmyk_grid_position(int ink)
{
    return (ink * (cmyk_grid_nodes - 1) * 256 + 127) / 255;
}

// Converts the leading multiple of 8 pixels of a CMYK row through the grid
// (see CmykTable) exactly as CmykToSrgb::convert_portable does, and returns
// how many it did.
using CmykRowsAvx2 = int (*)(const uint32_t *grid, bool inverted, const uchar *cmyk, uchar *rgb, int width);

// In cmyk_rows_avx2.cpp: null when built without AVX2; to be called only on
// a processor that has it.
CmykRowsAvx2 cmyk_rows_avx2_if_built();

}  // namespace ImgsPress
