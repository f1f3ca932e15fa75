#pragma once

#include "batch/resample/resample_passes.h"
#include "batch/resample/row_stream.h"

#include <QImage>

namespace ImgsPress {

// Resamples a stream in one pass on the calling thread with the given
// inner loops, holding only the few filtered rows the vertical pass needs.
// Reads the stream to its end. The result is Grayscale8, RGB888 or
// RGBA8888_Premultiplied, as the stream's format has grey, colour or alpha.
QImage resample_stream(const RowStream &stream, int width, int height, const ResamplePasses &passes);

// The heap resample_stream takes beside its result for a source of the
// given size and channels (1, 3 or 4): its buffers and the two kernels.
double resampling_bytes(const QSize &source, const QSize &target, int channels);

}  // namespace ImgsPress
