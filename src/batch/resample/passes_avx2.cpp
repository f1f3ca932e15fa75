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

inline __m256 pair_of_weights(const float *weights)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(weights)),
                                _mm_broadcast_ss(weights + 1), 1);
}

// Two pixels per vector, each with its own weight; the halves summed at the end.
void across_colour_avx2(const float *lanes, const TapsView &taps, int width, int channels, float *out)
{
    for (int x = 0; x < width; ++x, out += channels) {
        const float *pixel = lanes + static_cast<long long>(taps.first[x]) * 4;
        const float *weights = taps.weights + static_cast<long long>(x) * taps.stride;
        const int count = taps.count[x];
        __m256 a = _mm256_setzero_ps(), b = a;
        int k = 0;
        for (; k + 4 <= count; k += 4, pixel += 16) {
            a = _mm256_fmadd_ps(pair_of_weights(weights + k), _mm256_loadu_ps(pixel), a);
            b = _mm256_fmadd_ps(pair_of_weights(weights + k + 2), _mm256_loadu_ps(pixel + 8), b);
        }
        // The zero weight past an odd count makes the last pair whole.
        for (; k < count; k += 2, pixel += 8)
            a = _mm256_fmadd_ps(pair_of_weights(weights + k), _mm256_loadu_ps(pixel), a);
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
        for (int k = 0; k < taps.count[x]; k += 8)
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

// Widening stays with the baseline: it is a small share and bound by memory.
const ResamplePasses *avx2_passes_if_built()
{
    static const ResamplePasses passes {baseline_passes().widen, across_colour_avx2, across_grey_avx2,
                                        down_avx2};
    return &passes;
}

#else

const ResamplePasses *avx2_passes_if_built()
{
    return nullptr;
}

#endif

}  // namespace ImgsPress
