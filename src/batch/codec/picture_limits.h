#pragma once

#include <QSize>
#include <QString>

namespace ImgsPress {

// Limits on what one file may cost, checked from its header before any
// pixel memory is taken. Each refusal throws BatchError naming the file,
// the size asked for and the limit.

// Most pixels of a source: a 200 MP camera panorama still goes through.
constexpr long long max_source_pixels = 256LL * 1024 * 1024;
// Most pixels of a result: a 1 x N source cannot ask for 780 x 780·N.
// 32 Mi pixels (128 MiB as RGBA) leave 1000-wide results 33 554 rows.
constexpr long long max_output_pixels = 32LL * 1024 * 1024;
// Most bytes that a decode of the whole picture may hold at once (JPEG
// coefficients of a multi-scan file, an interlaced PNG, other formats).
// With a result at the output limit, one file stays below 512 MiB.
constexpr long long max_whole_decode_bytes = 256LL * 1024 * 1024;
// Most scans of a progressive JPEG; real files have about ten.
constexpr int max_jpeg_scans = 100;
// Most DCT blocks that all scans of a progressive JPEG together may take
// in: each scan costs time over every block it covers, however little
// data it has. Ten scans over the largest picture the budget allows stay
// well inside.
constexpr long long max_jpeg_scan_blocks = 32LL * 1024 * 1024;

// The height of a picture brought to width, keeping its aspect ratio:
// height * width / source width, the fraction dropped.
long long resized_height(long long source_width, long long source_height, long long width);
// The size a source brought to width takes; refuses one whose height
// would be under a pixel or beyond int.
QSize resized_size(const QString &path, const QSize &source, int width);

// Refuses a source without pixels or with more than max_source_pixels.
void check_source_size(const QString &path, const QSize &size);
// Refuses a result of more than max_output_pixels.
void check_output_size(const QString &path, const QSize &source, const QSize &target);
// Refuses a whole-picture decode of more than max_whole_decode_bytes.
void check_whole_decode(const QString &path, const QSize &size, long long bytes);

}  // namespace ImgsPress
