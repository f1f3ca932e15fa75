#pragma once

#include <QSize>
#include <QtGlobal>

namespace ImgsPress {

struct DecoderLoad;

// The memory, in bytes, that preparing one picture for target takes at
// its peak, from what its decoder's header read says: the decoder's whole
// buffers and rows, the resampler's window, the result (a few rows when
// they stream into the encoder, load.rows_streamed) and its encoded
// JPEG when it is held (jpeg_held) rather than written as it is encoded.
// target equal to source means a picture kept at its width, decoded whole.
// Saturates instead of overflowing.
qint64 read_ahead_cost(const DecoderLoad &load, const QSize &source, const QSize &target, bool jpeg_held);

// What a job is granted at its turn beside charged within limit: its
// fastest cost while that leaves room for the jobs behind it that the other
// threads run meanwhile, each at this one's least; else its least.
qint64 granted_cost(qint64 fastest, qint64 least, qint64 charged, qint64 limit, qint64 behind, int threads);

}  // namespace ImgsPress
