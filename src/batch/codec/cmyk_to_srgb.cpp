#include "batch/codec/cmyk_to_srgb.h"

#include "batch/codec/cmyk_profile_grid.h"

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace ImgsPress {

namespace {

constexpr int nodes = CmykProfileGrid::nodes;
constexpr int slice_nodes = nodes * nodes * nodes;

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

}  // namespace

// The grid expanded to one cyan-magenta-yellow slice for each of the 256
// black amounts, linear in black between the grid's nodes, so that a pixel
// takes one interpolation in three dimensions.
struct CmykSlices {
    struct Rgb8 {
        uchar r, g, b, unused;
    };
    std::vector<Rgb8> nodes;  // [black][yellow][magenta][cyan]
};

namespace {

uchar to_8_bits(float value16)
{
    return uchar((value16 + 128.5f) / 257.0f);
}

std::shared_ptr<const CmykSlices> expand(const CmykProfileGrid &grid)
{
    auto slices = std::make_shared<CmykSlices>();
    slices->nodes.resize(size_t(256) * slice_nodes);
    for (int black = 0; black < 256; ++black) {
        const float position = float(black) * (nodes - 1) / 255.0f;
        const int below = position >= nodes - 1 ? nodes - 2 : int(position);
        const float t = position - float(below);
        const CmykProfileGrid::Rgb16 *lower = &grid.rgb[size_t(below) * slice_nodes];
        const CmykProfileGrid::Rgb16 *upper = lower + slice_nodes;
        CmykSlices::Rgb8 *target = &slices->nodes[size_t(black) * slice_nodes];
        for (int i = 0; i < slice_nodes; ++i)
            target[i] = {to_8_bits(lower[i].r + t * (upper[i].r - lower[i].r)),
                         to_8_bits(lower[i].g + t * (upper[i].g - lower[i].g)),
                         to_8_bits(lower[i].b + t * (upper[i].b - lower[i].b)), 0};
    }
    return slices;
}

// Sampling a profile takes tens of milliseconds: the last few are kept,
// unusable ones too (as null).
std::shared_ptr<const CmykSlices> slices_for(const QByteArray &icc)
{
    static std::mutex mutex;
    static std::deque<std::pair<QByteArray, std::shared_ptr<const CmykSlices>>> recent;
    constexpr size_t kept = 2;
    const std::lock_guard<std::mutex> lock(mutex);
    for (const auto &entry : recent)
        if (entry.first == icc)
            return entry.second;
    const CmykProfileGrid grid = sample_cmyk_profile(icc);
    std::shared_ptr<const CmykSlices> slices = grid.rgb.empty() ? nullptr : expand(grid);
    recent.emplace_back(icc, slices);
    if (recent.size() > kept)
        recent.pop_front();
    return slices;
}

int ink_of(int sample, bool inverted)
{
    return inverted ? 255 - sample : sample;
}

}  // namespace

CmykToSrgb::CmykToSrgb(const QByteArray &icc, bool inverted)
{
    if (icc.isEmpty())
        return;
    slices_ = slices_for(icc);
    const uint32_t strides[3] = {1, nodes, nodes * nodes};
    for (int sample = 0; sample < 256; ++sample) {
        const int ink = ink_of(sample, inverted);
        // Position on the grid in 1/256 of a node step.
        const int position = (ink * (nodes - 1) * 256 + 127) / 255;
        int node = position >> 8;
        int weight = position & 255;
        if (node == nodes - 1) {
            node = nodes - 2;
            weight = 256;
        }
        for (int channel = 0; channel < 3; ++channel)
            steps_[size_t(channel)][size_t(sample)] = {uint32_t(node) * strides[channel], uint32_t(weight)};
        black_slice_[size_t(sample)] = uint32_t(ink) * slice_nodes;
    }
}

CmykToSrgb::~CmykToSrgb() = default;

void CmykToSrgb::convert(const uchar *cmyk, uchar *rgb, int width) const
{
    if (slices_ != nullptr)
        convert_through_profile(cmyk, rgb, width);
    else
        plain_cmyk_row_to_rgb(cmyk, rgb, width);
}

// Tetrahedral interpolation in the pixel's black slice: the corner of the
// grid cell, then one step along each axis in the order of their weights.
void CmykToSrgb::convert_through_profile(const uchar *cmyk, uchar *rgb, int width) const
{
    const CmykSlices::Rgb8 *grid = slices_->nodes.data();
    constexpr uint32_t strides[3] = {1, nodes, nodes * nodes};
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const Step &c = steps_[0][cmyk[0]];
        const Step &m = steps_[1][cmyk[1]];
        const Step &y = steps_[2][cmyk[2]];
        const CmykSlices::Rgb8 *corner = grid + black_slice_[cmyk[3]] + c.offset + m.offset + y.offset;
        uint32_t w1 = c.weight, w2 = m.weight, w3 = y.weight;
        uint32_t s1 = strides[0], s2 = strides[1], s3 = strides[2];
        if (w1 < w2) {
            std::swap(w1, w2);
            std::swap(s1, s2);
        }
        if (w2 < w3) {
            std::swap(w2, w3);
            std::swap(s2, s3);
        }
        if (w1 < w2) {
            std::swap(w1, w2);
            std::swap(s1, s2);
        }
        const CmykSlices::Rgb8 &p0 = corner[0];
        const CmykSlices::Rgb8 &p1 = corner[s1];
        const CmykSlices::Rgb8 &p2 = corner[s1 + s2];
        const CmykSlices::Rgb8 &p3 = corner[s1 + s2 + s3];
        const uint32_t a = 256 - w1, b = w1 - w2, d = w2 - w3, e = w3;
        rgb[0] = uchar((a * p0.r + b * p1.r + d * p2.r + e * p3.r + 128) >> 8);
        rgb[1] = uchar((a * p0.g + b * p1.g + d * p2.g + e * p3.g + 128) >> 8);
        rgb[2] = uchar((a * p0.b + b * p1.b + d * p2.b + e * p3.b + 128) >> 8);
    }
}

}  // namespace ImgsPress
