#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

namespace ImgsPress {

// A profile's grid (see CmykProfileSampler) of sRGB colours, each node
// red | green << 8 | blue << 16, followed by zeros: full ink lies on a
// channel's last node with a weight of 0 towards a node past it, which is
// read but counts for nothing.
struct CmykTable {
    std::vector<uint32_t> nodes;  // [black][yellow][magenta][cyan], then the padding
};

// The grid of an embedded profile, null when the profile is not usable.
// Sampling one takes a few milliseconds: the grids of the last few profiles
// are kept, and every thread that asks for a grid still being sampled
// samples planes of it until none is left.
std::shared_ptr<const CmykTable> cmyk_table_for(const QByteArray &icc);

}  // namespace ImgsPress
