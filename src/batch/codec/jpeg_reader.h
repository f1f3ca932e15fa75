#pragma once

#include "batch/codec/picture_decoder.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <memory>

class QIODevice;

namespace ImgsPress {

// A JPEG read through libjpeg-turbo straight from its file: the header
// once, then one decode, optionally scaled down by the decoder by 2, 4 or
// 8. Pixels are Grayscale8 or RGB888 with the embedded ICC profile; CMYK
// and YCCK come out as sRGB without one, converted through their profile
// when they carry one. Only the APPn segments used are kept (JpegMarkers).
// Sizes are refused from the header when they pass the picture limits, and
// a progressive file when its coefficients or its scans do; the limits of
// a decode at a scale are PictureSource's.
//
// Damage by kind: junk between markers and a broken ICC profile are
// passed over (the profile dropped); damage inside the image data is
// decoded as far as it goes and reported by damage(); a file that ends
// before its picture does is an error.
class JpegReader : public PictureDecoder {
public:
    // Reads the header from device, which must stay open while this lives.
    // Throws BatchError when the header cannot be read or a limit refuses it.
    JpegReader(const QString &path, QIODevice *device);
    ~JpegReader() override;
    JpegReader(const JpegReader &) = delete;
    JpegReader &operator=(const JpegReader &) = delete;

    // Size as stored, at full scale.
    QSize stored_size() const;

    // The first Exif segment's TIFF data and the density of the JFIF
    // header, or else of the Exif.
    PictureMetadata metadata() const override;

    // What the header says about the memory of a decode: 1 or 3 bytes a
    // decoded pixel, the Exif orientation (1..8), every DCT coefficient of
    // a file of several scans (none for a single scan), the segments kept.
    HeaderFacts facts() const override;

    // Decodes the whole picture at full scale, turned upright. Throws BatchError.
    QImage decode() override;

    // The stored rows at 1/denominator, one at a time; next_row throws
    // BatchError when the file ends early. Valid while this reader lives.
    RowStream stream(int denominator);

    // The stored rows at the smallest 1/2, 1/4 or 1/8 scale that still
    // leaves the resampler to shrink them by at least 2 in both directions.
    RowStream rows_for(const QSize &stored_target) override;

    // The decoder's message for damage in the image data, once decoded;
    // empty for an intact picture.
    QString damage() const override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// True when the data starts with the JPEG start marker FF D8, as the
// content check's MIME database has it.
bool has_jpeg_signature(const QByteArray &data);

}  // namespace ImgsPress
