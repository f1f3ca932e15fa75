// Compiled for AVX2 with FMA and reached only when the processor has both.
// FMA rounds once per tap instead of twice, so results may differ from the
// baseline by one step of a byte. Everything here stays in this file (see
// resample_passes.h).
#include "batch/resample/resample_passes.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace ImgsPress {

#if defined(__AVX2__)

namespace {

// Four pixels of four bytes (R, G, B, A after the shuffle) to floats; an
// opaque pixel's alpha byte is zero here and becomes 255.
inline void widen_four(__m128i bytes, bool opaque, bool unpremultiplied, float *lanes)
{
    const __m256 alpha_255 = _mm256_setr_ps(0.0f, 0.0f, 0.0f, 255.0f, 0.0f, 0.0f, 0.0f, 255.0f);
    for (int half = 0; half < 2; ++half, lanes += 8, bytes = _mm_srli_si128(bytes, 8)) {
        __m256 pixels = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
        if (opaque)
            pixels = _mm256_or_ps(pixels, alpha_255);
        if (unpremultiplied) {
            const __m256 alpha = _mm256_permute_ps(pixels, _MM_SHUFFLE(3, 3, 3, 3));
            const __m256 scale = _mm256_div_ps(alpha, _mm256_set1_ps(255.0f));
            pixels = _mm256_mul_ps(pixels, _mm256_blend_ps(scale, _mm256_set1_ps(1.0f), 0x88));
        }
        _mm256_storeu_ps(lanes, pixels);
    }
}

// As the baseline widens, four pixels per step; the baseline does the last few.
void widen_avx2(const uint8_t *row, RowLayout layout, int width, float *lanes)
{
    const int step = layout == RowLayout::Rgb ? 3 : 4;
    if (layout == RowLayout::Grey || width < 6) {
        baseline_float_passes().widen(row, layout, width, lanes);
        return;
    }
    const bool words = layout == RowLayout::RgbWord || layout == RowLayout::ArgbWord
        || layout == RowLayout::PremultipliedArgbWord;
    const bool opaque = layout == RowLayout::Rgb || layout == RowLayout::RgbWord;
    const bool unpremultiplied = layout == RowLayout::ArgbWord || layout == RowLayout::Rgba;
    const char none = static_cast<char>(0x80);
    const __m128i order = layout == RowLayout::Rgb
        ? _mm_setr_epi8(0, 1, 2, none, 3, 4, 5, none, 6, 7, 8, none, 9, 10, 11, none)
        : words ? _mm_setr_epi8(2, 1, 0, opaque ? none : 3, 6, 5, 4, opaque ? none : 7, 10, 9, 8,
                                opaque ? none : 11, 14, 13, 12, opaque ? none : 15)
                : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Sixteen bytes are read for four pixels, which three-byte pixels fill only to twelve.
    const int vector_width = layout == RowLayout::Rgb ? (width - 2) / 4 * 4 : width / 4 * 4;
    int x = 0;
    for (; x < vector_width; x += 4, row += 4 * step, lanes += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row));
        widen_four(_mm_shuffle_epi8(bytes, order), opaque, unpremultiplied, lanes);
    }
    baseline_float_passes().widen(row, layout, width - x, lanes);
}

// Two pixels per vector, each with its own weight, taken from eight packed
// weights by lane permutes (the weights stay small enough for the cache);
// the halves are summed at the end. Every position takes the same number of
// taps, zero weights included, so that the branches are foreseen.
void across_colour_avx2(const float *lanes, const TapsView &taps, int width, int channels, float *out)
{
    const __m256i pair0 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m256i pair1 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    const __m256i pair2 = _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5);
    const __m256i pair3 = _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7);
    const int pairs = (taps.taps + 1) / 2;
    for (int x = 0; x < width; ++x, out += channels) {
        const float *pixel = lanes + static_cast<long long>(taps.first[x]) * 4;
        const float *weights = taps.weights + static_cast<long long>(x) * taps.stride;
        __m256 a = _mm256_setzero_ps(), b = a;
        int p = 0;
        for (; p + 4 <= pairs; p += 4, pixel += 32, weights += 8) {
            const __m256 eight = _mm256_loadu_ps(weights);
            a = _mm256_fmadd_ps(_mm256_permutevar8x32_ps(eight, pair0), _mm256_loadu_ps(pixel), a);
            b = _mm256_fmadd_ps(_mm256_permutevar8x32_ps(eight, pair1), _mm256_loadu_ps(pixel + 8), b);
            a = _mm256_fmadd_ps(_mm256_permutevar8x32_ps(eight, pair2), _mm256_loadu_ps(pixel + 16), a);
            b = _mm256_fmadd_ps(_mm256_permutevar8x32_ps(eight, pair3), _mm256_loadu_ps(pixel + 24), b);
        }
        if (p < pairs) {
            // One to three pairs left; the stride holds the eight weights read.
            const __m256 eight = _mm256_loadu_ps(weights);
            a = _mm256_fmadd_ps(_mm256_permutevar8x32_ps(eight, pair0), _mm256_loadu_ps(pixel), a);
            if (p + 1 < pairs)
                b = _mm256_fmadd_ps(_mm256_permutevar8x32_ps(eight, pair1), _mm256_loadu_ps(pixel + 8), b);
            if (p + 2 < pairs)
                a = _mm256_fmadd_ps(_mm256_permutevar8x32_ps(eight, pair2), _mm256_loadu_ps(pixel + 16), a);
        }
        const __m256 sum = _mm256_add_ps(a, b);
        // With three channels the fourth value is overwritten by the next pixel.
        _mm_storeu_ps(out, _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1)));
    }
}

void across_grey_avx2(const float *lanes, const TapsView &taps, int width, float *out)
{
    for (int x = 0; x < width; ++x) {
        const float *pixel = lanes + taps.first[x];
        const float *weights = taps.weights + static_cast<long long>(x) * taps.stride;
        // Zero weights past count make whole groups of eight safe.
        __m256 sum = _mm256_setzero_ps();
        for (int k = 0; k < taps.taps; k += 8)
            sum = _mm256_fmadd_ps(_mm256_loadu_ps(weights + k), _mm256_loadu_ps(pixel + k), sum);
        __m128 half = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
        half = _mm_add_ps(half, _mm_movehl_ps(half, half));
        half = _mm_add_ss(half, _mm_shuffle_ps(half, half, 1));
        out[x] = _mm_cvtss_f32(half);
    }
}

// Rounds, clamps to 0..255 and holds colour at most alpha.
inline __m256i to_ints(__m256 sum, bool clamp_to_alpha)
{
    if (clamp_to_alpha)
        sum = _mm256_min_ps(sum, _mm256_permute_ps(sum, _MM_SHUFFLE(3, 3, 3, 3)));
    sum = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(sum, _mm256_set1_ps(0.5f)), _mm256_setzero_ps()),
                        _mm256_set1_ps(255.0f));
    return _mm256_cvttps_epi32(sum);
}

// Sixteen 32-bit values, in order, to sixteen bytes.
inline __m128i to_bytes(__m256i low, __m256i high)
{
    const __m128i first = _mm_packs_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
    const __m128i second = _mm_packs_epi32(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
    return _mm_packus_epi16(first, second);
}

inline uint8_t scalar_byte(float sum)
{
    const float rounded = sum + 0.5f;
    return static_cast<uint8_t>(rounded < 0.0f ? 0.0f : rounded > 255.0f ? 255.0f : rounded);
}

void down_avx2(const float *const *rows, const float *weights, int count, int values, int channels,
               uint8_t *out)
{
    const bool clamp = channels == 4;
    int i = 0;
    for (; i + 32 <= values; i += 32) {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < count; ++k) {
            const __m256 weight = _mm256_broadcast_ss(weights + k);
            const float *row = rows[k] + i;
            s0 = _mm256_fmadd_ps(weight, _mm256_loadu_ps(row), s0);
            s1 = _mm256_fmadd_ps(weight, _mm256_loadu_ps(row + 8), s1);
            s2 = _mm256_fmadd_ps(weight, _mm256_loadu_ps(row + 16), s2);
            s3 = _mm256_fmadd_ps(weight, _mm256_loadu_ps(row + 24), s3);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         to_bytes(to_ints(s0, clamp), to_ints(s1, clamp)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 16),
                         to_bytes(to_ints(s2, clamp), to_ints(s3, clamp)));
    }
    for (; i + 4 <= values; i += 4) {
        __m128 sum = _mm_setzero_ps();
        for (int k = 0; k < count; ++k)
            sum = _mm_fmadd_ps(_mm_broadcast_ss(weights + k), _mm_loadu_ps(rows[k] + i), sum);
        if (clamp)
            sum = _mm_min_ps(sum, _mm_permute_ps(sum, _MM_SHUFFLE(3, 3, 3, 3)));
        sum =
            _mm_min_ps(_mm_max_ps(_mm_add_ps(sum, _mm_set1_ps(0.5f)), _mm_setzero_ps()), _mm_set1_ps(255.0f));
        const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(sum), _mm_setzero_si128());
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        for (int c = 0; c < 4; ++c)
            out[i + c] = static_cast<uint8_t>(bytes >> (8 * c));
    }
    for (; i < values; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < count; ++k)
            sum += weights[k] * rows[k][i];
        out[i] = scalar_byte(sum);
    }
}

}  // namespace

const FloatPasses *avx2_float_passes_if_built()
{
    static const FloatPasses passes {widen_avx2, across_colour_avx2, across_grey_avx2, down_avx2};
    return &passes;
}

#else

const FloatPasses *avx2_float_passes_if_built()
{
    return nullptr;
}

#endif

}  // namespace ImgsPress
