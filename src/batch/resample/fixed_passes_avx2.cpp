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

// A shuffle index with its top bit set yields zero, so this entry in the odd places widens a byte
// to 16 bits while the shuffle moves it.
constexpr char zero_byte = static_cast<char>(0x80);

// The bytes of a layout's pixel: step, and where red, green, blue and alpha lie.
struct Bytes {
    int step;
    int red, green, blue, alpha;
    bool unpremultiplied;
};

// The word layouts have blue in the lowest byte, so red sits at 2 and blue at 0, while Rgb and
// Rgba start with red. Grey also gets step 4 here, which is why widen_fixed_avx2 picks its own
// step for one channel.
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
        // value counts the 16-bit outputs over the whole run, six to a pair: R, R, G, G, B, B. For
        // chunk 1 and e 0, value is 8, so pair 1, channel 1 and pixel 0 of the chunk, which is the
        // green of the run's pixel 2.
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
    // The 256-bit byte shuffle works within 128-bit lanes, so each lane gets its own sixteen
    // source bytes and its own order.
    const __m256i first_two = _mm256_setr_m128i(colour_chunk_order(bytes, 0), colour_chunk_order(bytes, 1));
    const __m128i third = colour_chunk_order(bytes, 2);
    // The last chunk reads sixteen bytes from pixel 4.
    for (; (x + 4) * bytes.step + 16 <= width * bytes.step; x += 8, words += 12) {
        // The loop's bound keeps the last load inside the row: three-byte pixels need width 10 for
        // a first step, since 4 * 3 + 16 = 28 bytes exceeds the 27 of width 9. The caller does the
        // pixels left.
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
    // Positions of the 16-bit values within a lane of two widened pixels, the second pixel four
    // values after the first. With red at 2 the first pair takes values 2 and 6, which become
    // bytes 4, 5 and 12, 13 below.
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
    // Repeats bytes 12 to 15, the alpha pair of a lane, over the four channels, so that both
    // pixels are multiplied by their own alpha.
    const __m256i alpha_order = _mm256_set1_epi32(0x0F0E0D0C);
    const __m256i factor = _mm256_set1_epi16(premultiply_factor);
    for (; x + 4 <= width; x += 4, words += 8) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * x));
        const __m256i pairs = _mm256_shuffle_epi8(_mm256_cvtepu8_epi16(pixels), to_pairs);
        __m256i values = _mm256_slli_epi16(pairs, value_shift);
        if (bytes.unpremultiplied) {
            const __m256i alpha = _mm256_shuffle_epi8(pairs, alpha_order);
            // The low half holds the whole product, as 255 * 255 = 65025 fits 16 unsigned bits;
            // taking the high half of the second product is the plain pass's shift by 16.
            const __m256i colour = _mm256_mulhi_epu16(_mm256_mullo_epi16(pairs, alpha), factor);
            // Mask 0xC0 picks 16-bit values 6 and 7 in both lanes, so alpha comes from the shifted
            // values and only colour from the product.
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

void widen_fixed_avx2(const uint8_t *row, RowLayout layout, int width, uint32_t *words)
{
    const int channels = channels_of(layout);
    const Bytes bytes = bytes_of(layout);
    // The helpers advance x through the reference but get words by value, so below words still
    // points to the row's start. They advance x by 16, 8 or 4, which keeps it even and the pairs
    // whole.
    int x = 0;
    if (channels == 1)
        widen_grey(row, width, words, x);
    else if (channels == 3)
        widen_colour(row, bytes, width, words, x);
    else
        widen_alpha(row, bytes, width, words, x);
    const int step = channels == 1 ? 1 : bytes.step;
    // The plain pass does the pixels left and pads an odd last one with zero. For grey of width
    // 21, x is 16: five pixels go to words + 8 and make three words.
    scalar_fixed_passes().widen(row + static_cast<size_t>(x) * step, layout, width - x,
                                words + static_cast<size_t>(x / 2) * channels);
}

void interleave_avx2(const uint32_t *const *rows, int words, uint32_t *block)
{
    int w = 0;
    for (; w + 8 <= words; w += 8) {
        // Eight words of eight rows form a square that is transposed, so that block holds word w
        // of rows 0 to 7 side by side. The indices below need batch_rows to be 8.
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
            // 0x20 joins the low lanes, giving word i of the eight rows; 0x31 joins the high
            // lanes, giving word i + 4.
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
// channel) to the rows from at on: four 16-bit values each for colour, the
// fourth of three overwritten by the next position; one for grey.
template <int Channels>
void store_position(const __m256i *sums, int16_t *at, size_t row_stride)
{
    if (Channels == 1) {
        // Packing keeps to lanes, so rows 0 to 3 end up at the start of the low lane and rows 4 to
        // 7 at the start of the high one. It also saturates to 16 bits.
        const __m256i packed = _mm256_packs_epi32(sums[0], sums[0]);
        const __m128i low = _mm256_castsi256_si128(packed), high = _mm256_extracti128_si256(packed, 1);
        at[0] = static_cast<int16_t>(_mm_extract_epi16(low, 0));
        at[row_stride] = static_cast<int16_t>(_mm_extract_epi16(low, 1));
        at[2 * row_stride] = static_cast<int16_t>(_mm_extract_epi16(low, 2));
        at[3 * row_stride] = static_cast<int16_t>(_mm_extract_epi16(low, 3));
        at[4 * row_stride] = static_cast<int16_t>(_mm_extract_epi16(high, 0));
        at[5 * row_stride] = static_cast<int16_t>(_mm_extract_epi16(high, 1));
        at[6 * row_stride] = static_cast<int16_t>(_mm_extract_epi16(high, 2));
        at[7 * row_stride] = static_cast<int16_t>(_mm_extract_epi16(high, 3));
        return;
    }
    const __m256i red_green = _mm256_packs_epi32(sums[0], sums[1]);
    // With three channels blue fills the fourth place. The last position then writes one value
    // past the row's width, so row_stride has to leave room for it, or it would land on the start
    // of the next row.
    const __m256i blue_alpha = _mm256_packs_epi32(sums[2], sums[Channels == 4 ? 3 : 2]);
    // In the low lane red_blue is R0 B0 R1 B1 R2 B2 R3 B3 and green_alpha the same for G and A, so
    // the next unpack yields R0 G0 B0 A0 R1 G1 B1 A1.
    const __m256i red_blue = _mm256_unpacklo_epi16(red_green, blue_alpha);
    const __m256i green_alpha = _mm256_unpackhi_epi16(red_green, blue_alpha);
    const __m256i even = _mm256_unpacklo_epi16(red_blue, green_alpha);  // rows 0, 1 | 4, 5
    const __m256i odd = _mm256_unpackhi_epi16(red_blue, green_alpha);  // rows 2, 3 | 6, 7
    const __m128i even_low = _mm256_castsi256_si128(even), odd_low = _mm256_castsi256_si128(odd);
    const __m128i even_high = _mm256_extracti128_si256(even, 1), odd_high = _mm256_extracti128_si256(odd, 1);
    int16_t *const lower = at + 4 * row_stride;
    store_low(at, even_low);
    store_high(at + row_stride, even_low);
    store_low(at + 2 * row_stride, odd_low);
    store_high(at + 3 * row_stride, odd_low);
    store_low(lower, even_high);
    store_high(lower + row_stride, even_high);
    store_low(lower + 2 * row_stride, odd_high);
    store_high(lower + 3 * row_stride, odd_high);
}

// Each weight pair is loaded once and serves the eight rows of every
// channel: one multiply-add per 16 products, two pairs a step.
template <int Channels>
void across_for(const uint32_t *block, const PairTaps &taps, int width, int16_t *out, size_t row_stride)
{
    // Half the divisor, put into the sums at their start, so that the shift rounds to nearest:
    // with bits 3, a sum of 13 gives (13 + 4) >> 3 = 2. Bits must be at least 1.
    const __m256i round = _mm256_set1_epi32(1 << (taps.bits - 1));
    const __m128i shift = _mm_cvtsi32_si128(taps.bits);
    const int pairs = taps.pairs;
    const int32_t *weights = taps.weights;
    for (int x = 0; x < width; ++x, weights += pairs, out += Channels) {
        const __m256i *column = reinterpret_cast<const __m256i *>(
            block + static_cast<size_t>(taps.first_pair[x]) * Channels * batch_rows);
        __m256i sums[4] = {round, round, round, round};
        // The low half of the weight word goes with the first pixel of the pair, the high half
        // with the second; the multiply-add sums the two products for eight rows at once.
        const auto add_pair = [&](const __m256i *at, int32_t pair) {
            const __m256i weight = _mm256_set1_epi32(pair);
            for (int c = 0; c < Channels; ++c)
                sums[c] = _mm256_add_epi32(sums[c], _mm256_madd_epi16(_mm256_loadu_si256(at + c), weight));
        };
        int p = 0;
        for (; p + 2 <= pairs; p += 2, column += 2 * Channels) {
            add_pair(column, weights[p]);
            add_pair(column + Channels, weights[p + 1]);
        }
        if (p < pairs)
            add_pair(column, weights[p]);
        for (int c = 0; c < Channels; ++c)
            sums[c] = _mm256_sra_epi32(sums[c], shift);
        store_position<Channels>(sums, out, row_stride);
    }
}

void across_fixed_avx2(const uint32_t *block, const PairTaps &taps, int width, int channels, int16_t *out,
                       size_t row_stride)
{
    if (channels == 1)
        across_for<1>(block, taps, width, out, row_stride);
    else if (channels == 3)
        across_for<3>(block, taps, width, out, row_stride);
    else
        across_for<4>(block, taps, width, out, row_stride);
}

// 32 * Blocks values of the vertical pass from i on, rounded to bytes: two
// rows side by side make the pairs that one multiply-add weighs; the more
// values a step, the fewer times the weights and rows are fetched.
template <int Blocks>
void down_blocks(const int16_t *const *rows, const int32_t *weights, int pairs, __m256i round, __m128i shift,
                 int i, __m256i *bytes)
{
    __m256i sums[4 * Blocks];
    for (__m256i &sum : sums)
        sum = round;
    for (int p = 0; p < pairs; ++p) {
        const __m256i weight = _mm256_set1_epi32(weights[p]);
        // Pair p weighs rows 2 * p and 2 * p + 1, so rows must hold 2 * pairs readable pointers,
        // whatever the weights are.
        const __m256i *upper = reinterpret_cast<const __m256i *>(rows[2 * p] + i);
        const __m256i *lower = reinterpret_cast<const __m256i *>(rows[2 * p + 1] + i);
        for (int b = 0; b < 2 * Blocks; ++b) {
            const __m256i a = _mm256_loadu_si256(upper + b), c = _mm256_loadu_si256(lower + b);
            sums[2 * b] =
                _mm256_add_epi32(sums[2 * b], _mm256_madd_epi16(_mm256_unpacklo_epi16(a, c), weight));
            sums[2 * b + 1] =
                _mm256_add_epi32(sums[2 * b + 1], _mm256_madd_epi16(_mm256_unpackhi_epi16(a, c), weight));
        }
    }
    // The unpacks and packs keep to 128-bit lanes: values come back in order
    // but for the lanes of the bytes.
    for (int b = 0; b < Blocks; ++b) {
        const __m256i *own = sums + 4 * b;
        const __m256i first =
            _mm256_packs_epi32(_mm256_sra_epi32(own[0], shift), _mm256_sra_epi32(own[1], shift));
        const __m256i second =
            _mm256_packs_epi32(_mm256_sra_epi32(own[2], shift), _mm256_sra_epi32(own[3], shift));
        // After the last pack the 64-bit quarters hold values 0-7, 16-23, 8-15 and 24-31; the
        // permute swaps the middle two. The packs together clamp to 0..255.
        bytes[b] = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0));
    }
}

__m256i under_alpha(__m256i pixels)
{
    const __m256i alpha_order = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3,
                                                 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    return _mm256_min_epu8(pixels, _mm256_shuffle_epi8(pixels, alpha_order));
}

void down_fixed_avx2(const int16_t *const *rows, const int32_t *weights, int pairs, int bits, int values,
                     int channels, uint8_t *out)
{
    // The sums carry both the scale given by widening and that of these weights, so one shift
    // removes the two.
    const int shift = value_shift + bits;
    const __m256i round = _mm256_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const bool alpha = channels == 4;
    int i = 0;
    for (; i + 64 <= values; i += 64) {
        __m256i bytes[2];
        down_blocks<2>(rows, weights, pairs, round, count, i, bytes);
        for (int b = 0; b < 2; ++b)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 32 * b),
                                alpha ? under_alpha(bytes[b]) : bytes[b]);
    }
    // A partial last block still reads 32 values from the rows, which must be readable that far:
    // with 70 values, i = 64 reads up to value 95, while only six bytes are copied to out.
    for (; i < values; i += 32) {
        __m256i bytes;
        down_blocks<1>(rows, weights, pairs, round, count, i, &bytes);
        if (alpha)
            bytes = under_alpha(bytes);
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

// The table is a local static, so the pointer stays valid for the whole program. The result tells
// only that this code was built in; the processor is not checked here.
const FixedPasses *avx2_fixed_passes_if_built()
{
    static const FixedPasses passes {widen_fixed_avx2, interleave_avx2, across_fixed_avx2, down_fixed_avx2};
    return &passes;
}

#else

// Without AVX2 in the build there is no table, so callers have to test for null.
const FixedPasses *avx2_fixed_passes_if_built()
{
    return nullptr;
}

#endif

}  // namespace ImgsPress
