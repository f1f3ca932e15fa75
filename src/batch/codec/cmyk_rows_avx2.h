#pragma once

#include "batch/codec/cmyk_profile_grid.h"

#include <QtGlobal>
#include <cstdint>

namespace ImgsPress {

// Converts the leading multiple of 8 pixels of a CMYK row through the grid
// (see CmykTable) exactly as CmykToSrgb::convert_portable does, and returns
// how many it did.
using CmykRowsAvx2 = int (*)(const uint32_t *grid, bool inverted, const uchar *cmyk, uchar *rgb, int width);

// In cmyk_rows_avx2.cpp: null when built without AVX2; to be called only on
// a processor that has it.
CmykRowsAvx2 cmyk_rows_avx2_if_built();

}  // namespace ImgsPress
