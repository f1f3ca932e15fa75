#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>

namespace ImgsPress {

// Nodes per channel. With 9 the grid's 26 KiB stay in the processor's
// first cache; over random inks the colours are within a mean CIE76
// difference of 0.5 (4.4 at most) of Little CMS's floating-point conversion.
constexpr int cmyk_grid_nodes = 9;

// Where an ink amount (0..255) falls on the grid, in 1/256 of a node step.
constexpr int cmyk_grid_position(int ink)
{
    return (ink * (cmyk_grid_nodes - 1) * 256 + 127) / 255;
}

// The sRGB colour of a grid node, 16 bits a channel.
struct CmykGridRgb {
    uint16_t r, g, b;
};

// An ICC CMYK profile's conversion into sRGB through Little CMS (rendering
// intent perceptual, black-point compensation), sampled on a regular grid
// of ink amounts: node (c, m, y, k), each 0..nodes-1 from no ink to full
// ink, is number ((k * nodes + y) * nodes + m) * nodes + c. The grid is
// sampled a plane of cyan and magenta at a time, several at once if need be.
class CmykProfileSampler {
public:
    static constexpr int nodes = cmyk_grid_nodes;
    static constexpr int nodes_per_plane = nodes * nodes;
    static constexpr int planes = nodes * nodes;  // plane k * nodes + y

    explicit CmykProfileSampler(const QByteArray &icc);
    ~CmykProfileSampler();
    CmykProfileSampler(const CmykProfileSampler &) = delete;
    CmykProfileSampler &operator=(const CmykProfileSampler &) = delete;

    // False when the data is not a CMYK profile that converts into sRGB,
    // fails the profile check (icc_profile_check.h) or needs more memory
    // than a profile may.
    bool usable() const { return cms_ != nullptr; }

    // What Little CMS holds at most while the grid of this profile is
    // sampled; 0 for a profile the check refuses, which is never read.
    static qint64 held_bytes(const QByteArray &icc);

    // The most Little CMS has held for this profile so far, for tests.
    qint64 peak_bytes() const;

    // The nodes of one plane (0..planes-1), in grid order. Takes no memory.
    void sample_plane(int plane, CmykGridRgb (&rgb)[nodes_per_plane]) const;

private:
    // Little CMS's context, which counts the memory it takes, and the transform.
    struct LittleCms;
    std::unique_ptr<LittleCms> cms_;
};

}  // namespace ImgsPress
