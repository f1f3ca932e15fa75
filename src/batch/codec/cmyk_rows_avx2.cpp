// Compiled for AVX2 and reached only when the processor has it.
#include "batch/codec/cmyk_rows_avx2.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace ImgsPress {

#if defined(__AVX2__)

namespace {

inline void sort_descending(__m256i &a, __m256i &b)
{
    const __m256i high = _mm256_max_epu32(a, b);
    b = _mm256_min_epu32(a, b);
    a = high;
}

// One channel's grid cell corner (node * stride) and its step, the weight
// in the high half beside the stride, as the portable tables have them.
inline void place(__m256i ink, int stride, __m256i &corner, __m256i &step)
{
    // cmyk_grid_position(ink): the nearest integer is never closer
    // than 1/255, far beyond the rounding of a float.
    const __m256 exact = _mm256_add_ps(
        _mm256_mul_ps(_mm256_cvtepi32_ps(ink), _mm256_set1_ps((cmyk_grid_nodes - 1) * 256.0f / 255.0f)),
        _mm256_set1_ps(127.0f / 255.0f));
    const __m256i position = _mm256_cvttps_epi32(exact);
    const __m256i node =
        _mm256_min_epi32(_mm256_srli_epi32(position, 8), _mm256_set1_epi32(cmyk_grid_nodes - 2));
    const __m256i weight = _mm256_sub_epi32(position, _mm256_slli_epi32(node, 8));
    corner = _mm256_mullo_epi32(node, _mm256_set1_epi32(stride));
    step = _mm256_or_si256(_mm256_slli_epi32(weight, 16), _mm256_set1_epi32(stride));
}

int cmyk_rows_avx2(const uint32_t *grid, bool inverted, const uchar *cmyk, uchar *rgb, int width)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i low_half = _mm256_set1_epi32(0xFFFF);
    const __m256i flip = _mm256_set1_epi32(inverted ? 0xFF : 0);
    const int strides[4] = {1, cmyk_grid_nodes, cmyk_grid_nodes * cmyk_grid_nodes,
                            cmyk_grid_nodes * cmyk_grid_nodes * cmyk_grid_nodes};
    const int done = width / 8 * 8;
    uint32_t packed[8];
    uint32_t at[8];
    for (int x = 0; x < done; x += 8, cmyk += 32) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cmyk));
        __m256i corner = _mm256_setzero_si256(), steps[4];
        for (int channel = 0; channel < 4; ++channel) {
            const __m256i ink =
                _mm256_xor_si256(_mm256_and_si256(_mm256_srli_epi32(pixels, 8 * channel), byte), flip);
            __m256i offset;
            place(ink, strides[channel], offset, steps[channel]);
            corner = _mm256_add_epi32(corner, offset);
        }
        sort_descending(steps[0], steps[1]);
        sort_descending(steps[2], steps[3]);
        sort_descending(steps[0], steps[2]);
        sort_descending(steps[1], steps[3]);
        sort_descending(steps[1], steps[2]);
        __m256i index = corner, previous_weight = _mm256_set1_epi32(256);
        __m256i red_blue = _mm256_set1_epi32(128 | 128 << 16), green = _mm256_set1_epi32(128);
        for (int i = 0; i < 5; ++i) {
            const __m256i weight = i < 4 ? _mm256_srli_epi32(steps[i], 16) : _mm256_setzero_si256();
            const __m256i share = _mm256_sub_epi32(previous_weight, weight);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(at), index);
            const __m256i node =
                _mm256_setr_epi32(int(grid[at[0]]), int(grid[at[1]]), int(grid[at[2]]), int(grid[at[3]]),
                                  int(grid[at[4]]), int(grid[at[5]]), int(grid[at[6]]), int(grid[at[7]]));
            red_blue = _mm256_add_epi32(
                red_blue, _mm256_mullo_epi32(share, _mm256_and_si256(node, _mm256_set1_epi32(0x00FF00FF))));
            green = _mm256_add_epi32(
                green, _mm256_mullo_epi32(share, _mm256_and_si256(_mm256_srli_epi32(node, 8), byte)));
            if (i < 4)
                index = _mm256_add_epi32(index, _mm256_and_si256(steps[i], low_half));
            previous_weight = weight;
        }
        // red in byte 0, green in byte 1, blue in byte 2 of each pixel.
        const __m256i red = _mm256_and_si256(_mm256_srli_epi32(red_blue, 8), byte);
        const __m256i blue = _mm256_slli_epi32(_mm256_srli_epi32(red_blue, 24), 16);
        const __m256i green_byte = _mm256_and_si256(green, _mm256_set1_epi32(0xFF00));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(packed),
                            _mm256_or_si256(_mm256_or_si256(red, green_byte), blue));
        for (int i = 0; i < 8; ++i, rgb += 3) {
            rgb[0] = uchar(packed[i]);
            rgb[1] = uchar(packed[i] >> 8);
            rgb[2] = uchar(packed[i] >> 16);
        }
    }
    return done;
}

}  // namespace

CmykRowsAvx2 cmyk_rows_avx2_if_built()
{
    return cmyk_rows_avx2;
}

#else

CmykRowsAvx2 cmyk_rows_avx2_if_built()
{
    return nullptr;
}

#endif

}  // namespace ImgsPress
