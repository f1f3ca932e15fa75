/*
 * Resamples rows of pixels in integers, across and then down. Pixels are widened to 16-bit values,
 * two neighbours to a 32-bit word; eight such rows are interleaved so that the same word of them
 * lies together; the horizontal pass weighs these pairs into rows of 16-bit values; the vertical
 * pass weighs those rows two at a time and rounds to bytes. Plain loops and, where available, SSE2
 * versions of these steps are gathered in constant tables that the accessors at the end hand out.
 * The steps share no state, but rely on the layout the previous one wrote.
 */
#include "batch/resample/resample_passes.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
// MSVC does not define __SSE2__, so its x64 macros stand for it; SSE2 is part of that
// architecture.
#define ZELKORA_SSE2 1
#endif

namespace ImgsPress {

namespace {

// Where a layout keeps each channel of a pixel, red first.
struct PixelBytes {
    int step;
    int channels;
    int offset[4];
    bool unpremultiplied;
};

PixelBytes pixel_bytes(RowLayout layout)
{
    switch (layout) {
    case RowLayout::Grey:
        return {1, 1, {0, 0, 0, 0}, false};
    case RowLayout::Rgb:
        return {3, 3, {0, 1, 2, 0}, false};
    case RowLayout::RgbWord:
        return {4, 3, {2, 1, 0, 0}, false};
    case RowLayout::ArgbWord:
        return {4, 4, {2, 1, 0, 3}, true};
    case RowLayout::PremultipliedArgbWord:
        return {4, 4, {2, 1, 0, 3}, false};
    case RowLayout::Rgba:
        return {4, 4, {0, 1, 2, 3}, true};
    case RowLayout::PremultipliedRgba:
        break;
    }
    return {4, 4, {0, 1, 2, 3}, false};
}

int value_of(const uint8_t *pixel, const PixelBytes &bytes, int channel)
{
    const int byte = pixel[bytes.offset[channel]];
    // Colour is multiplied by its pixel's alpha, so at alpha 0 it becomes 0; channel 3 is the
    // alpha itself and is only shifted.
    if (bytes.unpremultiplied && channel < 3)
        return (byte * pixel[bytes.offset[3]] * premultiply_factor) >> 16;
    return byte << value_shift;
}

uint32_t pair_of(int low, int high)
{
    // Going through uint16_t stops a negative low value from spreading its sign into the high
    // half: -1 gives 0xFFFF, not 0xFFFFFFFF. low_half and high_half turn the halves back into
    // signed values.
    return static_cast<uint32_t>(static_cast<uint16_t>(low))
        | static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16;
}

int low_half(uint32_t pair)
{
    return static_cast<int16_t>(pair & 0xFFFF);
}

int high_half(uint32_t pair)
{
    return static_cast<int16_t>(pair >> 16);
}

// What a 16-bit pair multiply-add gives: both products summed.
int32_t pair_product(uint32_t values, int32_t weights)
{
    const auto w = static_cast<uint32_t>(weights);
    return low_half(values) * low_half(w) + high_half(values) * high_half(w);
}

int16_t saturated(int32_t value)
{
    // Same limits as the saturating packs of the vector passes, so an overshoot sticks at the end
    // of the range and does not wrap.
    return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

uint8_t to_byte(int32_t value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

void widen_fixed_scalar(const uint8_t *row, RowLayout layout, int width, uint32_t *words)
{
    const PixelBytes bytes = pixel_bytes(layout);
    // One word per channel for two pixels. An odd last pixel is paired with zero, and nothing past
    // the row is read: width 5 with three channels gives 3 * 3 = 9 words.
    for (int x = 0; x < width; x += 2, row += 2 * bytes.step)
        for (int c = 0; c < bytes.channels; ++c)
            *words++ =
                pair_of(value_of(row, bytes, c), x + 1 < width ? value_of(row + bytes.step, bytes, c) : 0);
}

void interleave_scalar(const uint32_t *const *rows, int words, uint32_t *block)
{
    // Puts the same word of the eight rows side by side, where one load can fetch several: word 2
    // of row 3 goes to 2 * 8 + 3 = 19.
    for (int w = 0; w < words; ++w)
        for (int r = 0; r < batch_rows; ++r)
            block[static_cast<size_t>(w) * batch_rows + r] = rows[r][w];
}

void across_fixed_scalar(const uint32_t *block, const PairTaps &taps, int width, int channels, int16_t *out,
                         size_t row_stride)
{
    const int32_t round = 1 << (taps.bits - 1);
    for (int x = 0; x < width; ++x) {
        // first_pair counts pixel pairs, and a pair takes channels * batch_rows words: with three
        // channels, pair 5 starts at word 5 * 3 * 8 = 120.
        const uint32_t *column = block + static_cast<size_t>(taps.first_pair[x]) * channels * batch_rows;
        const int32_t *weights = taps.weights + static_cast<size_t>(x) * taps.pairs;
        for (int c = 0; c < channels; ++c)
            for (int r = 0; r < batch_rows; ++r) {
                int32_t sum = 0;
                for (int p = 0; p < taps.pairs; ++p)
                    sum += pair_product(column[(static_cast<size_t>(p) * channels + c) * batch_rows + r],
                                        weights[p]);
                // Rows lie row_stride values apart, with the channels of a position together. Only
                // the weights' scale is shifted away here; that of widening stays until the
                // vertical pass.
                out[r * row_stride + static_cast<size_t>(x) * channels + c] =
                    saturated((sum + round) >> taps.bits);
            }
    }
}

void clamp_to_alpha(int values, uint8_t *out)
{
    // Relies on alpha being the fourth value, which holds because widening puts four-channel
    // layouts in the order red, green, blue, alpha.
    for (int i = 0; i + 4 <= values; i += 4)
        for (int c = 0; c < 3; ++c)
            out[i + c] = std::min(out[i + c], out[i + 3]);
}

int32_t down_sum(const int16_t *const *rows, const int32_t *weights, int pairs, int i)
{
    int32_t sum = 0;
    for (int p = 0; p < pairs; ++p) {
        const auto w = static_cast<uint32_t>(weights[p]);
        sum += rows[2 * p][i] * low_half(w) + rows[2 * p + 1][i] * high_half(w);
    }
    return sum;
}

void down_fixed_scalar(const int16_t *const *rows, const int32_t *weights, int pairs, int bits, int values,
                       int channels, uint8_t *out)
{
    const int shift = value_shift + bits;
    const int32_t round = 1 << (shift - 1);
    for (int i = 0; i < values; ++i)
        out[i] = to_byte((down_sum(rows, weights, pairs, i) + round) >> shift);
    // Runs after the loop because a pixel's alpha comes after its colours and is not known while
    // they are written.
    if (channels == 4)
        clamp_to_alpha(values, out);
}

constexpr FixedPasses scalar {widen_fixed_scalar, interleave_scalar, across_fixed_scalar, down_fixed_scalar};

#if defined(ZELKORA_SSE2)

// Two pixels of four channels, widened to 16 bits, to pairs: each
// channel's two values side by side, in the order R, G, B, A.
__m128i to_pairs(__m128i pixels, bool words)
{
    // The shift brings the second pixel down beside the first, so the unpack gives both values of
    // channel 0, then both of channel 1 and so on.
    const __m128i pairs = _mm_unpacklo_epi16(pixels, _mm_srli_si128(pixels, 8));
    // Word layouts come as blue, green, red, alpha; swapping pairs 0 and 2 puts red first.
    return words ? _mm_shuffle_epi32(pairs, _MM_SHUFFLE(3, 0, 1, 2)) : pairs;
}

__m128i premultiplied(__m128i pairs)
{
    const __m128i alpha = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i colour = _mm_mulhi_epu16(_mm_mullo_epi16(pairs, alpha), _mm_set1_epi16(premultiply_factor));
    // SSE2 has no blend, so a mask takes colour from the product and alpha from the shifted input.
    const __m128i colour_lanes = _mm_setr_epi32(-1, -1, -1, 0);
    return _mm_or_si128(_mm_and_si128(colour_lanes, colour),
                        _mm_andnot_si128(colour_lanes, _mm_slli_epi16(pairs, value_shift)));
}

void widen_grey_sse2(const uint8_t *row, int width, uint32_t *words)
{
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16, words += 8) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(words),
                         _mm_slli_epi16(_mm_unpacklo_epi8(bytes, zero), value_shift));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(words + 4),
                         _mm_slli_epi16(_mm_unpackhi_epi8(bytes, zero), value_shift));
    }
    // x is a multiple of 16 here, so the pairs of the rest line up with those already written;
    // words has moved along with it.
    widen_fixed_scalar(row + x, RowLayout::Grey, width - x, words);
}

// Four-byte pixels, four at a time. Opaque words give three channels: the
// fourth word of each store is overwritten by the next one (words has
// room for one past the row).
void widen_words_sse2(const uint8_t *row, RowLayout layout, int width, uint32_t *words)
{
    const PixelBytes bytes = pixel_bytes(layout);
    const bool qrgb = bytes.offset[0] == 2;
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * x));
        for (int half = 0; half < 2; ++half) {
            const __m128i wide =
                half == 0 ? _mm_unpacklo_epi8(pixels, zero) : _mm_unpackhi_epi8(pixels, zero);
            const __m128i pairs = to_pairs(wide, qrgb);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(words),
                             bytes.unpremultiplied ? premultiplied(pairs)
                                                   : _mm_slli_epi16(pairs, value_shift));
            // Moves by three or four words although four were stored; the three-channel case
            // relies on the stores going in ascending order.
            words += bytes.channels;
        }
    }
    widen_fixed_scalar(row + 4 * x, layout, width - x, words);
}

void widen_fixed_sse2(const uint8_t *row, RowLayout layout, int width, uint32_t *words)
{
    switch (layout) {
    case RowLayout::Grey:
        widen_grey_sse2(row, width, words);
        return;
    // SSE2 has no free byte shuffle to spread three-byte pixels, so the plain pass does the whole
    // row.
    case RowLayout::Rgb:
        widen_fixed_scalar(row, layout, width, words);
        return;
    default:
        widen_words_sse2(row, layout, width, words);
        return;
    }
}

// Four rows of four words each, turned: word w of the rows to out + w * batch_rows.
void interleave_four(const uint32_t *const *rows, int w, uint32_t *out)
{
    const auto load = [&](int r) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[r] + w));
    };
    const __m128i a = load(0), b = load(1), c = load(2), d = load(3);
    const __m128i ab_low = _mm_unpacklo_epi32(a, b), cd_low = _mm_unpacklo_epi32(c, d);
    const __m128i ab_high = _mm_unpackhi_epi32(a, b), cd_high = _mm_unpackhi_epi32(c, d);
    const auto store = [&](int word, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + static_cast<size_t>(word) * batch_rows), v);
    };
    // ab_low is a0 b0 a1 b1 and cd_low is c0 d0 c1 d1, so their low halves make a0 b0 c0 d0, word
    // 0 of four rows.
    store(0, _mm_unpacklo_epi64(ab_low, cd_low));
    store(1, _mm_unpackhi_epi64(ab_low, cd_low));
    store(2, _mm_unpacklo_epi64(ab_high, cd_high));
    store(3, _mm_unpackhi_epi64(ab_high, cd_high));
}

void interleave_sse2(const uint32_t *const *rows, int words, uint32_t *block)
{
    int w = 0;
    for (; w + 4 <= words; w += 4) {
        uint32_t *out = block + static_cast<size_t>(w) * batch_rows;
        // The first call fills places 0 to 3 in the groups of eight; the second, offset by four,
        // fills places 4 to 7.
        interleave_four(rows, w, out);
        interleave_four(rows + 4, w, out + 4);
    }
    for (; w < words; ++w)
        for (int r = 0; r < batch_rows; ++r)
            block[static_cast<size_t>(w) * batch_rows + r] = rows[r][w];
}

void store_high(int16_t *at, __m128i values)
{
    _mm_storeh_pi(reinterpret_cast<__m64 *>(at), _mm_castsi128_ps(values));
}

// Eight rows' values of one position, per channel in two halves (rows 0-3,
// rows 4-7), to the rows from at on: four 16-bit values each for colour
// (the fourth of three is overwritten by the next position), one for grey.
template <int Channels>
void store_position(const __m128i *sums, int16_t *at, size_t row_stride)
{
    if (Channels == 1) {
        const __m128i values = _mm_packs_epi32(sums[0], sums[1]);
        at[0] = static_cast<int16_t>(_mm_extract_epi16(values, 0));
        at[row_stride] = static_cast<int16_t>(_mm_extract_epi16(values, 1));
        at[2 * row_stride] = static_cast<int16_t>(_mm_extract_epi16(values, 2));
        at[3 * row_stride] = static_cast<int16_t>(_mm_extract_epi16(values, 3));
        at[4 * row_stride] = static_cast<int16_t>(_mm_extract_epi16(values, 4));
        at[5 * row_stride] = static_cast<int16_t>(_mm_extract_epi16(values, 5));
        at[6 * row_stride] = static_cast<int16_t>(_mm_extract_epi16(values, 6));
        at[7 * row_stride] = static_cast<int16_t>(_mm_extract_epi16(values, 7));
        return;
    }
    // With three channels blue is repeated as the fourth value. After the last position it lies
    // one past the row's width, so row_stride must leave room for it.
    const int fourth = Channels == 4 ? 3 : 2;
    for (int half = 0; half < 2; ++half, at += 4 * row_stride) {
        const __m128i red_green = _mm_packs_epi32(sums[half], sums[2 + half]);
        const __m128i blue_alpha = _mm_packs_epi32(sums[4 + half], sums[2 * fourth + half]);
        const __m128i red_blue = _mm_unpacklo_epi16(red_green, blue_alpha);
        const __m128i green_alpha = _mm_unpackhi_epi16(red_green, blue_alpha);
        const __m128i first = _mm_unpacklo_epi16(red_blue, green_alpha);
        const __m128i second = _mm_unpackhi_epi16(red_blue, green_alpha);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(at), first);
        store_high(at + row_stride, first);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(at + 2 * row_stride), second);
        store_high(at + 3 * row_stride, second);
    }
}

template <int Channels>
void across_sse2_for(const uint32_t *block, const PairTaps &taps, int width, int16_t *out, size_t row_stride)
{
    const __m128i round = _mm_set1_epi32(1 << (taps.bits - 1));
    const __m128i shift = _mm_cvtsi32_si128(taps.bits);
    for (int x = 0; x < width; ++x) {
        const __m128i *column = reinterpret_cast<const __m128i *>(
            block + static_cast<size_t>(taps.first_pair[x]) * Channels * batch_rows);
        const int32_t *weights = taps.weights + static_cast<size_t>(x) * taps.pairs;
        __m128i sums[2 * Channels];
        for (__m128i &sum : sums)
            sum = round;
        // A pair of pixels fills 2 * Channels vectors of four words, two for the eight rows of a
        // channel, in the same order as sums.
        for (int p = 0; p < taps.pairs; ++p, column += 2 * Channels) {
            const __m128i weight = _mm_set1_epi32(weights[p]);
            for (int i = 0; i < 2 * Channels; ++i)
                sums[i] = _mm_add_epi32(sums[i], _mm_madd_epi16(_mm_loadu_si128(column + i), weight));
        }
        for (__m128i &sum : sums)
            sum = _mm_sra_epi32(sum, shift);
        store_position<Channels>(sums, out + static_cast<size_t>(x) * Channels, row_stride);
    }
}

void across_fixed_sse2(const uint32_t *block, const PairTaps &taps, int width, int channels, int16_t *out,
                       size_t row_stride)
{
    if (channels == 1)
        across_sse2_for<1>(block, taps, width, out, row_stride);
    else if (channels == 3)
        across_sse2_for<3>(block, taps, width, out, row_stride);
    else
        across_sse2_for<4>(block, taps, width, out, row_stride);
}

// Sixteen values of the vertical pass at i, rounded to bytes.
__m128i down_sixteen(const int16_t *const *rows, const int32_t *weights, int pairs, int shift, int i)
{
    __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
    for (int p = 0; p < pairs; ++p) {
        const __m128i weight = _mm_set1_epi32(weights[p]);
        const __m128i *upper = reinterpret_cast<const __m128i *>(rows[2 * p] + i);
        const __m128i *lower = reinterpret_cast<const __m128i *>(rows[2 * p + 1] + i);
        const __m128i a0 = _mm_loadu_si128(upper), b0 = _mm_loadu_si128(lower);
        const __m128i a1 = _mm_loadu_si128(upper + 1), b1 = _mm_loadu_si128(lower + 1);
        // Unpacking puts the values of the upper and lower row side by side, so the multiply-add
        // gives upper times the low weight plus lower times the high weight.
        s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(a0, b0), weight));
        s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(a0, b0), weight));
        s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), weight));
        s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), weight));
    }
    const __m128i round = _mm_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const auto rounded = [&](__m128i sum) {
        return _mm_sra_epi32(_mm_add_epi32(sum, round), count);
    };
    // Two saturating packs equal one clamp to 0..255: 40000 becomes 32767 and then 255, while -5
    // passes the first and becomes 0 in the second.
    return _mm_packus_epi16(_mm_packs_epi32(rounded(s0), rounded(s1)),
                            _mm_packs_epi32(rounded(s2), rounded(s3)));
}

__m128i under_alpha(__m128i pixels)
{
    // Spreads alpha over its pixel in two doublings: 0x000000AA, 0x0000AAAA, 0xAAAAAAAA, with AA
    // for the alpha byte.
    __m128i alpha = _mm_srli_epi32(pixels, 24);
    alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
    alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
    return _mm_min_epu8(pixels, alpha);
}

void down_fixed_sse2(const int16_t *const *rows, const int32_t *weights, int pairs, int bits, int values,
                     int channels, uint8_t *out)
{
    const int shift = value_shift + bits;
    // Rows are read sixteen values at a time even at the end, so they must be readable up to the
    // next multiple of 16: with 20 values the second step reads up to value 31, but only four
    // bytes reach out.
    for (int i = 0; i < values; i += 16) {
        __m128i bytes = down_sixteen(rows, weights, pairs, shift, i);
        if (channels == 4)
            bytes = under_alpha(bytes);
        if (i + 16 <= values) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), bytes);
        } else {
            uint8_t last[16];
            _mm_storeu_si128(reinterpret_cast<__m128i *>(last), bytes);
            std::memcpy(out + i, last, static_cast<size_t>(values - i));
        }
    }
}

constexpr FixedPasses baseline {widen_fixed_sse2, interleave_sse2, across_fixed_sse2, down_fixed_sse2};

#else

// Without SSE2 both accessors hand out the same plain functions, so callers need no case of their
// own.
constexpr FixedPasses baseline = scalar;

#endif

}  // namespace

// Takes the count from pixel_bytes, so it cannot differ from the one used for widening.
int channels_of(RowLayout layout)
{
    return pixel_bytes(layout).channels;
}

const FixedPasses &scalar_fixed_passes()
{
    return scalar;
}

// Refers to a constant that lives for the whole program. Which functions it holds was settled when
// building, so there is no check at run time.
const FixedPasses &baseline_fixed_passes()
{
    return baseline;
}

}  // namespace ImgsPress
