// Compiled for AVX2 with FMA and reached only when the processor has both.
// The same integers as the plain passes, 256 bits at a time. Everything
// here stays in this file (see resample_passes.h); the functions are
// leaves that keep their vectors in registers.
#include "batch/resample/resample_passes.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstring>
#endif

namespace ImgsPress {

#if defined(__AVX2__)

namespace {

constexpr char zero_byte = static_cast<char>(0x80);

// The bytes of a layout's pixel: step, and where red, green, blue and alpha lie.
struct Bytes {
    int step;
    int red, green, blue, alpha;
    bool unpremultiplied;
};

Bytes bytes_of(RowLayout layout)
{
    const bool qrgb = layout == RowLayout::RgbWord || layout == RowLayout::ArgbWord
        || layout == RowLayout::PremultipliedArgbWord;
    const bool unpremultiplied = layout == RowLayout::ArgbWord || layout == RowLayout::Rgba;
    return {layout == RowLayout::Rgb ? 3 : 4, qrgb ? 2 : 0, 1, qrgb ? 0 : 2, 3, unpremultiplied};
}

// A shuffle that takes chunk (0, 1 or 2) of a run of four colour pairs,
// eight 16-bit values, from the sixteen bytes at pixel 2 * chunk.
__m128i colour_chunk_order(const Bytes &bytes, int chunk)
{
    const int channel_byte[3] = {bytes.red, bytes.green, bytes.blue};
    char order[16];
    for (int e = 0; e < 8; ++e) {
        const int value = 8 * chunk + e, pair = value / 6, channel = value % 6 / 2;
        const int pixel = 2 * pair + value % 2 - 2 * chunk;
        order[2 * e] = static_cast<char>(pixel * bytes.step + channel_byte[channel]);
        order[2 * e + 1] = zero_byte;
    }
    __m128i result;
    std::memcpy(&result, order, sizeof order);
    return result;
}

// Eight pixels of three channels (three bytes or a word each), as four pairs.
void widen_colour(const uint8_t *row, const Bytes &bytes, int width, uint32_t *words, int &x)
{
    const __m256i first_two = _mm256_setr_m128i(colour_chunk_order(bytes, 0), colour_chunk_order(bytes, 1));
    const __m128i third = colour_chunk_order(bytes, 2);
    // The last chunk reads sixteen bytes from pixel 4.
    for (; (x + 4) * bytes.step + 16 <= width * bytes.step; x += 8, words += 12) {
        const uint8_t *at = row + x * bytes.step;
        const __m256i low =
            _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 2 * bytes.step)));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 4 * bytes.step));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(words),
                            _mm256_slli_epi16(_mm256_shuffle_epi8(low, first_two), value_shift));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(words + 8),
                         _mm_slli_epi16(_mm_shuffle_epi8(high, third), value_shift));
    }
}

// Four pixels of four channels, as two pairs of R, G, B and A.
void widen_alpha(const uint8_t *row, const Bytes &bytes, int width, uint32_t *words, int &x)
{
    const int order[8] = {bytes.red,  4 + bytes.red,  bytes.green, 4 + bytes.green,
                          bytes.blue, 4 + bytes.blue, bytes.alpha, 4 + bytes.alpha};
    char lane[16];
    for (int e = 0; e < 8; ++e) {
        lane[2 * e] = static_cast<char>(2 * order[e]);
        lane[2 * e + 1] = static_cast<char>(2 * order[e] + 1);
    }
    __m128i lane_order;
    std::memcpy(&lane_order, lane, sizeof lane);
    const __m256i to_pairs = _mm256_broadcastsi128_si256(lane_order);
    const __m256i alpha_order = _mm256_set1_epi32(0x0F0E0D0C);
    const __m256i factor = _mm256_set1_epi16(premultiply_factor);
    for (; x + 4 <= width; x += 4, words += 8) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * x));
        const __m256i pairs = _mm256_shuffle_epi8(_mm256_cvtepu8_epi16(pixels), to_pairs);
        __m256i values = _mm256_slli_epi16(pairs, value_shift);
        if (bytes.unpremultiplied) {
            const __m256i alpha = _mm256_shuffle_epi8(pairs, alpha_order);
            const __m256i colour = _mm256_mulhi_epu16(_mm256_mullo_epi16(pairs, alpha), factor);
            values = _mm256_blend_epi16(colour, values, 0xC0);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(words), values);
    }
}

void widen_grey(const uint8_t *row, int width, uint32_t *words, int &x)
{
    for (; x + 16 <= width; x += 16, words += 8) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(words),
                            _mm256_slli_epi16(_mm256_cvtepu8_epi16(pixels), value_shift));
    }
}

void widen_avx2(const uint8_t *row, RowLayout layout, int width, uint32_t *words)
{
    const int channels = channels_of(layout);
    const Bytes bytes = bytes_of(layout);
    int x = 0;
    if (channels == 1)
        widen_grey(row, width, words, x);
    else if (channels == 3)
        widen_colour(row, bytes, width, words, x);
    else
        widen_alpha(row, bytes, width, words, x);
    const int step = channels == 1 ? 1 : bytes.step;
    scalar_fixed_passes().widen(row + static_cast<size_t>(x) * step, layout, width - x,
                                words + static_cast<size_t>(x / 2) * channels);
}

void interleave_avx2(const uint32_t *const *rows, int words, uint32_t *block)
{
    int w = 0;
    for (; w + 8 <= words; w += 8) {
        __m256i r[batch_rows];
        for (int i = 0; i < batch_rows; ++i)
            r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[i] + w));
        // Pairs of rows, then quarters, then the 128-bit halves.
        __m256i t[batch_rows], u[batch_rows];
        for (int i = 0; i < batch_rows; i += 2) {
            t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
            t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
        }
        for (int i = 0; i < batch_rows; i += 4) {
            u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
            u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
            u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
            u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
        }
        __m256i *out = reinterpret_cast<__m256i *>(block + static_cast<size_t>(w) * batch_rows);
        for (int i = 0; i < 4; ++i) {
            _mm256_storeu_si256(out + i, _mm256_permute2x128_si256(u[i], u[i + 4], 0x20));
            _mm256_storeu_si256(out + i + 4, _mm256_permute2x128_si256(u[i], u[i + 4], 0x31));
        }
    }
    for (; w < words; ++w)
        for (int r = 0; r < batch_rows; ++r)
            block[static_cast<size_t>(w) * batch_rows + r] = rows[r][w];
}

void store_low(int16_t *at, __m128i values)
{
    _mm_storel_epi64(reinterpret_cast<__m128i *>(at), values);
}

void store_high(int16_t *at, __m128i values)
{
    _mm_storeh_pi(reinterpret_cast<__m64 *>(at), _mm_castsi128_ps(values));
}

// The eight rows' values of one position (a vector of eight rows per
// channel) to the rows: four 16-bit values each for colour, the fourth of
// three overwritten by the next position; one for grey.
template <int Channels>
void store_position(const __m256i *sums, size_t x, int16_t *const *out)
{
    if (Channels == 1) {
        const __m256i packed = _mm256_packs_epi32(sums[0], sums[0]);
        const __m128i low = _mm256_castsi256_si128(packed), high = _mm256_extracti128_si256(packed, 1);
        out[0][x] = static_cast<int16_t>(_mm_extract_epi16(low, 0));
        out[1][x] = static_cast<int16_t>(_mm_extract_epi16(low, 1));
        out[2][x] = static_cast<int16_t>(_mm_extract_epi16(low, 2));
        out[3][x] = static_cast<int16_t>(_mm_extract_epi16(low, 3));
        out[4][x] = static_cast<int16_t>(_mm_extract_epi16(high, 0));
        out[5][x] = static_cast<int16_t>(_mm_extract_epi16(high, 1));
        out[6][x] = static_cast<int16_t>(_mm_extract_epi16(high, 2));
        out[7][x] = static_cast<int16_t>(_mm_extract_epi16(high, 3));
        return;
    }
    const size_t at = x * Channels;
    const __m256i red_green = _mm256_packs_epi32(sums[0], sums[1]);
    const __m256i blue_alpha = _mm256_packs_epi32(sums[2], sums[Channels == 4 ? 3 : 2]);
    const __m256i red_blue = _mm256_unpacklo_epi16(red_green, blue_alpha);
    const __m256i green_alpha = _mm256_unpackhi_epi16(red_green, blue_alpha);
    const __m256i even = _mm256_unpacklo_epi16(red_blue, green_alpha);  // rows 0, 1 | 4, 5
    const __m256i odd = _mm256_unpackhi_epi16(red_blue, green_alpha);  // rows 2, 3 | 6, 7
    const __m128i even_low = _mm256_castsi256_si128(even), odd_low = _mm256_castsi256_si128(odd);
    const __m128i even_high = _mm256_extracti128_si256(even, 1), odd_high = _mm256_extracti128_si256(odd, 1);
    store_low(out[0] + at, even_low);
    store_high(out[1] + at, even_low);
    store_low(out[2] + at, odd_low);
    store_high(out[3] + at, odd_low);
    store_low(out[4] + at, even_high);
    store_high(out[5] + at, even_high);
    store_low(out[6] + at, odd_high);
    store_high(out[7] + at, odd_high);
}

// Each weight pair is loaded once and serves the eight rows of every
// channel: one multiply-add per 16 products.
template <int Channels>
void across_for(const uint32_t *block, const PairTaps &taps, int width, int16_t *const *out)
{
    const __m256i round = _mm256_set1_epi32(1 << (taps.bits - 1));
    const __m128i shift = _mm_cvtsi32_si128(taps.bits);
    for (int x = 0; x < width; ++x) {
        const __m256i *column = reinterpret_cast<const __m256i *>(
            block + static_cast<size_t>(taps.first_pair[x]) * Channels * batch_rows);
        const int32_t *weights = taps.weights + static_cast<size_t>(x) * taps.pairs;
        __m256i sums[Channels];
        for (__m256i &sum : sums)
            sum = _mm256_setzero_si256();
        for (int p = 0; p < taps.pairs; ++p, column += Channels) {
            const __m256i weight = _mm256_set1_epi32(weights[p]);
            for (int c = 0; c < Channels; ++c)
                sums[c] =
                    _mm256_add_epi32(sums[c], _mm256_madd_epi16(_mm256_loadu_si256(column + c), weight));
        }
        for (__m256i &sum : sums)
            sum = _mm256_sra_epi32(_mm256_add_epi32(sum, round), shift);
        store_position<Channels>(sums, static_cast<size_t>(x), out);
    }
}

void across_avx2(const uint32_t *block, const PairTaps &taps, int width, int channels, int16_t *const *out)
{
    if (channels == 1)
        across_for<1>(block, taps, width, out);
    else if (channels == 3)
        across_for<3>(block, taps, width, out);
    else
        across_for<4>(block, taps, width, out);
}

// Thirty-two values of the vertical pass at i, rounded to bytes: two rows
// side by side make the pairs that one multiply-add weighs.
__m256i down_thirty_two(const int16_t *const *rows, const int32_t *weights, int pairs, int shift, int i)
{
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    for (int p = 0; p < pairs; ++p) {
        const __m256i weight = _mm256_set1_epi32(weights[p]);
        const __m256i *upper = reinterpret_cast<const __m256i *>(rows[2 * p] + i);
        const __m256i *lower = reinterpret_cast<const __m256i *>(rows[2 * p + 1] + i);
        const __m256i a0 = _mm256_loadu_si256(upper), b0 = _mm256_loadu_si256(lower);
        const __m256i a1 = _mm256_loadu_si256(upper + 1), b1 = _mm256_loadu_si256(lower + 1);
        s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi16(a0, b0), weight));
        s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi16(a0, b0), weight));
        s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi16(a1, b1), weight));
        s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi16(a1, b1), weight));
    }
    const __m256i round = _mm256_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const auto rounded = [&](__m256i sum) {
        return _mm256_sra_epi32(_mm256_add_epi32(sum, round), count);
    };
    // The unpacks and packs keep to 128-bit lanes: values come back in order
    // but for the lanes of the bytes.
    const __m256i first = _mm256_packs_epi32(rounded(s0), rounded(s1));
    const __m256i second = _mm256_packs_epi32(rounded(s2), rounded(s3));
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0));
}

void down_avx2(const int16_t *const *rows, const int32_t *weights, int pairs, int bits, int values,
               int channels, uint8_t *out)
{
    const int shift = value_shift + bits;
    const __m256i alpha_order = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3,
                                                 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    for (int i = 0; i < values; i += 32) {
        __m256i bytes = down_thirty_two(rows, weights, pairs, shift, i);
        if (channels == 4)
            bytes = _mm256_min_epu8(bytes, _mm256_shuffle_epi8(bytes, alpha_order));
        if (i + 32 <= values) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), bytes);
        } else {
            uint8_t last[32];
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(last), bytes);
            std::memcpy(out + i, last, static_cast<size_t>(values - i));
        }
    }
}

}  // namespace

const FixedPasses *avx2_fixed_passes_if_built()
{
    static const FixedPasses passes {widen_avx2, interleave_avx2, across_avx2, down_avx2};
    return &passes;
}

#else

const FixedPasses *avx2_fixed_passes_if_built()
{
    return nullptr;
}

#endif

}  // namespace ImgsPress
