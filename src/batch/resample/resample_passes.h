#pragma once

// The inner loops of the resampler over plain arrays, one set per
// instruction set. No Qt and no standard templates here: the vector files
// are compiled for different processors, and an inline function shared
// between them could be linked in the wrong version.

#include <cstdint>

namespace ImgsPress {

// How the bytes of one source row hold their pixels.
enum class RowLayout {
    Grey,  // one byte
    Rgb,  // three bytes
    RgbWord,  // a QRgb word (B, G, R, unused in memory), alpha taken as opaque
    ArgbWord,  // a QRgb word, alpha not premultiplied
    PremultipliedArgbWord,
    Rgba,  // four bytes, alpha not premultiplied
    PremultipliedRgba,
};

// One axis of a planned kernel: stride weights per output position, zero
// past count, stride a multiple of 8 and at least taps, the most any
// position uses.
struct TapsView {
    int taps;
    int stride;
    const int *first;
    const int *count;
    const float *weights;
};

struct ResamplePasses {
    // One source row to floats: four lanes per pixel (R, G, B, A), alpha
    // premultiplied, or one for grey.
    void (*widen)(const uint8_t *row, RowLayout layout, int width, float *lanes);
    // The horizontal pass over four-lane pixels, writing channels (3 or 4)
    // values per output pixel. lanes holds stride zero pixels past the row;
    // out has room for one float past the row.
    void (*across_colour)(const float *lanes, const TapsView &taps, int width, int channels, float *out);
    // The horizontal pass over grey; lanes padded as above.
    void (*across_grey)(const float *lanes, const TapsView &taps, int width, float *out);
    // The vertical pass: out[i] is the weighted sum of rows[k][i] rounded to
    // a byte, for i below values; with four channels no colour above its alpha.
    void (*down)(const float *const *rows, const float *weights, int count, int values, int channels,
                 uint8_t *out);
};

// Plain C++, built everywhere: what a processor without SSE2 runs.
const ResamplePasses &scalar_passes();
// SSE2 where the compiler targets it (every x86-64), else the plain set.
const ResamplePasses &baseline_passes();
// AVX2 with FMA; null when not built in or the processor lacks it.
const ResamplePasses *avx2_passes();
// The fastest set this processor runs.
const ResamplePasses &resample_passes();

}  // namespace ImgsPress
