// Compiled for AVX2 and reached only when the processor has it.
#include "batch/codec/cmyk_rows_avx2.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace ImgsPress {

#if defined(__AVX2__)

namespace {

constexpr int nodes = cmyk_grid_nodes;
constexpr int per_plane = nodes * nodes, per_level = per_plane * nodes;
constexpr int strides[4] = {1, nodes, per_plane, per_level};

inline void sort_descending(__m256i &a, __m256i &b)
{
    const __m256i high = _mm256_max_epu32(a, b);
    b = _mm256_min_epu32(a, b);
    a = high;
}

// cmyk_grid_position(ink) is (ink * 257 * (nodes - 1) + 128) >> 8 when
// nodes - 1 is a power of two; in 16-bit lanes, without overflow, that is
// ((ink * 257 >> position_shift) + 1) >> 1.
constexpr int position_shift()
{
    int shift = 7;
    for (int step = nodes - 1; step > 1; step /= 2)
        --shift;
    return shift;
}

constexpr bool positions_agree()
{
    for (int ink = 0; ink < 256; ++ink)
        if ((((ink * 257) >> position_shift()) + 1) >> 1 != cmyk_grid_position(ink))
            return false;
    return true;
}
static_assert(positions_agree(), "the grid positions below need another formula for this many nodes");

inline __m256i grid_positions(__m256i inks)
{
    const __m256i spread = _mm256_mullo_epi16(inks, _mm256_set1_epi16(257));
    return _mm256_avg_epu16(_mm256_srli_epi16(spread, position_shift()), _mm256_setzero_si256());
}

// A channel's step: its weight (the position's low byte) in the high half
// beside its stride.
inline __m256i step(__m256i weight_high, int stride)
{
    return _mm256_or_si256(_mm256_and_si256(weight_high, _mm256_set1_epi32(0x00FF0000)),
                           _mm256_set1_epi32(stride));
}

// A step's weight in both 16-bit halves.
inline __m256i weight_pairs(__m256i step)
{
    const __m256i weight = _mm256_srli_epi32(step, 16);
    return _mm256_or_si256(weight, _mm256_slli_epi32(weight, 16));
}

// Four pixels of red | green << 8 | blue << 16 in each lane, as 3 bytes each.
inline void store_rgb(__m256i packed, uchar *rgb)
{
    const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2,
                                             4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i squeezed = _mm256_shuffle_epi8(packed, squeeze);
    const __m128i low = _mm256_castsi256_si128(squeezed), high = _mm256_extracti128_si256(squeezed, 1);
    // The first store's last 4 bytes are overwritten by the second half.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(rgb), low);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(rgb + 12), high);
    const int last = _mm_extract_epi32(high, 2);
    std::memcpy(rgb + 20, &last, 4);
}

// The grid's nodes at eight stored offsets. The offsets are read back from
// memory: taking them out of a vector register one by one is slower.
inline __m256i nodes_at(const uint32_t *grid, const uint32_t *stored)
{
    const volatile uint32_t *at = stored;
    return _mm256_setr_epi32(int(grid[at[0]]), int(grid[at[1]]), int(grid[at[2]]), int(grid[at[3]]),
                             int(grid[at[4]]), int(grid[at[5]]), int(grid[at[6]]), int(grid[at[7]]));
}

int cmyk_rows_avx2(const uint32_t *grid, bool inverted, const uchar *cmyk, uchar *rgb, int width)
{
    const __m256i low_half = _mm256_set1_epi32(0xFFFF);
    const __m256i red_and_blue = _mm256_set1_epi32(0x00FF00FF);
    const __m256i flip = _mm256_set1_epi32(inverted ? -1 : 0);
    const int done = width / 8 * 8;
    alignas(32) uint32_t at[5][8];
    for (int x = 0; x < done; x += 8, cmyk += 32, rgb += 24) {
        const __m256i pixels =
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(cmyk)), flip);
        // 16-bit lanes of cyan and yellow, of magenta and black.
        const __m256i cyan_yellow = grid_positions(_mm256_and_si256(pixels, red_and_blue));
        const __m256i magenta_black = grid_positions(_mm256_srli_epi16(pixels, 8));
        const __m256i corner =
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_srli_epi16(cyan_yellow, 8),
                                               _mm256_set1_epi32(strides[0] | strides[2] << 16)),
                             _mm256_madd_epi16(_mm256_srli_epi16(magenta_black, 8),
                                               _mm256_set1_epi32(strides[1] | strides[3] << 16)));
        __m256i steps[4] = {step(_mm256_slli_epi32(cyan_yellow, 16), strides[0]),
                            step(_mm256_slli_epi32(magenta_black, 16), strides[1]),
                            step(cyan_yellow, strides[2]), step(magenta_black, strides[3])};
        sort_descending(steps[0], steps[1]);
        sort_descending(steps[2], steps[3]);
        sort_descending(steps[0], steps[2]);
        sort_descending(steps[1], steps[3]);
        sort_descending(steps[1], steps[2]);
        // The simplex's five corners and their shares of 256.
        __m256i index = corner, previous_weight = _mm256_set1_epi16(256), shares[5];
        for (int i = 0; i < 5; ++i) {
            _mm256_store_si256(reinterpret_cast<__m256i *>(at[i]), index);
            const __m256i weight = i < 4 ? weight_pairs(steps[i]) : _mm256_setzero_si256();
            shares[i] = _mm256_sub_epi16(previous_weight, weight);
            if (i < 4)
                index = _mm256_add_epi32(index, _mm256_and_si256(steps[i], low_half));
            previous_weight = weight;
        }
        // Sums of share * value stay below 2^16: red and blue share a lane.
        __m256i red_blue = _mm256_set1_epi16(128), green = _mm256_set1_epi32(128);
        for (int i = 0; i < 5; ++i) {
            const __m256i node = nodes_at(grid, at[i]);
            red_blue = _mm256_add_epi16(red_blue,
                                        _mm256_mullo_epi16(shares[i], _mm256_and_si256(node, red_and_blue)));
            green = _mm256_add_epi16(green, _mm256_mullo_epi16(shares[i], _mm256_srli_epi16(node, 8)));
        }
        // red in byte 0, green in byte 1, blue in byte 2 of each pixel.
        store_rgb(_mm256_or_si256(_mm256_srli_epi16(red_blue, 8),
                                  _mm256_and_si256(green, _mm256_set1_epi32(0xFF00))),
                  rgb);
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
