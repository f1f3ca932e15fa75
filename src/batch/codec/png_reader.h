#pragma once

#include "batch/codec/picture_decoder.h"

#include <QImage>
#include <QSize>
#include <memory>

class QIODevice;

namespace ImgsPress {

// How a PNG's image data is decoded.
enum class PngDecoding {
    // Inflated at once where the picture allows it (see PngRowReader),
    // else streamed through libpng.
    Fastest,
    // Always streamed through libpng and zlib.
    LibpngOnly,
};

// A PNG read through libpng: palette, low bit depths and transparency
// expanded, 16 bits scaled to 8; grey stays grey. Rows come as
// Grayscale8, RGB888 or RGBA8888 (straight alpha), with the colour
// profile. Plain files stream row by row; interlaced ones, whose rows come
// in seven passes, are decoded whole (PictureSource checks them against the
// whole-decode limit first).
//
// A plain 8-bit RGB or RGBA picture without tRNS from a file that can be
// read again is decoded faster where its buffers fit: the image data read
// whole (each chunk's CRC checked), inflated at once by libdeflate and
// unfiltered with vector code as the rows are taken. Should anything in
// that go wrong, the file is read again through libpng, which refuses it
// or decodes it as it always does. The pixels and the metadata are the
// same either way. Neither checks the image data's Adler-32.
class PngRowReader : public PictureDecoder {
public:
    // Reads the header from device, which must stay open while this lives.
    // Throws BatchError when it is no readable PNG or a limit refuses it.
    PngRowReader(const QString &path, QIODevice *device, PngDecoding decoding = PngDecoding::Fastest);
    ~PngRowReader() override;
    PngRowReader(const PngRowReader &) = delete;
    PngRowReader &operator=(const PngRowReader &) = delete;

    // Size as stored.
    QSize size() const;
    // What the header says about the memory of a decode: 1 to 4 bytes a
    // decoded pixel, whether the rows come in seven passes, so that the
    // picture is decoded whole, what inflating at once holds, and the Exif
    // orientation (1..8) of an eXIf chunk before the image data; one after
    // it turns nothing, as browsers have it.
    HeaderFacts facts() const override;

    // True while the image data is to be inflated at once; false once it
    // streams through libpng.
    bool inflates_whole() const;

    // Before the rows: streams the image data through libpng, which holds
    // less than inflating it at once.
    void stream_through_libpng();
    void hold_least() override { stream_through_libpng(); }

    // The eXIf chunk's TIFF data and the density of pHYs, or else of the
    // Exif. An eXIf after the image data counts once the rows are read.
    PictureMetadata metadata() const override;

    // The whole picture, turned upright. Throws BatchError.
    QImage decode() override;

    // The stored rows, one at a time; next_row throws BatchError on damage.
    // Valid while this reader lives.
    RowStream stream();
    RowStream rows_for(const QSize &) override { return stream(); }

private:
    struct State;
    std::unique_ptr<State> state_;
};

// True when the data starts with the PNG signature.
bool has_png_signature(const QByteArray &data);

}  // namespace ImgsPress
