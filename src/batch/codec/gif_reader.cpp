#include "batch/codec/gif_reader.h"

#include "batch/batch_error.h"
#include "batch/codec/gif_canvas.h"
#include "batch/codec/picture_limits.h"
#include "batch/resample/lanczos.h"

#include <QIODevice>
#include <QImageReader>
#include <QVector>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace ImgsPress {

namespace {

constexpr qint64 frame_offset_bytes = 4;  // a frame descriptor's left and top, after its separator
constexpr char trailer = 0x3B;

// Bytes as Qt's reader is to see them: pieces held here and ranges of the
// file, one after another.
class SplicedDevice : public QIODevice {
public:
    struct Piece {
        QByteArray held;
        qint64 file_at = 0;
        qint64 length = 0;  // of the file's range; a held piece has its own
    };

    SplicedDevice(QIODevice *file, const QVector<Piece> &pieces) : file_(file), pieces_(pieces)
    {
        for (Piece &piece : pieces_)
            if (!piece.held.isEmpty())
                piece.length = piece.held.size();
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }

    qint64 size() const override
    {
        qint64 total = 0;
        for (const Piece &piece : pieces_)
            total += piece.length;
        return total;
    }

    bool seek(qint64 pos) override
    {
        if (pos < 0 || pos > size() || !QIODevice::seek(pos))
            return false;
        at_ = pos;
        return true;
    }

protected:
    qint64 readData(char *data, qint64 most) override
    {
        qint64 done = 0;
        qint64 start = 0;
        for (const Piece &piece : pieces_) {
            const qint64 into = at_ - start;
            start += piece.length;
            if (done == most || into >= piece.length)
                continue;
            const qint64 count = std::min(most - done, piece.length - into);
            if (!piece.held.isEmpty()) {
                std::memcpy(data + done, piece.held.constData() + into, size_t(count));
            } else if (!file_->seek(piece.file_at + into) || file_->read(data + done, count) != count) {
                return done > 0 ? done : -1;
            }
            done += count;
            at_ += count;
        }
        return done;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice *file_;
    QVector<Piece> pieces_;
    qint64 at_ = 0;
};

// The canvas and the first frame on it as browsers show them: the screen
// and the frame where it is declared, or, when the screen is smaller in
// either direction, a canvas of the frame's own size with the frame at
// its origin.
struct Placement {
    QSize canvas;
    QRect frame;
};

Placement placed(const GifLayout &layout)
{
    const QRect &frame = layout.first_frame;
    if (frame.width() > layout.screen.width() || frame.height() > layout.screen.height())
        return {frame.size(), QRect(QPoint(0, 0), frame.size())};
    return {layout.screen, frame};
}

}  // namespace

struct GifReader::State {
    QString path;
    QIODevice *device = nullptr;
    GifLayout layout;
    QSize size;  // the canvas
    QRect frame;  // the first frame on it
    QImage decoded;  // the frame, while the canvas streams
    std::vector<uchar> empty_row;
    std::vector<uchar> frame_row;
    int rows_read = 0;

    // The file up to its first frame's image data, the screen the frame's
    // size and the frame at the origin, then the trailer.
    QVector<SplicedDevice::Piece> frame_alone() const
    {
        device->seek(0);
        QByteArray header = device->read(GifLayout::header_bytes);
        const qint64 offset_at = layout.first_frame_at + 1;
        device->seek(offset_at);
        QByteArray descriptor = device->read(2 * frame_offset_bytes);
        if (header.size() != GifLayout::header_bytes || descriptor.size() != 2 * frame_offset_bytes)
            throw CannotRead(path, QStringLiteral("the file could not be read"));
        header.replace(6, 4, descriptor.mid(4, 4));  // the frame's width and height
        descriptor.replace(0, int(frame_offset_bytes), QByteArray(int(frame_offset_bytes), '\0'));
        const qint64 rest_at = offset_at + descriptor.size();
        return {{header},
                {{}, GifLayout::header_bytes, offset_at - GifLayout::header_bytes},
                {descriptor},
                {{}, rest_at, layout.first_frame_end - rest_at},
                {QByteArray(1, trailer)}};
    }

    QImage decode_frame() const
    {
        SplicedDevice spliced(device, frame_alone());
        QImageReader reader(&spliced, "gif");
        reader.setAutoDetectImageFormat(false);
        QImage image;
        if (!reader.read(&image))
            throw CannotRead(path, QStringLiteral("not a picture or damaged (%1)").arg(reader.errorString()));
        return image;
    }

    // The frame as Qt decoded it is the whole canvas.
    bool frame_is_canvas(const QImage &image) const
    {
        return frame == QRect(QPoint(0, 0), size) && image.size() == size;
    }

    // The part of the frame's rows that lies on the canvas.
    QRect visible_frame(const QImage &image) const
    {
        return QRect(frame.topLeft(), image.size()).intersected(QRect(QPoint(0, 0), size));
    }

    void copy_frame_row(const QImage &image, const QRect &visible, int y, uchar *row) const
    {
        const uchar *from = image.constScanLine(y - frame.y()) + 4 * (visible.x() - frame.x());
        std::memcpy(row + 4 * visible.x(), from, size_t(4) * size_t(visible.width()));
    }
};

GifReader::GifReader(const QString &path, QIODevice *device) : state_(new State)
{
    State &s = *state_;
    s.path = path;
    s.device = device;
    s.layout = gif_layout(device);
    check_source_size(path, s.layout.canvas);
    check_whole_decode(path, s.layout.canvas, header_largest_whole_buffer(facts()));
    if (s.layout.first_frame_at == 0)
        throw CannotRead(path, QStringLiteral("not a picture or damaged"));
    const Placement placement = placed(s.layout);
    s.size = placement.canvas;
    s.frame = placement.frame;
    check_source_size(path, s.size);
}

GifReader::~GifReader() = default;

HeaderFacts GifReader::facts() const
{
    const State &s = *state_;
    HeaderFacts facts;
    facts.decoder = Decoder::Qt;
    facts.stored = s.size;
    facts.canvas = s.layout.canvas;
    facts.gif_frame = s.frame;
    return facts;
}

QImage GifReader::decode()
{
    State &s = *state_;
    QImage frame = s.decode_frame();
    if (s.frame_is_canvas(frame))
        return frame;
    frame.convertTo(QImage::Format_ARGB32);
    QImage canvas(s.size, QImage::Format_ARGB32);
    if (canvas.isNull() || frame.isNull())
        throw std::bad_alloc();
    canvas.fill(Qt::transparent);
    const QRect visible = s.visible_frame(frame);
    for (int y = visible.top(); y <= visible.bottom(); ++y)
        s.copy_frame_row(frame, visible, y, canvas.scanLine(y));
    return canvas;
}

RowStream GifReader::stream()
{
    State &s = *state_;
    s.decoded = s.decode_frame();
    if (s.frame_is_canvas(s.decoded) && resampler_reads_directly(s.decoded.format()))
        return RowStream {s.size, s.decoded.format(), QColorSpace(), [&s] {
                              return s.decoded.constScanLine(s.rows_read++);
                          }};
    s.decoded.convertTo(QImage::Format_ARGB32);
    if (s.decoded.isNull())
        throw std::bad_alloc();
    const size_t row_bytes = size_t(4) * size_t(s.size.width());
    s.empty_row.assign(row_bytes, 0);
    s.frame_row.assign(row_bytes, 0);
    return RowStream {s.size, QImage::Format_ARGB32, QColorSpace(), [&s] {
                          const int y = s.rows_read++;
                          const QRect visible = s.visible_frame(s.decoded);
                          if (y < visible.top() || y > visible.bottom())
                              return static_cast<const uchar *>(s.empty_row.data());
                          s.copy_frame_row(s.decoded, visible, y, s.frame_row.data());
                          return static_cast<const uchar *>(s.frame_row.data());
                      }};
}

}  // namespace ImgsPress
