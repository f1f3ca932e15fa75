#pragma once

#include <QtGlobal>
#include <cstddef>

namespace ImgsPress {

// The five filter types a PNG row may be stored with.
constexpr int png_filter_count = 5;

// Undoes the filter of one stored row of `bytes` bytes in place: `row`
// holds the filtered bytes after the filter type byte, `previous` the row
// above, already unfiltered (zeros above the first row). A pixel takes
// pixel_bytes, 1 to 8; bytes is a whole number of pixels. filter is below
// png_filter_count. SSE2 for 3 and 4 bytes a pixel where the processor
// has it, plain code otherwise.
void unfilter_png_row(int filter, uchar *row, const uchar *previous, size_t bytes, int pixel_bytes);

// The same for a row and the next one below it, which is faster than two
// calls where each pixel of both waits for the one on its left (Average
// and Paeth): the rows go side by side.
void unfilter_png_rows(int filter, int next_filter, uchar *row, uchar *next_row, const uchar *previous,
                       size_t bytes, int pixel_bytes);

// The same as unfilter_png_row in plain code for every pixel size, the
// reference the vector code is tested against.
void unfilter_png_row_plain(int filter, uchar *row, const uchar *previous, size_t bytes, int pixel_bytes);

}  // namespace ImgsPress
