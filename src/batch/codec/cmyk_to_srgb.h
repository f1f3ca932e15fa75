#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ImgsPress {

struct CmykTable;

// Turns the CMYK rows a JPEG decodes to into sRGB rows. With a usable
// embedded profile the colours go through its grid (cmyk_grid_cache.h);
// without one, by the plain formula that browsers use for Adobe's inverted
// CMYK.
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
