#pragma once

#include "batch/resample/resample_passes.h"
#include "batch/resample/row_stream.h"

#include <QImage>
#include <QSize>
#include <memory>

namespace ImgsPress {

struct Kernel;
class RowMaker;

// The resampling of a stream handed on row by row, top to bottom, each row
// made when it is asked for, on the calling thread, from the few filtered
// rows the vertical pass needs: the very rows resample_stream makes. The
// stream is read as the rows need it, and to its end with the last row.
class ResampledRows {
public:
    // target is not empty.
    ResampledRows(const RowStream &stream, const QSize &target, const ResamplePasses &passes);
    ~ResampledRows();
    ResampledRows(const ResampledRows &) = delete;
    ResampledRows &operator=(const ResampledRows &) = delete;

    // Grayscale8, RGB888 or RGBA8888_Premultiplied, as the stream has grey, colour or alpha.
    QImage::Format format() const;

    // Writes the next row, target width times 1, 3 or 4 bytes, to out.
    void next_row_into(uchar *out);

private:
    RowStream stream_;
    QSize size_;
    std::shared_ptr<const Kernel> across_;
    std::shared_ptr<const Kernel> down_;
    std::unique_ptr<RowMaker> maker_;
    int rows_made_ = 0;
};

// Resamples a stream in one pass on the calling thread with the given
// inner loops, holding only the few filtered rows the vertical pass needs.
// Reads the stream to its end. The result is Grayscale8, RGB888 or
// RGBA8888_Premultiplied, as the stream's format has grey, colour or alpha.
QImage resample_stream(const RowStream &stream, int width, int height, const ResamplePasses &passes);

// The heap resample_stream takes beside its result for a source of the
// given size and channels (1, 3 or 4): its buffers and the two kernels.
double resampling_bytes(const QSize &source, const QSize &target, int channels);

}  // namespace ImgsPress
