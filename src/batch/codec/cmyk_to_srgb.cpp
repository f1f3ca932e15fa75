/*
 * Turns rows of CMYK into RGB, by a plain product with black or by interpolating in a
 * four-dimensional grid. The constructor works out, for each channel and sample value, where the
 * grid cell starts and how far into it the sample lies, so the row loop only looks up, sorts and
 * blends. With a table, a row goes first to the AVX2 routine if there is one, and the portable
 * loop finishes what is left; both must round alike, or a seam would show within the row.
 */
#include "batch/codec/cmyk_to_srgb.h"

#include "batch/codec/cmyk_grid_cache.h"
#include "batch/codec/cmyk_profile_grid.h"
#include "batch/codec/cmyk_rows_avx2.h"
#include "batch/processor_features.h"

#include <algorithm>
#include <vector>

namespace ImgsPress {

namespace {

constexpr int nodes = cmyk_grid_nodes;

// Adobe CMYK as written by Photoshop is stored inverted.
void plain_cmyk_row_to_rgb(const uchar *cmyk, uchar *rgb, int width)
{
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const int k = cmyk[3];
        rgb[0] = static_cast<uchar>(cmyk[0] * k / 255);
        rgb[1] = static_cast<uchar>(cmyk[1] * k / 255);
        rgb[2] = static_cast<uchar>(cmyk[2] * k / 255);
    }
}

constexpr uint32_t weight_of(uint32_t step)
{
    return step >> 16;
}
constexpr uint32_t stride_of(uint32_t step)
{
    return step & 0xFFFF;
}

// Without branches: the order of the weights is as good as random.
void sort_descending(uint32_t &a, uint32_t &b)
{
    // The mask is all ones when a < b and zero otherwise, so the pair is either exchanged by the
    // XORs or left as it is.
    const uint32_t swap = (a ^ b) & (0u - uint32_t(a < b));
    a ^= swap;
    b ^= swap;
}

}  // namespace

CmykToSrgb::CmykToSrgb(const QByteArray &icc, bool inverted) : inverted_(inverted)
{
    if (icc.isEmpty())
        return;
    table_ = cmyk_table_for(icc);
    const uint32_t strides[4] = {1, nodes, nodes * nodes, nodes * nodes * nodes};
    for (int sample = 0; sample < 256; ++sample) {
        const int ink = inverted ? 255 - sample : sample;
        const int position = cmyk_grid_position(ink);
        const int node = position >> 8;
        const uint32_t weight = uint32_t(position & 255);
        for (size_t channel = 0; channel < 4; ++channel) {
            corner_[channel][size_t(sample)] = uint32_t(node) * strides[channel];
            // With the weight on top, comparing two steps compares their weights first. The
            // largest stride, nodes cubed, has to fit the low 16 bits.
            step_[channel][size_t(sample)] = weight << 16 | strides[channel];
        }
    }
}

CmykToSrgb::~CmykToSrgb() = default;

void CmykToSrgb::convert(const uchar *cmyk, uchar *rgb, int width) const
{
    if (table_ == nullptr) {
        plain_cmyk_row_to_rgb(cmyk, rgb, width);
        return;
    }
    static const CmykRowsAvx2 avx2 = processor_has_avx2_fma() ? cmyk_rows_avx2_if_built() : nullptr;
    const int done = avx2 != nullptr ? avx2(table_->nodes.data(), inverted_, cmyk, rgb, width) : 0;
    convert_portable(cmyk + done * 4, rgb + done * 3, width - done);
}

void CmykToSrgb::convert_portable(const uchar *cmyk, uchar *rgb, int width) const
{
    const uint32_t *grid = table_->nodes.data();
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const uint32_t *node =
            grid + corner_[0][cmyk[0]] + corner_[1][cmyk[1]] + corner_[2][cmyk[2]] + corner_[3][cmyk[3]];
        uint32_t s0 = step_[0][cmyk[0]], s1 = step_[1][cmyk[1]], s2 = step_[2][cmyk[2]],
                 s3 = step_[3][cmyk[3]];
        sort_descending(s0, s1);
        sort_descending(s2, s3);
        sort_descending(s0, s2);
        sort_descending(s1, s3);
        sort_descending(s1, s2);
        const uint32_t to1 = stride_of(s0), to2 = to1 + stride_of(s1), to3 = to2 + stride_of(s2),
                       to4 = to3 + stride_of(s3);
        // The walk goes from the cell's corner along the channel of largest weight first, and the
        // five weights sum to 256: steps of 200, 120, 50 and 0 give 56, 80, 70, 50 and 0.
        const uint32_t weights[5] = {256 - weight_of(s0), weight_of(s0) - weight_of(s1),
                                     weight_of(s1) - weight_of(s2), weight_of(s2) - weight_of(s3),
                                     weight_of(s3)};
        const uint32_t corners[5] = {node[0], node[to1], node[to2], node[to3], node[to4]};
        // Red and blue are summed in one word, 16 bits each, with 128 added for rounding. A half
        // reaches at most 255 * 256 + 128 = 65408, so red never carries into blue.
        uint32_t red_blue = 128 | 128 << 16, green = 128;
        for (int i = 0; i < 5; ++i) {
            red_blue += weights[i] * (corners[i] & 0x00FF00FF);
            green += weights[i] * ((corners[i] >> 8) & 0xFF);
        }
        rgb[0] = uchar(red_blue >> 8);
        rgb[1] = uchar(green >> 8);
        rgb[2] = uchar(red_blue >> 24);
    }
}

}  // namespace ImgsPress
