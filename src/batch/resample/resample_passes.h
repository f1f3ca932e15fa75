#pragma once

// The inner loops of the resampler over plain arrays, one set per
// instruction set. No Qt and no standard templates here: the vector files
// are compiled for different processors, and an inline function shared
// between them could be linked in the wrong version.
//
// Two kinds: floats for enlarging, which reproduce a double-precision
// Lanczos all but exactly, and 16-bit fixed point for reducing, twice the
// products per instruction, within a 64th of a byte of the floats before
// the last rounding.

#include <cstddef>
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

// Channels a layout is resampled in: 1 (grey), 3 (colour) or 4 (with alpha).
int channels_of(RowLayout layout);

// One axis of a planned kernel in floats: stride weights per output
// position, zero past count, stride a multiple of 8 and at least taps, the
// most any position uses.
struct TapsView {
    int taps;
    int stride;
    const int *first;
    const int *count;
    const float *weights;
};

struct FloatPasses {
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

// Fixed-point values are bytes times 64. A colour not premultiplied is
// multiplied by its alpha as (colour * alpha * premultiply_factor) >> 16,
// within a 64th of colour * alpha / 255 and exact at alpha 255.
constexpr int value_shift = 6;
constexpr int premultiply_factor = 16449;

// The fixed-point horizontal pass filters this many source rows at once,
// so that each weight it loads serves every one of them.
constexpr int batch_rows = 8;

// One axis of a planned kernel in fixed point (see Kernel).
struct PairTaps {
    int pairs;
    int bits;
    const int *first_pair;
    const int32_t *weights;  // pairs per position
};

// Every set computes the very same integers, so that the vector sets give
// the plain set's result byte for byte.
struct FixedPasses {
    // One source row to channels words per pair of pixels, a channel's two
    // 16-bit values in each (the left pixel's in the low half); an odd
    // width's last pair has a zero right half. words has room for one word
    // past the row's.
    void (*widen)(const uint8_t *row, RowLayout layout, int width, uint32_t *words);
    // batch_rows widened rows side by side: word w of row r to block[w * batch_rows + r].
    void (*interleave)(const uint32_t *const *rows, int words, uint32_t *block);
    // The horizontal pass over an interleaved block: writes width * channels
    // values to each of the batch_rows rows from out on, row_stride values
    // apart. The block holds pairs zero pixel pairs past the row; each out
    // row has room for one value past its end.
    void (*across)(const uint32_t *block, const PairTaps &taps, int width, int channels, int16_t *out,
                   size_t row_stride);
    // The vertical pass: out[i] is the sum over the pairs of rows[2p][i] and
    // rows[2p + 1][i] by the halves of weights[p], rounded to a byte; with
    // four channels no colour above its alpha. Each row is readable up to
    // values rounded up to a multiple of 32.
    void (*down)(const int16_t *const *rows, const int32_t *weights, int pairs, int bits, int values,
                 int channels, uint8_t *out);
};

struct ResamplePasses {
    FloatPasses floats;
    FixedPasses fixed;
};

// Plain C++, built everywhere: what a processor without SSE2 runs.
const ResamplePasses &scalar_passes();
// SSE2 where the compiler targets it (every x86-64), else the plain set.
const ResamplePasses &baseline_passes();
// AVX2 with FMA; null when not built in or the processor lacks either.
const ResamplePasses *avx2_passes();
// The fastest set this processor runs.
const ResamplePasses &resample_passes();

// Each kind's sets, from the file that holds them; the AVX2 sets null when
// not built, to be run only where avx2_passes() is not null.
const FloatPasses &scalar_float_passes();
const FloatPasses &baseline_float_passes();
const FloatPasses *avx2_float_passes_if_built();
const FixedPasses &scalar_fixed_passes();
const FixedPasses &baseline_fixed_passes();
const FixedPasses *avx2_fixed_passes_if_built();

}  // namespace ImgsPress
