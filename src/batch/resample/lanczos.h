#pragma once

#include "batch/resample/row_stream.h"

#include <QImage>

namespace ImgsPress {

// Converts a source of any format into the layout the resampler works in:
// Grayscale8 for grey without alpha, RGBA8888_Premultiplied with alpha,
// RGB888 otherwise.
QImage to_resampler_format(const QImage &source);

// True for the formats the resampler reads without a conversion first:
// Grayscale8, RGB888, RGB32, ARGB32 and RGBA8888 (premultiplied or not).
bool resampler_reads_directly(QImage::Format format);

// The rows of a picture in a format the resampler reads directly, top to
// bottom; valid while picture lives.
RowStream picture_rows(const QImage &picture);

// Resamples with a three-lobe Lanczos filter, separable, widened by the
// scale factor when shrinking, taps outside the picture dropped and the
// rest normalised, alpha premultiplied. Streams the source's rows on the
// calling thread. The result is in the source's resampler layout, with the
// source's colour space.
QImage lanczos_resize(const QImage &source, int width, int height);

// The same resampling over a stream, holding only the few rows the filter
// needs instead of the whole picture.
QImage lanczos_resize_stream(const RowStream &stream, int width, int height);

// The rows lanczos_resize_stream makes, handed on one at a time as they
// are made, so that the result is never whole; the stream is read as they
// need it, to its end with the last. The format is the result's.
RowStream lanczos_resized_rows(const RowStream &stream, int width, int height);

}  // namespace ImgsPress
