#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ImgsPress {

// The profile's grid of sRGB colours, each node red | green << 8 | blue << 16,
// followed by zeros: full ink lies on a channel's last node with a weight
// of 0 towards a node past it, which is read but counts for nothing.
struct CmykTable {
    std::vector<uint32_t> nodes;  // [black][yellow][magenta][cyan], then the padding
};

// Turns the CMYK rows a JPEG decodes to into sRGB rows. With a usable
// embedded profile the colours go through it (sampled once per profile
// and kept for the next pictures); without one, by the plain formula that
// browsers use for Adobe's inverted CMYK.
class CmykToSrgb {
public:
    // inverted: the samples are stored inverted (0 is full ink), as JPEGs
    // with an Adobe marker have them.
    CmykToSrgb(const QByteArray &icc, bool inverted);
    ~CmykToSrgb();

    bool through_profile() const { return table_ != nullptr; }
    void convert(const uchar *cmyk, uchar *rgb, int width) const;

    // The same conversion without vector code, for processors without AVX2.
    void convert_portable(const uchar *cmyk, uchar *rgb, int width) const;

private:
    std::shared_ptr<const CmykTable> table_;
    bool inverted_;
    // For each channel and sample value: the offset of the grid cell's
    // corner, and the weight (0..255) towards the next node in the high
    // half beside that node's stride in the low half, sortable as one.
    std::array<std::array<uint32_t, 256>, 4> corner_ {};
    std::array<std::array<uint32_t, 256>, 4> step_ {};
};

}  // namespace ImgsPress
