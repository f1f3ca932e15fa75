#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <memory>

namespace ImgsPress {

struct CmykSlices;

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

    bool through_profile() const { return slices_ != nullptr; }
    void convert(const uchar *cmyk, uchar *rgb, int width) const;

private:
    // Where a sample value falls on the grid: node offset and weight (0..256).
    struct Step {
        uint32_t offset;
        uint32_t weight;
    };
    void convert_through_profile(const uchar *cmyk, uchar *rgb, int width) const;

    std::shared_ptr<const CmykSlices> slices_;
    std::array<std::array<Step, 256>, 3> steps_ {};  // cyan, magenta, yellow
    std::array<uint32_t, 256> black_slice_ {};
};

}  // namespace ImgsPress
