#pragma once

#include "batch/resample/row_stream.h"

#include <QSize>
#include <memory>

class QIODevice;

namespace ImgsPress {

// A non-interlaced PNG read row by row through libpng, so that it need not
// be held whole: palette, low bit depths and transparency expanded, 16 bits
// scaled to 8; grey stays grey. Rows come as Grayscale8, RGB888 or RGBA8888
// (straight alpha), with the colour profile.
class PngRowReader {
public:
    // Reads the header from device, which must stay open while this lives.
    // Throws BatchError when it is no readable PNG.
    PngRowReader(const QString &path, QIODevice *device);
    ~PngRowReader();
    PngRowReader(const PngRowReader &) = delete;
    PngRowReader &operator=(const PngRowReader &) = delete;

    QSize size() const;

    // Interlaced files are not streamed (their rows come in seven passes).
    bool streamable() const;

    // The rows, one at a time; next_row throws BatchError on damage.
    RowStream stream();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// True when the data starts with the PNG signature.
bool has_png_signature(const QByteArray &data);

}  // namespace ImgsPress
