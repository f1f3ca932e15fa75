/*
 * Does the float arithmetic of a separable image resize, once in plain C++ and once with SSE2. A
 * source row is first widened from bytes to float lanes, then filtered across to the output width,
 * and several such filtered rows are at last weighed together, down the picture, into one row of
 * bytes. Colour is widened to four lanes, red, green, blue and alpha, with colour already
 * multiplied by alpha; grey takes one lane. The passes keep no state between calls, and each set
 * is handed out as one table of functions.
 */
#include "batch/resample/resample_passes.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
// MSVC does not define __SSE2__ for 64-bit x86, so its own architecture macros are tested beside
// it.
#define ZELKORA_SSE2 1
#endif

namespace ImgsPress {

namespace {

// Adding a half before the cast, which truncates, rounds to nearest: 99.6 becomes 100.1 and then
// 100. The clamp comes before the cast because filtered sums can fall below 0 or above 255, and
// such a float does not convert to a byte.
uint8_t to_byte(float value)
{
    return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

float opaque_scale(uint8_t alpha)
{
    return alpha / 255.0f;
}

// Writes lanes in the order red, green, blue, alpha whatever the byte order of the source. An
// ArgbWord pixel with bytes 10, 20, 200, 51 has a scale of 0.2 and gives about 40, 4, 2, 51.
void widen_scalar(const uint8_t *row, RowLayout layout, int width, float *lanes)
{
    if (layout == RowLayout::Grey) {
        for (int x = 0; x < width; ++x)
            lanes[x] = row[x];
        return;
    }
    const bool words = layout == RowLayout::RgbWord || layout == RowLayout::ArgbWord
        || layout == RowLayout::PremultipliedArgbWord;
    const int step = layout == RowLayout::Rgb ? 3 : 4;
    // The word layouts hold blue in the lowest byte, so red and blue change places; green is at 1
    // in both orders.
    const int red = words ? 2 : 0, blue = words ? 0 : 2;
    const bool opaque = layout == RowLayout::Rgb || layout == RowLayout::RgbWord;
    const bool unpremultiplied = layout == RowLayout::ArgbWord || layout == RowLayout::Rgba;
    for (int x = 0; x < width; ++x, row += step, lanes += 4) {
        // An opaque layout gets 255 here without touching row[3], which in Rgb already belongs to
        // the next pixel or lies past the row.
        const float alpha = opaque ? 255.0f : float(row[3]);
        const float scale = unpremultiplied ? opaque_scale(row[3]) : 1.0f;
        lanes[0] = row[red] * scale;
        lanes[1] = row[1] * scale;
        lanes[2] = row[blue] * scale;
        lanes[3] = alpha;
    }
}

// Each output pixel is a weighted sum of count neighbouring input pixels from first on. The lanes
// are four apart even for opaque pictures, while out advances by channels, so with three channels
// the alpha sum is dropped here.
void across_colour_scalar(const float *lanes, const TapsView &taps, int width, int channels, float *out)
{
    for (int x = 0; x < width; ++x, out += channels) {
        const float *pixel = lanes + static_cast<size_t>(taps.first[x]) * 4;
        const float *weights = taps.weights + static_cast<size_t>(x) * taps.stride;
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < taps.count[x]; ++k, pixel += 4)
            for (int c = 0; c < 4; ++c)
                sum[c] += weights[k] * pixel[c];
        std::copy(sum, sum + channels, out);
    }
}

void across_grey_scalar(const float *lanes, const TapsView &taps, int width, float *out)
{
    for (int x = 0; x < width; ++x) {
        const float *pixel = lanes + taps.first[x];
        const float *weights = taps.weights + static_cast<size_t>(x) * taps.stride;
        float sum = 0.0f;
        for (int k = 0; k < taps.count[x]; ++k)
            sum += weights[k] * pixel[k];
        out[x] = sum;
    }
}

// Weighs value i of count rows into byte i. Rows are handled as flat runs of values, so channels
// matters only for the alpha step at the end.
void down_scalar(const float *const *rows, const float *weights, int count, int values, int channels,
                 uint8_t *out)
{
    for (int i = 0; i < values; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < count; ++k)
            sum += weights[k] * rows[k][i];
        out[i] = to_byte(sum);
    }
    // Negative weights can push a colour above its alpha, which premultiplied pixels must not
    // have. A colour of 130 beside an alpha of 128 becomes 128.
    if (channels == 4)
        for (int i = 0; i < values; i += 4)
            for (int c = 0; c < 3; ++c)
                out[i + c] = std::min(out[i + c], out[i + 3]);
}

constexpr FloatPasses scalar {widen_scalar, across_colour_scalar, across_grey_scalar, down_scalar};

#if defined(ZELKORA_SSE2)

// Four bytes to four floats.
__m128 widen_pixel(int32_t bytes)
{
    const __m128i zero = _mm_setzero_si128();
    // Interleaving with zero widens unsigned bytes without a sign: 200 stays 200. The lowest byte
    // ends in the first lane.
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
}

int32_t load_pixel(const uint8_t *at)
{
    int32_t bytes;
    // A pixel may start at any address, three bytes apart in Rgb, so the bytes are copied rather
    // than read through an int pointer.
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

void widen_grey(const uint8_t *row, int width, float *lanes)
{
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        _mm_storeu_ps(lanes + x, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
        _mm_storeu_ps(lanes + x + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
        _mm_storeu_ps(lanes + x + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
        _mm_storeu_ps(lanes + x + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
    }
    for (; x < width; ++x)
        lanes[x] = row[x];
}

void widen_sse2(const uint8_t *row, RowLayout layout, int width, float *lanes)
{
    // Keeps the three colour lanes and zeroes the fourth, so that or-ing in opaque sets alpha to
    // exactly 255.
    const __m128 colour_mask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 opaque = _mm_setr_ps(0.0f, 0.0f, 0.0f, 255.0f);
    switch (layout) {
    case RowLayout::Grey:
        widen_grey(row, width, lanes);
        return;
    case RowLayout::Rgb: {
        // Four bytes read per pixel: the last one, whose fourth byte may lie past the row, is done plainly.
        const int vector_width = width - 1;
        for (int x = 0; x < vector_width; ++x, row += 3, lanes += 4)
            _mm_storeu_ps(lanes, _mm_or_ps(_mm_and_ps(widen_pixel(load_pixel(row)), colour_mask), opaque));
        if (width > 0)
            widen_scalar(row, layout, 1, lanes);
        return;
    }
    case RowLayout::RgbWord:
    case RowLayout::PremultipliedArgbWord:
        for (int x = 0; x < width; ++x, row += 4, lanes += 4) {
            __m128 pixel = widen_pixel(load_pixel(row));
            // Swaps lanes 0 and 2, turning blue, green, red, alpha into red, green, blue, alpha.
            pixel = _mm_shuffle_ps(pixel, pixel, _MM_SHUFFLE(3, 0, 1, 2));
            if (layout == RowLayout::RgbWord)
                pixel = _mm_or_ps(_mm_and_ps(pixel, colour_mask), opaque);
            _mm_storeu_ps(lanes, pixel);
        }
        return;
    case RowLayout::PremultipliedRgba:
        for (int x = 0; x < width; ++x, row += 4, lanes += 4)
            _mm_storeu_ps(lanes, widen_pixel(load_pixel(row)));
        return;
    case RowLayout::ArgbWord:
    case RowLayout::Rgba:
        for (int x = 0; x < width; ++x, row += 4, lanes += 4) {
            __m128 pixel = widen_pixel(load_pixel(row));
            if (layout == RowLayout::ArgbWord)
                pixel = _mm_shuffle_ps(pixel, pixel, _MM_SHUFFLE(3, 0, 1, 2));
            const float scale = opaque_scale(row[3]);
            // The factor of 1 in the fourth lane leaves alpha itself unscaled.
            _mm_storeu_ps(lanes, _mm_mul_ps(pixel, _mm_setr_ps(scale, scale, scale, 1.0f)));
        }
        return;
    }
}

// Every position takes the same number of taps, zero weights included, so
// that the loop runs alike for all and its branches are foreseen.
void across_colour_sse2(const float *lanes, const TapsView &taps, int width, int channels, float *out)
{
    // Taps are rounded up to fours: 7 taps make 2 groups, so 8 weights and 8 pixels are read from
    // first on. Near the right edge that passes the last pixel, so lanes needs readable, finite
    // padding there, as even a zero weight turns infinity into NaN.
    const int groups = (taps.taps + 3) / 4;
    for (int x = 0; x < width; ++x, out += channels) {
        const float *pixel = lanes + static_cast<size_t>(taps.first[x]) * 4;
        const float *weights = taps.weights + static_cast<size_t>(x) * taps.stride;
        // Four independent sums keep the adder busy instead of waiting on one chain.
        __m128 a = _mm_setzero_ps(), b = a, c = a, d = a;
        for (int g = 0; g < groups; ++g, pixel += 16, weights += 4) {
            const __m128 four = _mm_loadu_ps(weights);
            a = _mm_add_ps(a, _mm_mul_ps(_mm_shuffle_ps(four, four, 0x00), _mm_loadu_ps(pixel)));
            b = _mm_add_ps(b, _mm_mul_ps(_mm_shuffle_ps(four, four, 0x55), _mm_loadu_ps(pixel + 4)));
            c = _mm_add_ps(c, _mm_mul_ps(_mm_shuffle_ps(four, four, 0xaa), _mm_loadu_ps(pixel + 8)));
            d = _mm_add_ps(d, _mm_mul_ps(_mm_shuffle_ps(four, four, 0xff), _mm_loadu_ps(pixel + 12)));
        }
        // With three channels the fourth value is overwritten by the next pixel.
        _mm_storeu_ps(out, _mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d)));
    }
}

void across_grey_sse2(const float *lanes, const TapsView &taps, int width, float *out)
{
    for (int x = 0; x < width; ++x) {
        const float *pixel = lanes + taps.first[x];
        const float *weights = taps.weights + static_cast<size_t>(x) * taps.stride;
        // Zero weights past count make whole groups of four safe.
        __m128 sum = _mm_setzero_ps();
        for (int k = 0; k < taps.taps; k += 4)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(weights + k), _mm_loadu_ps(pixel + k)));
        // Folds four partial sums into one: the upper two are added to the lower two, then the
        // second to the first.
        sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
        sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
        out[x] = _mm_cvtss_f32(sum);
    }
}

// Rounds, clamps to 0..255 and holds colour at most alpha, as to_byte does.
__m128i to_ints(__m128 sum, bool clamp_to_alpha)
{
    // Capping before rounding gives the same bytes as capping after it, since rounding never
    // reverses the order of two values. The alpha must be in the fourth lane, so sum has to start
    // on a pixel.
    if (clamp_to_alpha)
        sum = _mm_min_ps(sum, _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3)));
    sum = _mm_min_ps(_mm_max_ps(_mm_add_ps(sum, _mm_set1_ps(0.5f)), _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(sum);
}

__m128 weighted_sum(const float *const *rows, const float *weights, int count, int i)
{
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < count; ++k)
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weights[k]), _mm_loadu_ps(rows[k] + i)));
    return sum;
}

// Works in steps of 16, then 4, then 1: 23 values take one step of 16, one of 4 and three single
// ones. With four channels the vector steps always start on a pixel, and whole pixels leave
// nothing for the last loop, which has no alpha cap.
void down_sse2(const float *const *rows, const float *weights, int count, int values, int channels,
               uint8_t *out)
{
    const bool clamp = channels == 4;
    int i = 0;
    for (; i + 16 <= values; i += 16) {
        __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < count; ++k) {
            const __m128 weight = _mm_set1_ps(weights[k]);
            const float *row = rows[k] + i;
            s0 = _mm_add_ps(s0, _mm_mul_ps(weight, _mm_loadu_ps(row)));
            s1 = _mm_add_ps(s1, _mm_mul_ps(weight, _mm_loadu_ps(row + 4)));
            s2 = _mm_add_ps(s2, _mm_mul_ps(weight, _mm_loadu_ps(row + 8)));
            s3 = _mm_add_ps(s3, _mm_mul_ps(weight, _mm_loadu_ps(row + 12)));
        }
        // The values are already within 0..255, so neither narrowing step saturates, and packing
        // low before high keeps them in order.
        const __m128i low = _mm_packs_epi32(to_ints(s0, clamp), to_ints(s1, clamp));
        const __m128i high = _mm_packs_epi32(to_ints(s2, clamp), to_ints(s3, clamp));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(low, high));
    }
    for (; i + 4 <= values; i += 4) {
        const __m128i words =
            _mm_packs_epi32(to_ints(weighted_sum(rows, weights, count, i), clamp), _mm_setzero_si128());
        // Only the lower four bytes are wanted; the zeros fill the unused half.
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(out + i, &bytes, sizeof bytes);
    }
    for (; i < values; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < count; ++k)
            sum += weights[k] * rows[k][i];
        out[i] = to_byte(sum);
    }
}

constexpr FloatPasses baseline {widen_sse2, across_colour_sse2, across_grey_sse2, down_sse2};

#else

// Without SSE2 both accessors hand out the same plain functions.
constexpr FloatPasses baseline = scalar;

#endif

}  // namespace

// The table is a constant with static storage, so the reference stays valid for the whole run.
const FloatPasses &scalar_float_passes()
{
    return scalar;
}

const FloatPasses &baseline_float_passes()
{
    return baseline;
}

}  // namespace ImgsPress
