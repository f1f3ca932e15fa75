#include "batch/codec/png_unfilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ZELKORA_PNG_UNFILTER_SSE2 1
#include <emmintrin.h>
#endif

namespace ImgsPress {

namespace {

enum Filter { None, Sub, Up, Average, Paeth };

uchar paeth_predictor(int left, int above, int above_left)
{
    const int distance_left = std::abs(above - above_left);
    const int distance_above = std::abs(left - above_left);
    const int distance_above_left = std::abs(left + above - 2 * above_left);
    if (distance_left <= distance_above && distance_left <= distance_above_left)
        return uchar(left);
    return uchar(distance_above <= distance_above_left ? above : above_left);
}

void add_above(uchar *row, const uchar *previous, size_t from, size_t bytes)
{
    for (size_t i = from; i < bytes; ++i)
        row[i] = uchar(row[i] + previous[i]);
}

#if defined(ZELKORA_PNG_UNFILTER_SSE2)

// One pixel of 3 or 4 bytes, in the low bytes of a register or as 16-bit
// lanes. Three bytes are put together in a general register: a copy
// through memory would wait on the stores of the bytes before it.
template <int PixelBytes>
__m128i load_pixel(const uchar *at)
{
    quint32 value = 0;
    if constexpr (PixelBytes == 4)
        std::memcpy(&value, at, 4);
    else
        value = quint32(at[0]) | quint32(at[1]) << 8 | quint32(at[2]) << 16;
    return _mm_cvtsi32_si128(int(value));
}

template <int PixelBytes>
void store_pixel(uchar *at, __m128i pixel)
{
    const quint32 value = quint32(_mm_cvtsi128_si32(pixel));
    if constexpr (PixelBytes == 4) {
        std::memcpy(at, &value, 4);
    } else {
        at[0] = uchar(value);
        at[1] = uchar(value >> 8);
        at[2] = uchar(value >> 16);
    }
}

template <int PixelBytes>
__m128i load_lanes(const uchar *at)
{
    return _mm_unpacklo_epi8(load_pixel<PixelBytes>(at), _mm_setzero_si128());
}

template <int PixelBytes>
void store_lanes(uchar *at, __m128i lanes)
{
    store_pixel<PixelBytes>(at, _mm_packus_epi16(lanes, lanes));
}

__m128i absolute(__m128i lanes)
{
    return _mm_max_epi16(lanes, _mm_sub_epi16(_mm_setzero_si128(), lanes));
}

__m128i select(__m128i mask, __m128i if_set, __m128i otherwise)
{
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, otherwise));
}

// The four pixels in the low bytes of a register, and no byte after them:
// a store over the next step's bytes would hold up their load.
template <int PixelBytes>
void store_four_pixels(uchar *at, __m128i pixels)
{
    if constexpr (PixelBytes == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at), pixels);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(at), pixels);
        const int last = _mm_cvtsi128_si32(_mm_srli_si128(pixels, 8));
        std::memcpy(at + 8, &last, 4);
    }
}

// Each pixel adds the one left of it, four pixels a step: a running sum
// over the register in two shifted adds, the last pixel carried on.
template <int PixelBytes>
size_t sub_in_steps(uchar *row, size_t bytes)
{
    __m128i carried = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= bytes; i += 4 * PixelBytes) {
        __m128i sums = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i)), carried);
        sums = _mm_add_epi8(sums, _mm_slli_si128(sums, PixelBytes));
        sums = _mm_add_epi8(sums, _mm_slli_si128(sums, 2 * PixelBytes));
        store_four_pixels<PixelBytes>(row + i, sums);
        carried = _mm_srli_si128(_mm_slli_si128(sums, 16 - 4 * PixelBytes), 16 - PixelBytes);
    }
    return i;
}

template <int PixelBytes>
void unfilter_sub(uchar *row, size_t bytes)
{
    size_t i = sub_in_steps<PixelBytes>(row, bytes);
    if (i == 0)
        i = PixelBytes;
    for (; i < bytes; ++i)
        row[i] = uchar(row[i] + row[i - PixelBytes]);
}

void unfilter_up(uchar *row, const uchar *previous, size_t bytes)
{
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i *>(previous + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), _mm_add_epi8(stored, above));
    }
    add_above(row, previous, i, bytes);
}

// The filters whose every pixel waits for the one on its left, one pixel a
// call given the pixel above, so that two rows can go side by side; each
// call gives back the pixel it made.
template <int PixelBytes>
struct AverageStep {
    __m128i left = _mm_setzero_si128();

    __m128i operator()(uchar *at, __m128i above)
    {
        const __m128i mean = _mm_srli_epi16(_mm_add_epi16(left, above), 1);
        left = _mm_and_si128(_mm_add_epi16(load_lanes<PixelBytes>(at), mean), _mm_set1_epi16(0xFF));
        store_lanes<PixelBytes>(at, left);
        return left;
    }
};

// The predictor is the neighbour nearest to left + above - above left,
// left first, then above: each lane's distances in 16 bits. The stored
// byte is added to each neighbour before the choice, so that only the
// comparisons wait for the pixel on the left.
template <int PixelBytes>
struct PaethStep {
    __m128i left = _mm_setzero_si128();
    __m128i above_left = _mm_setzero_si128();

    __m128i operator()(uchar *at, __m128i above)
    {
        const __m128i low_byte = _mm_set1_epi16(0xFF);
        const __m128i stored = load_lanes<PixelBytes>(at);
        const __m128i vertical = _mm_sub_epi16(above, above_left);
        const __m128i horizontal = _mm_sub_epi16(left, above_left);
        const __m128i distance_left = absolute(vertical);
        const __m128i distance_above = absolute(horizontal);
        const __m128i distance_above_left = absolute(_mm_add_epi16(vertical, horizontal));
        const __m128i nearest =
            _mm_min_epi16(_mm_min_epi16(distance_left, distance_above), distance_above_left);
        const __m128i from_left = _mm_and_si128(_mm_add_epi16(stored, left), low_byte);
        const __m128i from_above = _mm_and_si128(_mm_add_epi16(stored, above), low_byte);
        const __m128i from_above_left = _mm_and_si128(_mm_add_epi16(stored, above_left), low_byte);
        const __m128i from_above_or_above_left =
            select(_mm_cmpeq_epi16(distance_above, nearest), from_above, from_above_left);
        left = select(_mm_cmpeq_epi16(distance_left, nearest), from_left, from_above_or_above_left);
        store_lanes<PixelBytes>(at, left);
        above_left = above;
        return left;
    }
};

template <typename Step, int PixelBytes>
void unfilter_by_steps(uchar *row, const uchar *previous, size_t bytes)
{
    Step step;
    for (size_t i = 0; i < bytes; i += PixelBytes)
        step(row + i, load_lanes<PixelBytes>(previous + i));
}

// The second row a pixel behind the first, whose pixels above and above
// left are then made, passed on in a register: the two chains of
// dependent pixels overlap.
template <typename FirstStep, typename NextStep, int PixelBytes>
void unfilter_side_by_side(uchar *row, uchar *next_row, const uchar *previous, size_t bytes)
{
    FirstStep first;
    NextStep next;
    __m128i made = first(row, load_lanes<PixelBytes>(previous));
    for (size_t i = PixelBytes; i < bytes; i += PixelBytes) {
        const __m128i above_next = made;
        made = first(row + i, load_lanes<PixelBytes>(previous + i));
        next(next_row + i - PixelBytes, above_next);
    }
    next(next_row + bytes - PixelBytes, made);
}

template <int PixelBytes>
void unfilter_vector(int filter, uchar *row, const uchar *previous, size_t bytes)
{
    switch (filter) {
    case Sub:
        unfilter_sub<PixelBytes>(row, bytes);
        break;
    case Up:
        unfilter_up(row, previous, bytes);
        break;
    case Average:
        unfilter_by_steps<AverageStep<PixelBytes>, PixelBytes>(row, previous, bytes);
        break;
    case Paeth:
        unfilter_by_steps<PaethStep<PixelBytes>, PixelBytes>(row, previous, bytes);
        break;
    default:
        break;
    }
}

// True when both rows wait pixel by pixel, so that they gain side by side.
bool side_by_side(int filter, int next_filter)
{
    return (filter == Average || filter == Paeth) && (next_filter == Average || next_filter == Paeth);
}

template <int PixelBytes>
void unfilter_pair_vector(int filter, int next_filter, uchar *row, uchar *next_row, const uchar *previous,
                          size_t bytes)
{
    using Mean = AverageStep<PixelBytes>;
    using Nearest = PaethStep<PixelBytes>;
    if (filter == Average && next_filter == Average)
        unfilter_side_by_side<Mean, Mean, PixelBytes>(row, next_row, previous, bytes);
    else if (filter == Average)
        unfilter_side_by_side<Mean, Nearest, PixelBytes>(row, next_row, previous, bytes);
    else if (next_filter == Average)
        unfilter_side_by_side<Nearest, Mean, PixelBytes>(row, next_row, previous, bytes);
    else
        unfilter_side_by_side<Nearest, Nearest, PixelBytes>(row, next_row, previous, bytes);
}

#endif

}  // namespace

void unfilter_png_row_plain(int filter, uchar *row, const uchar *previous, size_t bytes, int pixel_bytes)
{
    const size_t first = std::min(bytes, size_t(pixel_bytes));
    switch (filter) {
    case Sub:
        for (size_t i = first; i < bytes; ++i)
            row[i] = uchar(row[i] + row[i - first]);
        break;
    case Up:
        add_above(row, previous, 0, bytes);
        break;
    case Average:
        for (size_t i = 0; i < first; ++i)
            row[i] = uchar(row[i] + (previous[i] >> 1));
        for (size_t i = first; i < bytes; ++i)
            row[i] = uchar(row[i] + ((row[i - first] + previous[i]) >> 1));
        break;
    case Paeth:
        add_above(row, previous, 0, first);
        for (size_t i = first; i < bytes; ++i)
            row[i] = uchar(row[i] + paeth_predictor(row[i - first], previous[i], previous[i - first]));
        break;
    default:
        break;
    }
}

void unfilter_png_row(int filter, uchar *row, const uchar *previous, size_t bytes, int pixel_bytes)
{
#if defined(ZELKORA_PNG_UNFILTER_SSE2)
    if (pixel_bytes == 3) {
        unfilter_vector<3>(filter, row, previous, bytes);
        return;
    }
    if (pixel_bytes == 4) {
        unfilter_vector<4>(filter, row, previous, bytes);
        return;
    }
#endif
    unfilter_png_row_plain(filter, row, previous, bytes, pixel_bytes);
}

void unfilter_png_rows(int filter, int next_filter, uchar *row, uchar *next_row, const uchar *previous,
                       size_t bytes, int pixel_bytes)
{
#if defined(ZELKORA_PNG_UNFILTER_SSE2)
    if (bytes > 0 && side_by_side(filter, next_filter)) {
        if (pixel_bytes == 3) {
            unfilter_pair_vector<3>(filter, next_filter, row, next_row, previous, bytes);
            return;
        }
        if (pixel_bytes == 4) {
            unfilter_pair_vector<4>(filter, next_filter, row, next_row, previous, bytes);
            return;
        }
    }
#endif
    unfilter_png_row(filter, row, previous, bytes, pixel_bytes);
    unfilter_png_row(next_filter, next_row, row, bytes, pixel_bytes);
}

}  // namespace ImgsPress
