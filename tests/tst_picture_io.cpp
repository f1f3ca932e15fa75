/*
 * Runs pictures through the decoders and encoders and holds the results against independent
 * yardsticks: Qt's own readers, a reference resampler, libjpeg's own tables and twin files that
 * differ in one property. Inputs are mostly built in memory, written to a temporary folder of the
 * test's own and opened through PictureSource, whose constructor already refuses some files and
 * whose decode calls refuse or fail on others. The rows therefore tell which step must throw and,
 * for the limits, the exact message. The output tests go through write_into_place and look at the
 * folder afterwards as well as at the file.
 */
#include "batch/batch_error.h"
#include "batch/codec/exif_orientation.h"
#include "batch/codec/gif_canvas.h"
#include "batch/codec/jpeg_reader.h"
#include "batch/codec/jpeg_writer.h"
#include "batch/codec/picture_io.h"
#include "batch/codec/picture_limits.h"
#include "batch/codec/png_reader.h"
#include "batch/codec/png_writer.h"
#include "batch/content_check.h"
#include "batch/resample/lanczos.h"
#include "batch/staged_file.h"
#include "exif_inputs.h"
#include "hostile_inputs.h"
#include "libjpeg_header.h"
#include "reference_lanczos.h"
#include "test_support.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <vector>

namespace {

// What an encoder set to a quality writes: the sampling factors of every
// component ("1x1 1x1 1x1" is 4:4:4) and the luma and chroma tables.
struct EncoderSettings {
    // One "HxV" pair per component in component order, joined by blanks, so that one string
    // comparison covers them all.
    QString sampling;
    std::vector<unsigned> luma;
    std::vector<unsigned> chroma;
};

// Copies the 64 divisors out of the library's memory. An unset slot gives an empty vector, so a
// file without a second table compares unequal to one that has it instead of being read through a
// null pointer.
std::vector<unsigned> table_values(const JQUANT_TBL *table)
{
    return table == nullptr ? std::vector<unsigned> {}
                            : std::vector<unsigned>(table->quantval, table->quantval + DCTSIZE2);
}

// Takes the bare arrays because libjpeg's compress and decompress structs both hold them, which
// lets a written file and a fresh encoder go through the same code. Slots 0 and 1 are where
// jpeg_set_quality puts the luma and chroma tables.
EncoderSettings settings_of(const jpeg_component_info *components, int count, JQUANT_TBL *const *tables)
{
    EncoderSettings settings;
    QStringList factors;
    for (int c = 0; c < count; ++c)
        factors << QStringLiteral("%1x%2").arg(components[c].h_samp_factor).arg(components[c].v_samp_factor);
    settings.sampling = factors.join(' ');
    settings.luma = table_values(tables[0]);
    settings.chroma = table_values(tables[1]);
    return settings;
}

EncoderSettings settings_in(const QByteArray &jpeg)
{
    // The arrays passed on belong to this header, so it stays in a local until their values have
    // been copied.
    const LibjpegHeader header(jpeg);
    return settings_of(header.info.comp_info, header.info.num_components, header.info.quant_tbl_ptrs);
}

// libjpeg's own tables for a quality, as its encoder scales them.
EncoderSettings libjpeg_tables(int quality)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The error manager has to be in place before jpeg_create_compress, which can already report
    // errors through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // jpeg_set_defaults chooses the components and their sampling from the input colour space, so
    // that is set first. The quality comes after it, because the defaults install tables of their
    // own and would overwrite it.
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    // TRUE keeps every divisor within 255, the range of a baseline file. The tables are filled in
    // right here, so no compression has to be started and no destination is needed.
    jpeg_set_quality(&info, quality, TRUE);
    // Copied before jpeg_destroy_compress, which frees the tables the struct points to.
    const EncoderSettings settings = settings_of(info.comp_info, info.num_components, info.quant_tbl_ptrs);
    jpeg_destroy_compress(&info);
    return settings;
}

// A file that fails the way a C++ library fails: after `good` bytes, every
// read or write throws. Reads give at most `piece` bytes, so that a decoder
// that takes what comes asks again and again.
class ThrowingDevice : public QIODevice {
public:
    ThrowingDevice(const QByteArray &data, qint64 good, qint64 piece)
            : data_(data), good_(good), piece_(piece)
    {
        // Unbuffered, so that a codec's request reaches readData as it is; QIODevice's own
        // read-ahead would shift the point of the throw and hide the piece size. Opened both ways
        // so that one class serves readers and writers.
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

    // The full length, although reads stop earlier: a reader that asks for the size sees nothing
    // unusual before the throw.
    qint64 size() const override { return data_.size(); }

protected:
    qint64 readData(char *data, qint64 most) override
    {
        // The smallest of what is asked, what a piece allows and what is left; at the end of the
        // data this is 0. The place to read from is done_ and not QIODevice's position, so a seek
        // does not change what comes next.
        const qint64 count = std::min({most, piece_, qint64(data_.size()) - done_});
        // Throws before anything is copied, so a request that crosses the mark delivers none of
        // its bytes. It also moves done_ on, which is why the copy below starts at done_ - count.
        pass(count);
        std::memcpy(data, data_.constData() + done_ - count, size_t(std::max<qint64>(count, 0)));
        return count;
    }
    // The bytes written are dropped and only counted; what matters is the moment at which the mark
    // is crossed.
    qint64 writeData(const char *, qint64 count) override
    {
        pass(count);
        return count;
    }

private:
    QByteArray data_;
    qint64 good_;
    qint64 piece_;
    qint64 done_ = 0;

    // Counts for reads and writes alike. With good_ at 100 and pieces of 64, the first read passes
    // at 64 and the second throws, as 128 is past 100. Reaching the mark exactly still passes. A
    // negative count leaves done_ where it is.
    void pass(qint64 count)
    {
        if (done_ + count > good_)
            throw std::bad_alloc();
        done_ += std::max<qint64>(count, 0);
    }
};

// Reads every row of the stream.
void read_all(const ImgsPress::RowStream &stream)
{
    // The rows themselves are not looked at; they are pulled because a device that fails three
    // quarters into the file is only reached while rows are being asked for.
    for (int y = 0; y < stream.size.height(); ++y)
        stream.next_row();
}

// Written as the batch writes a JPEG into the output folder.
void save_jpeg(const QImage &image, const QString &path, std::optional<int> quality = std::nullopt)
{
    // A quality left out arrives as an empty optional, which is the case of no quality setting and
    // not a number of its own.
    ImgsPress::write_into_place(path,
                                [&](QIODevice *file) { ImgsPress::write_jpeg(image, quality, {}, file); });
}

}  // namespace

class PictureIoTest : public QObject {
    Q_OBJECT

private slots:
    // Where a reduced scale is expected, the reduced picture is still more than twice as large as
    // the target. 6000 wide at half is 3000, 3.8 times 780; a quarter would give 1500, only 1.9
    // times, so the row stays at 2. 12000 at a quarter is 3000 again. An eighth is the strongest
    // reduction expected, even where the picture is 120 times too large.
    void decoder_scale_data()
    {
        QTest::addColumn<QSize>("full");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<int>("denominator");
        QTest::newRow("12 MP to 780: half") << QSize(4000, 3000) << QSize(780, 585) << 2;
        QTest::newRow("24 MP to 780: half") << QSize(6000, 4000) << QSize(780, 520) << 2;
        QTest::newRow("100 MP to 780: quarter") << QSize(12000, 8400) << QSize(780, 546) << 4;
        QTest::newRow("huge to 100: eighth") << QSize(12000, 8400) << QSize(100, 70) << 8;
        QTest::newRow("shrink below 2: full") << QSize(1500, 1000) << QSize(780, 520) << 1;
        QTest::newRow("tall and thin: height decides") << QSize(4000, 300) << QSize(780, 58) << 2;
        QTest::newRow("enlarge: full") << QSize(400, 300) << QSize(780, 585) << 1;
    }

    void decoder_scale()
    {
        QFETCH(QSize, full);
        QFETCH(QSize, target);
        QFETCH(int, denominator);
        QCOMPARE(ImgsPress::jpeg_scale_denominator(full, target), denominator);
    }

    // Widths chosen close to the switch, where the reduced picture has the least to spare. For a
    // target 780 wide, 3200 halves to 1600, about 2.05 times the target, and 6400 reaches the same
    // 1600 at a quarter.
    void scaled_decode_stays_close_to_a_full_resolution_resize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("half scale") << QSize(3200, 1600);
        QTest::newRow("quarter scale") << QSize(6400, 2400);
    }

    void scaled_decode_stays_close_to_a_full_resolution_resize()
    {
        QFETCH(QSize, size);
        QTemporaryDir dir;
        const QString path = dir.path() + "/big.jpg";
        write_picture(textured_picture(size.width(), size.height()), path, "jpeg", 95);
        const QSize target = ImgsPress::resized_size(path, size, 780);
        const QImage ours = ImgsPress::PictureSource(path).decode_resized(target);
        QCOMPARE(ours.size(), target);
        // The reference starts from this project's own full decode, so the JPEG loss is the same
        // on both sides and the difference comes from the reduced scale and the resampling alone.
        const QImage full = ImgsPress::PictureSource(path).decode_full();
        const double db = psnr(reference_lanczos(full, target.width(), target.height()), ours);
        // For 8-bit samples, 40 dB is a root mean square error of 255 / 100, about 2.55 levels.
        QVERIFY2(db >= 40.0, qPrintable(QString::number(db)));
    }

    // Every limit just met and just passed, each kind read from its header
    // only: a picture that passes them all fails on its missing rows instead
    // (libjpeg's own memory cap included).
    void limits_hold_at_their_edges_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("step");  // "open", "whole" (kept at its width) or "resize" to target
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QString>("failure");  // {p} stands for the file; empty: opened

        const QImage grey = textured_picture(16, 16, QImage::Format_Grayscale8);
        // Encodes a tiny picture, patches the size its header declares and drops the rest. The
        // test itself never has to hold a picture of the size at issue, and any refusal must come
        // from the header alone.
        const auto jpeg = [&](int width, int height, bool progressive = false) {
            return Hostile::header_only(Hostile::with_declared_size(
                Hostile::encode_jpeg(grey, {progressive, false, 0, 0}), width, height));
        };
        const auto colour_jpeg = [&](int width, int height) {
            return Hostile::header_only(Hostile::with_declared_size(
                Hostile::encode_jpeg(textured_picture(16, 16), {true, false, 0, 0}), width, height));
        };
        // The row data is 49 zero bytes, a filter byte and 16 RGB pixels, less than the first row
        // of the sizes below. A decode that gets past the limits therefore runs out of data at
        // once.
        const auto png = [](int width, int height, int colour_type, bool interlaced) {
            return Hostile::png_from_rows(width, height, colour_type, interlaced,
                                          QByteArray(1 + 3 * 16, '\0'));
        };
        // The numbered places are filled in per row; {p} waits for the test, since the temporary
        // folder is not known here.
        const QString too_many = "cannot read {p}: %1 pixels are more than the 268435456 allowed";
        const QString result = "cannot resize {p}: %1 pixels would become %2, more than the 33554432 allowed";
        const QString whole =
            "cannot read {p}: decoding its %1 pixels needs %2 MiB, more than the 256 MiB allowed";
        const QSize none;
        // Within every limit, a decode fails only for want of rows.
        const QString no_jpeg_rows = "cannot read {p}: not a picture or damaged (Premature end of JPEG file)";
        const QString no_png_rows = "cannot read {p}: not a picture or damaged (Not enough image data)";

        QTest::newRow("JPEG at the source limit") << jpeg(16384, 16384) << "open" << none << "";
        // 16384 × 16384 is 268435456 pixels, exactly the number allowed, so the limit itself still
        // passes.
        QTest::newRow("JPEG a row past it")
            << jpeg(16384, 16385) << "open" << none << too_many.arg("16384 × 16385");
        // 1000 × 33554 is 33554000 pixels, under 33554432, and one more row makes 33555000. The
        // source is small, so that only the size of the result can be what is refused.
        QTest::newRow("JPEG result at the output limit")
            << jpeg(100, 3355) << "resize" << QSize(1000, 33554) << no_jpeg_rows;
        QTest::newRow("JPEG result a row past it")
            << jpeg(100, 3355) << "resize" << QSize(1000, 33555) << result.arg("100 × 3355", "1000 × 33555");
        // The edge fits 8 bytes a pixel: 33554000 pixels come to 268432000 bytes, just under 256
        // MiB, and 33555000 to 268440000, just over. The message rounds up, hence 257.
        QTest::newRow("JPEG kept whole at the limit") << jpeg(1000, 33554) << "whole" << none << no_jpeg_rows;
        QTest::newRow("JPEG kept whole a row past it")
            << jpeg(1000, 33555) << "whole" << none << whole.arg("1000 × 33555", "257");
        // A progressive file keeps all its coefficients in memory, 2 bytes each: 8192 × 16384 × 2
        // is exactly 256 MiB. One more row opens a whole block row of 8 lines. The colour row
        // further down pads 3000 to 3008 and has 1.5 samples a pixel: 3008 × 29744 × 1.5 × 2 is
        // 268409856 bytes.
        QTest::newRow("progressive coefficients at the limit")
            << jpeg(8192, 16384, true) << "open" << none << "";
        QTest::newRow("progressive coefficients a block row past it")
            << jpeg(8192, 16385, true) << "open" << none << whole.arg("8192 × 16385", "257");
        QTest::newRow("progressive within, resized")
            << jpeg(8192, 16384, true) << "resize" << QSize(780, 1560) << no_jpeg_rows;
        // 25 KiB short of the limit in coefficients, with libjpeg's rows at full scale beside them.
        QTest::newRow("progressive colour within, at full scale")
            << colour_jpeg(3000, 29744) << "resize" << QSize(1000, 9914) << no_jpeg_rows;

        QTest::newRow("PNG at the source limit") << png(16384, 16384, 0, false) << "open" << none << "";
        QTest::newRow("PNG a row past it")
            << png(16384, 16385, 0, false) << "open" << none << too_many.arg("16384 × 16385");
        // Colour type 2 is RGB. The edge is the same as for the JPEG kept whole, so the limit does
        // not depend on the file format here.
        QTest::newRow("PNG kept whole at the limit")
            << png(1000, 33554, 2, false) << "whole" << none << no_png_rows;
        QTest::newRow("PNG kept whole a row past it")
            << png(1000, 33555, 2, false) << "whole" << none << whole.arg("1000 × 33555", "257");
        // Rows of 4095 grey pixels take 4096 bytes each.
        QTest::newRow("interlaced PNG at the limit")
            << png(4095, 65536, 0, true) << "resize" << QSize(780, 12482) << no_png_rows;
        // The passes of an interlaced file each cover the whole picture, so its rows cannot be
        // streamed from top to bottom and count against the memory limit even when the result is
        // small. 4096 bytes × 65537 rows is 4096 more than 256 MiB.
        QTest::newRow("interlaced PNG a row past it")
            << png(4095, 65537, 0, true) << "resize" << QSize(780, 12483) << whole.arg("4095 × 65537", "257");
        // With its filter byte, a row of 4096 RGBA pixels takes 16385 bytes; 16385 such rows are
        // 268468225 bytes.
        QTest::newRow("interlaced RGBA PNG a row past it")
            << png(4096, 16385, 6, true) << "resize" << QSize(780, 3120) << whole.arg("4096 × 16385", "257");

        // 4096 × 8192 pixels at 8 bytes each are exactly 256 MiB. In the frame rows the screen is
        // only 16 × 16, and a later frame stretches the canvas to the same size: 4080 + 16 is 4096
        // and 8176 + 16 is 8192. Frames that are never shown count too.
        QTest::newRow("GIF canvas at the limit")
            << Hostile::gif_with_frames(4096, 8192, {{0, 0, 1, 1}}) << "open" << none << "";
        QTest::newRow("GIF canvas a row past it") << Hostile::gif_with_frames(4096, 8193, {{0, 0, 1, 1}})
                                                  << "open" << none << whole.arg("4096 × 8193", "257");
        QTest::newRow("GIF frame reaching the limit")
            << Hostile::gif_with_frames(16, 16, {{0, 0, 16, 16}, {4080, 8176, 16, 16}}) << "open" << none
            << "";
        QTest::newRow("GIF frame a row past it")
            << Hostile::gif_with_frames(16, 16, {{0, 0, 16, 16}, {4080, 8177, 16, 16}}) << "open" << none
            << whole.arg("4096 × 8193", "257");
    }

    void limits_hold_at_their_edges()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, step);
        QFETCH(QSize, target);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        const QString path = dir.path() + "/p.jpg";
        // The name ends in .jpg for PNG and GIF bytes as well, so these rows also need the content
        // to decide the format.
        write_bytes(path, bytes);
        QString message;
        try {
            // For "open" rows this is the whole test: a failure expected there has to come from
            // the constructor. For the others, opening must succeed in the sense that the expected
            // message is that of the decode.
            ImgsPress::PictureSource source(path);
            if (step == "whole")
                source.decode_full();
            else if (step == "resize")
                source.decode_resized(target);
        } catch (const ImgsPress::BatchError &error) {
            message = error.message();
        }
        // No exception leaves the message empty, which is what a row without a failure expects.
        // Any other type of exception is not caught above and fails the test.
        QCOMPARE(message, failure.replace("{p}", path));
    }

    // An exception thrown by the device in a libjpeg or libpng callback ends
    // the decode or the encode through the library's own error, and comes
    // out of the call as it was thrown, unwinding no C frame.
    void device_exceptions_come_out_of_the_codecs_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<double>("good");  // the share of the file read or written before the throw
        for (const char *codec :
             {"jpeg reader", "png reader", "png reader through libpng", "jpeg writer", "png writer"}) {
            // The share is taken of the finished file: for 40000 bytes the throw comes with the
            // request that passes byte 40, or byte 30000 in the second row.
            QTest::addRow("%s, in the header", codec) << QString(codec) << 0.001;
            QTest::addRow("%s, in the rows", codec) << QString(codec) << 0.75;
        }
    }

    void device_exceptions_come_out_of_the_codecs()
    {
        QFETCH(QString, codec);
        QFETCH(double, good);
        const QImage picture = textured_picture(400, 300).convertToFormat(QImage::Format_RGB888);
        // For the readers this is the input. For the writers it only tells how many bytes to
        // expect, so that the throw falls at a comparable place in what they write.
        const QByteArray file =
            codec.startsWith("jpeg") ? Hostile::encode_jpeg(picture) : Hostile::encode_png(picture);
        // libjpeg takes what a read gives, libpng asks for exact lengths.
        ThrowingDevice device(file, qint64(file.size() * good), codec == "jpeg reader" ? 64 : file.size());
        const auto run = [&] {
            if (codec == "jpeg reader") {
                ImgsPress::JpegReader reader("x.jpg", &device);
                read_all(reader.stream(1));
            } else if (codec.startsWith("png reader")) {
                ImgsPress::PngRowReader reader("x.png", &device,
                                               codec == "png reader" ? ImgsPress::PngDecoding::Fastest
                                                                     : ImgsPress::PngDecoding::LibpngOnly);
                // Makes sure the row exercises the path it is named after. On a mismatch QCOMPARE
                // only leaves the lambda; the exception is then missing and the check below fails
                // as well.
                QCOMPARE(reader.inflates_whole(), codec == "png reader");
                read_all(reader.stream());
            } else if (codec == "jpeg writer") {
                ImgsPress::write_jpeg(picture, 90, {}, &device);
            } else {
                ImgsPress::write_png_to(picture, &device);
            }
        };
        // The type matters: a BatchError here would mean that running out of memory had been
        // reported as a damaged picture.
        QVERIFY_EXCEPTION_THROWN(run(), std::bad_alloc);
    }

    void streamed_png_matches_the_whole_picture_path_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("rgba") << int(QImage::Format_ARGB32);
        QTest::newRow("rgb") << int(QImage::Format_RGB32);
        QTest::newRow("grey") << int(QImage::Format_Grayscale8);
        QTest::newRow("16-bit rgba") << int(QImage::Format_RGBA64);
    }

    void streamed_png_matches_the_whole_picture_path()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        QImage picture = textured_picture(300, 200, QImage::Format_ARGB32);
        // Every third cell of a 30 × 20 grid turns black with an alpha that climbs by 3 a pixel
        // and wraps at 256, from 0 at x = 0 to 87 at x = 29. Resampling across such cells goes
        // wrong visibly if colour is not weighted by alpha.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                if ((x / 30 + y / 20) % 3 == 0)
                    picture.setPixel(x, y, qRgba(0, 0, 0, (x * 3) % 256));
        picture = picture.convertToFormat(QImage::Format(format));
        write_picture(picture, dir.path() + "/p.png");
        const QImage streamed =
            ImgsPress::PictureSource(dir.path() + "/p.png").decode_resized(QSize(150, 100));
        // The yardstick is Qt's reading of the same file, resized in one piece, so the decoder and
        // the row-by-row resampling are both under test.
        const QImage whole = ImgsPress::lanczos_resize(QImage(dir.path() + "/p.png"), 150, 100);
        QCOMPARE(streamed.format(), whole.format());
        // 45 dB allows a root mean square error of about 1.4 of 255 levels.
        QVERIFY(psnr(streamed, whole) > 45.0);
    }

    void turned_picture_matches_its_twin_turned_upright_data()
    {
        // Orientation 1 is left out because it means upright. Values 5 to 8 swap width and height,
        // and the interlaced rows take two of these.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("turned");
        for (int orientation = 2; orientation <= 8; ++orientation)
            for (const char *kind : {"jpeg", "png"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(kind).arg(orientation)))
                    << QString(kind) << orientation << true;
        QTest::newRow("interlaced png 5") << "interlaced png" << 5 << true;
        QTest::newRow("interlaced png 6") << "interlaced png" << 6 << true;
        // Browsers go by an eXIf only before the image data.
        QTest::newRow("png 6, eXIf after the image data") << "png after" << 6 << false;
    }

    // Resampled as stored and then turned equals turned and then resampled;
    // decoded whole, turned exactly.
    void turned_picture_matches_its_twin_turned_upright()
    {
        QFETCH(QString, kind);
        QFETCH(int, orientation);
        QFETCH(bool, turned);
        QTemporaryDir dir;
        // Not square, so that a turn left out or made twice shows in the size already.
        const QImage picture = textured_picture(240, 160);
        // Tag 0x0112 is the EXIF orientation, stored as one value of type 3, a 16-bit number.
        const QByteArray exif = Hostile::exif_with_entries(false, {{0x0112, 3, 1, quint32(orientation)}});
        const QString twin_path = dir.path() + "/twin";
        const QString path = dir.path() + "/turned";
        if (kind == "jpeg") {
            const QByteArray twin = Hostile::encode_jpeg(picture, {}, 95);
            write_bytes(twin_path, twin);
            // 0xE1 marks an APP1 segment, where JPEG files carry EXIF. The compressed data is the
            // twin's own, so both files decode to the same pixels before turning.
            write_bytes(path, Hostile::with_segment_after_start(twin, 0xE1, exif));
        } else {
            const QByteArray twin = Hostile::encode_png(picture, kind == "interlaced png");
            write_bytes(twin_path, twin);
            // An eXIf chunk starts directly with the TIFF header, so the 6 bytes of "Exif" and two
            // zeros that a JPEG segment puts in front are cut off.
            write_bytes(path, Hostile::with_png_chunk(twin, "eXIf", exif.mid(6), kind == "png after"));
        }
        const QImage stored = ImgsPress::PictureSource(twin_path).decode_full();
        // The twin carries no orientation, so it decodes as stored and is turned here. When the
        // tag has to be ignored, the stored picture itself is expected.
        const QImage upright = turned ? ImgsPress::apply_orientation(stored, orientation) : stored;
        const QSize target = ImgsPress::resized_size(QString(), upright.size(), 100);
        const QImage expected = ImgsPress::lanczos_resize(upright, target.width(), target.height());

        QCOMPARE(ImgsPress::PictureSource(path).decode_full(), upright);
        ImgsPress::PictureSource source(path);
        // The size must be the upright one before anything is decoded, because callers work out
        // the target from it.
        QCOMPARE(source.size(), upright.size());
        const QImage ours = source.decode_resized(target);
        QCOMPARE(ours.size(), target);
        QCOMPARE(ours.format(), expected.format());
        int worst = 0;
        // Compares 3 bytes a pixel; the formats were checked to be equal just above. One level of
        // difference is allowed because turning first changes which stored axis is resampled as
        // the horizontal one, and with it the rounding.
        for (int y = 0; y < target.height(); ++y)
            for (int i = 0; i < target.width() * 3; ++i)
                worst = std::max(worst, std::abs(ours.constScanLine(y)[i] - expected.constScanLine(y)[i]));
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
    }

    void interlaced_png_reads_as_qt_reads_it()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/i.png";
        // Neither 67 nor 45 is a multiple of 8, so the interlace passes have rows of differing
        // length: the first takes 9 pixels of a row, the second, starting at column 4, only 8.
        write_bytes(path, Hostile::interlaced_png(textured_picture(67, 45, QImage::Format_ARGB32)));
        const QImage ours = ImgsPress::PictureSource(path).decode_full();
        QCOMPARE(ours.size(), QSize(67, 45));
        QCOMPARE(ours.convertToFormat(QImage::Format_ARGB32),
                 QImage(path).convertToFormat(QImage::Format_ARGB32));
    }

    void cmyk_jpeg_reads_as_rgb()
    {
        QTemporaryDir dir;
        // Four bytes a pixel in the order C, M, Y, K, all starting at 0, no ink. Full magenta and
        // yellow without cyan or black make red, so inverted or swapped channels would give a
        // clearly different colour.
        std::vector<uchar> red(32 * 16 * 4);
        for (size_t at = 0; at < red.size(); at += 4) {
            red[at + 1] = 255;  // magenta and yellow ink
            red[at + 2] = 255;
        }
        write_bytes(dir.path() + "/cmyk.jpg",
                    Hostile::encode_cmyk_jpeg(red, 32, 16, Hostile::CmykStorage::AdobeCmyk));
        ImgsPress::PictureSource source(dir.path() + "/cmyk.jpg");
        const QImage image = source.decode_full();
        QCOMPARE(image.size(), QSize(32, 16));
        const QColor pixel = image.pixelColor(10, 5);
        // The margin of 15 levels leaves room for the loss of JPEG.
        QVERIFY2(pixel.red() > 240 && pixel.green() < 15 && pixel.blue() < 15, qPrintable(pixel.name()));
    }

    void grey_jpeg_reads_as_grey()
    {
        QTemporaryDir dir;
        write_picture(textured_picture(64, 32, QImage::Format_Grayscale8), dir.path() + "/grey.jpg", "jpeg");
        ImgsPress::PictureSource source(dir.path() + "/grey.jpg");
        // A single-component file keeps its one channel instead of being widened to RGB.
        QCOMPARE(source.decode_full().format(), QImage::Format_Grayscale8);
    }

    void unreadable_files_throw_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The first row matches no picture format at all; the other two are recognised by their
        // first bytes and then end, so they have to fail inside the decoder chosen.
        QTest::newRow("text") << QByteArray("hello");
        QTest::newRow("jpeg signature only") << QByteArray("\xff\xd8\xff\xe0", 4);
        QTest::newRow("png signature only") << QByteArray("\x89PNG\r\n\x1a\n", 8);
    }

    void unreadable_files_throw()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        write_bytes(dir.path() + "/x.png", content);
        // The expression covers both opening and decoding, so it is left open which of the two
        // throws.
        QVERIFY_EXCEPTION_THROWN(ImgsPress::PictureSource(dir.path() + "/x.png").decode_full(),
                                 ImgsPress::BatchError);
    }

    // What the walk passes over may have taken the place of a file since:
    // every reader refuses it at once instead of waiting on it.
    void only_regular_files_are_read_data()
    {
        // An entry name=kind makes a file of that kind and name->target a link. The empty list
        // stands for the folder, which the test creates itself.
        QTest::addColumn<QStringList>("entries");  // x.jpg, laid out by Hostile::lay_out
        QTest::addColumn<QString>("reader");
        std::vector<std::pair<const char *, QStringList>> entries {{"folder", {}}};
#if defined(Q_OS_UNIX)
        entries.emplace_back("FIFO", QStringList {"x.jpg=fifo"});
        entries.emplace_back("link to a FIFO", QStringList {"{elsewhere}/F=fifo", "x.jpg->{elsewhere}/F"});
        entries.emplace_back("link to a device", QStringList {"x.jpg->/dev/null"});
        entries.emplace_back("link to a folder", QStringList {"x.jpg->{elsewhere}"});
#endif
        for (const auto &entry : entries)
            for (const char *reader : {"content check", "decoder"})
                QTest::addRow("%s, %s", entry.first, reader) << entry.second << QString(reader);
    }

    void only_regular_files_are_read()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, reader);
        QTemporaryDir dir;
        const QString elsewhere = dir.path() + "/elsewhere";
        QVERIFY(QDir().mkdir(elsewhere));
        // The same form of the path is used for reading and in the expected message.
        const QString path = native(dir.path() + "/x.jpg");
        if (entries.isEmpty())
            QVERIFY(QDir().mkdir(path));
        Hostile::lay_out(dir.path(), elsewhere, entries);

        QString refusal;
        const auto read = [&] {
            try {
                if (reader == "content check")
                    ImgsPress::is_imgs(path);
                else
                    ImgsPress::PictureSource source(path);
            } catch (const ImgsPress::BatchError &error) {
                refusal = error.message();
            }
        };
        // Opening a FIFO for reading waits until someone writes to it, so a reader that does not
        // check first would hang the test. The two paths are the places where a row may have put
        // one.
        QVERIFY2(finishes_unblocked(read, {dir.path() + "/x.jpg", elsewhere + "/F"}), "the reader blocked");
        // Also fails when the reader came back without an exception, since the refusal is then
        // still empty.
        QCOMPARE(refusal, "cannot read " + path + ": not a regular file");
    }

    void gif_frame_lies_on_its_screen_data()
    {
        using Hostile::gif_with_frames;
        QTest::addColumn<QByteArray>("gif");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("frame");  // opaque there, transparent elsewhere
        QTest::addColumn<bool>("as_qt_reads_it");  // a frame that fills its screen: as Qt's reader alone
        QTest::addColumn<QByteArray>("alone");  // the frame as a GIF of its own, to compare pixels with
        QTest::newRow("frame fills the screen") << gif_with_frames(16, 16, {{0, 0, 16, 16}}) << QSize(16, 16)
                                                << QRect(0, 0, 16, 16) << true << QByteArray();
        // A screen of 0 × 0 takes the size of the frame.
        QTest::newRow("no screen") << gif_with_frames(0, 0, {{0, 0, 16, 16}}) << QSize(16, 16)
                                   << QRect(0, 0, 16, 16) << true << QByteArray();
        QTest::newRow("small frame on a tall screen")
            << gif_with_frames(50, 6500, {{0, 0, 16, 16}}) << QSize(50, 6500) << QRect(0, 0, 16, 16) << false
            << QByteArray();
        QTest::newRow("frame inside the screen")
            << gif_with_frames(64, 64, {{10, 20, 16, 16}}) << QSize(64, 64) << QRect(10, 20, 16, 16) << false
            << QByteArray();
        // A frame no larger than the screen is clipped: 16 × 16 placed at 8, 8 leaves 8 × 8
        // visible.
        QTest::newRow("frame past the screen's edge")
            << gif_with_frames(16, 16, {{8, 8, 16, 16}}) << QSize(16, 16) << QRect(8, 8, 8, 8) << false
            << QByteArray();
        // A frame wider than the screen replaces it: the picture becomes 32 × 8, even though the
        // screen is 16 high, and the frame's offset of 4, 4 is dropped.
        QTest::newRow("frame larger than the screen")
            << gif_with_frames(16, 16, {{4, 4, 32, 8}}) << QSize(32, 8) << QRect(0, 0, 32, 8) << false
            << QByteArray();
        // The second frame would cover the whole screen, so a single opaque pixel outside the
        // first one would show that it had been drawn.
        QTest::newRow("later frames left out")
            << gif_with_frames(64, 64, {{10, 20, 16, 16}, {0, 0, 64, 64}}) << QSize(64, 64)
            << QRect(10, 20, 16, 16) << false << QByteArray();
        const QImage texture = textured_picture(24, 16);
        QTest::newRow("textured frame inside the screen")
            << Hostile::gif_of(texture, QSize(64, 48), QPoint(10, 20)) << QSize(64, 48)
            << QRect(10, 20, 24, 16) << false << Hostile::gif_of(texture, texture.size(), QPoint());
    }

    // As browsers show a GIF: the first frame composed on the screen, with
    // the screen's proportion; streamed or whole alike.
    void gif_frame_lies_on_its_screen()
    {
        QFETCH(QByteArray, gif);
        QFETCH(QSize, size);
        QFETCH(QRect, frame);
        QFETCH(bool, as_qt_reads_it);
        QFETCH(QByteArray, alone);
        QTemporaryDir dir;
        const QString path = dir.path() + "/a.gif";
        write_bytes(path, gif);
        const QImage whole = ImgsPress::PictureSource(path).decode_full();
        QCOMPARE(whole.size(), size);
        const QImage argb = whole.convertToFormat(QImage::Format_ARGB32);
        // Checks every pixel, so both a shifted frame and a screen filled with a background colour
        // are found.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                QCOMPARE(qAlpha(argb.pixel(x, y)), frame.contains(x, y) ? 255 : 0);
        if (as_qt_reads_it)
            QCOMPARE(whole, QImage(path, "gif"));
        // Alpha alone does not tell whether the pixels inside the frame are in order; the texture
        // does, compared with the same frame stored without a screen around it.
        if (!alone.isEmpty())
            QCOMPARE(argb.copy(frame), QImage::fromData(alone, "gif").convertToFormat(QImage::Format_ARGB32));

        ImgsPress::PictureSource source(path);
        QCOMPARE(source.size(), size);
        const QSize target = size / 2;
        const QImage resized = source.decode_resized(target);
        const QImage expected = ImgsPress::lanczos_resize(whole, target.width(), target.height());
        QCOMPARE(resized.format(), expected.format());
        // Exact equality, not a tolerance: streaming a GIF must not change a single value.
        QCOMPARE(resized, expected);
    }

    // What Qt's GIF reader may allocate and where the first frame lies, read from the block structure.
    void gif_layout_holds_the_screen_and_every_frame_data()
    {
        using Hostile::gif_with_frames;
        QTest::addColumn<QByteArray>("gif");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QRect>("first");
        QTest::newRow("screen larger")
            << gif_with_frames(640, 480, {{0, 0, 16, 16}}) << QSize(640, 480) << QRect(0, 0, 16, 16);
        // The canvas reaches to the far edge of each frame: 100 + 20 and 50 + 30 give 120 × 80.
        QTest::newRow("frame off the screen")
            << gif_with_frames(16, 16, {{100, 50, 20, 30}}) << QSize(120, 80) << QRect(100, 50, 20, 30);
        QTest::newRow("largest frame later") << gif_with_frames(16, 16, {{0, 0, 16, 16}, {0, 0, 4000, 3000}})
                                             << QSize(4000, 3000) << QRect(0, 0, 16, 16);
        // A comma is the byte that starts a frame. The 600 of them in the comment are passed over
        // only if the blocks are skipped by their lengths and not searched for the next separator.
        QTest::newRow("after a long comment")
            << gif_with_frames(16, 16, {{0, 0, 300, 200, false, QByteArray(600, ',')}}) << QSize(300, 200)
            << QRect(0, 0, 300, 200);
        // Width and height are taken separately: 500 comes from the second frame, 16 from the
        // screen. The second frame is found only if the first one's colour table is skipped.
        QTest::newRow("after a local colour table")
            << gif_with_frames(16, 16, {{0, 0, 16, 16, true}, {0, 0, 500, 10}}) << QSize(500, 16)
            << QRect(0, 0, 16, 16);
        const QByteArray one_frame = gif_with_frames(16, 16, {{0, 0, 16, 16}});
        // The trailer is cut off and replaced by an unknown byte. The blocks of another GIF
        // follow, without its first 19 bytes, and its 9000 × 9000 frame must not count.
        QTest::newRow("junk ends the blocks")
            << one_frame.chopped(1) + "x" + gif_with_frames(1, 1, {{0, 0, 9000, 9000}}).mid(19)
            << QSize(16, 16) << QRect(0, 0, 16, 16);
        // A frame whose descriptor is incomplete counts for nothing, whereas one cut later, in its
        // data, as in the next row, still counts in full.
        QTest::newRow("cut in a frame descriptor")
            << gif_with_frames(16, 16, {{0, 0, 16, 16}, {0, 0, 9000, 9000}}).chopped(12) << QSize(16, 16)
            << QRect(0, 0, 16, 16);
        QTest::newRow("cut in the first frame's data")
            << one_frame.chopped(3) << QSize(16, 16) << QRect(0, 0, 16, 16);
        QTest::newRow("no frame") << one_frame.left(19) + ";" << QSize(16, 16) << QRect();
        // The length is given because the bytes contain zeros. The header declares 16 × 16, but
        // the signature is neither GIF87a nor GIF89a, so no size is taken from it.
        QTest::newRow("no gif") << QByteArray("GIF88a\x10\0\x10\0\0\0\0;", 14) << QSize(0, 0) << QRect();
    }

    void gif_layout_holds_the_screen_and_every_frame()
    {
        QFETCH(QByteArray, gif);
        QFETCH(QSize, canvas);
        QFETCH(QRect, first);
        QBuffer buffer(&gif);
        buffer.open(QIODevice::ReadOnly);
        // Starts off the beginning on purpose: the layout must be read from byte 0 wherever the
        // device stands, and the device left at 0 for the reader that comes next.
        buffer.seek(3);
        const ImgsPress::GifLayout layout = ImgsPress::gif_layout(&buffer);
        QCOMPARE(buffer.pos(), qint64(0));
        QCOMPARE(layout.canvas, canvas);
        QCOMPARE(layout.first_frame, first);
        // Without a frame there is no separator to look at, so the checks below would not apply.
        if (first.isNull()) {
            QCOMPARE(layout.first_frame_at, qint64(0));
            return;
        }
        // From the frame's separator past its data's terminator, or to the end of the data.
        QCOMPARE(gif.at(int(layout.first_frame_at)), char(0x2C));
        // The end is exclusive and may equal the size, which is the case when the data is cut
        // within the frame.
        QVERIFY(layout.first_frame_end > layout.first_frame_at && layout.first_frame_end <= gif.size());
        if (layout.first_frame_end < gif.size()) {
            // A frame's data closes with a block of length 0. What follows is another frame, an
            // extension, the trailer or, in the junk row, the x.
            QCOMPARE(gif.at(int(layout.first_frame_end) - 1), '\0');
            QVERIFY(QByteArray(",!;x").contains(gif.at(int(layout.first_frame_end))));
        }
    }

    // clang-format off
    void qt_reads_one_fixed_set_of_formats_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("readable");
        // The refused formats are ones Qt can write and read itself, so a refusal shows that the
        // set is restricted and not that a reader is lacking.
        const QImage picture = textured_picture(40, 30, QImage::Format_ARGB32);
        QTest::newRow("gif") << tiny_gif() << true;
        QTest::newRow("bmp") << encode_picture(picture, "bmp") << true;
        QTest::newRow("ico") << encode_picture(picture, "ico") << true;
        QTest::newRow("ppm") << encode_picture(picture, "ppm") << false;
        QTest::newRow("xpm") << encode_picture(picture, "xpm") << false;
        QTest::newRow("xbm") << encode_picture(picture.convertToFormat(QImage::Format_Mono), "xbm") << false;
    }
    // clang-format on

    void qt_reads_one_fixed_set_of_formats()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        // An encoder that is not available would leave nothing to read, and the refused rows would
        // then pass for the wrong reason.
        QVERIFY(!content.isEmpty());
        QTemporaryDir dir;
        write_bytes(dir.path() + "/x.png", content);  // the name tells nothing
        if (readable) {
            ImgsPress::PictureSource source(dir.path() + "/x.png");
            QVERIFY(!source.decode_full().isNull());
        } else {
            QVERIFY_EXCEPTION_THROWN(ImgsPress::PictureSource(dir.path() + "/x.png"), ImgsPress::BatchError);
        }
    }

    void png_round_trips()
    {
        QTemporaryDir dir;
        QImage image(50, 20, QImage::Format_ARGB32);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 50; ++x)
                image.setPixel(x, y, qRgba(x * 5, y * 12, 200, (x * 17 + y * 3) % 256));
        // PNG stores colour not multiplied by alpha, so writing this picture has to divide it out
        // again. The alpha pattern covers low values, where that division is coarsest.
        QImage premultiplied = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        premultiplied.setColorSpace(QColorSpace::DisplayP3);
        ImgsPress::write_into_place(dir.path() + "/t.png",
                                    [&](QIODevice *file) { ImgsPress::write_png_to(premultiplied, file); });

        // Read back with Qt's reader and not with PictureSource, so that an error shared by this
        // project's writer and reader cannot cancel out.
        QImageReader reader(dir.path() + "/t.png");
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage back = reader.read();
        QCOMPARE(back.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        // Compared in multiplied form: under an alpha of 0 the stored colour carries no meaning
        // and becomes 0 on both sides.
        const QImage expected = premultiplied.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage got = back.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 50; ++x) {
                const QRgb a = expected.pixel(x, y), b = got.pixel(x, y);
                // Colour may move by one level through dividing and multiplying again; alpha is
                // passed through and has to match exactly.
                QVERIFY(std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qBlue(a) - qBlue(b)) <= 1
                        && qAlpha(a) == qAlpha(b));
            }
    }

    void quality_sets_the_tables_with_full_chroma_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("libjpeg_quality");
        QTest::newRow("100") << 100 << 100;
        // 0 stands for an empty optional in this table; the file must then carry the tables of
        // quality 90.
        QTest::newRow("without a quality setting") << 0 << 90;
    }

    void quality_sets_the_tables_with_full_chroma()
    {
        QFETCH(int, quality);
        QFETCH(int, libjpeg_quality);
        QTemporaryDir dir;
        const QString path = dir.path() + "/out.jpg";
        save_jpeg(textured_picture(64, 48), path, quality > 0 ? std::optional<int>(quality) : std::nullopt);
        const EncoderSettings written = settings_in(read_bytes(path));
        const EncoderSettings expected = libjpeg_tables(libjpeg_quality);
        // Written out here and not taken from the expected settings, because libjpeg's defaults
        // halve the chroma of a colour picture.
        QCOMPARE(written.sampling, QStringLiteral("1x1 1x1 1x1"));
        QVERIFY(written.luma == expected.luma);
        QVERIFY(written.chroma == expected.chroma);
    }

    // An output name held by a link: the link is replaced, nothing is
    // written where it leads.
    void saving_replaces_a_link_data()
    {
        QTest::addColumn<QStringList>("link");  // out.jpg, laid out by Hostile::lay_out
        QTest::newRow("dangling") << QStringList {"out.jpg->{elsewhere}/F"};
        // The target comes first in the list, then the link to it; the test tells the two rows
        // apart by the number of entries.
        QTest::newRow("to a file") << QStringList {"{elsewhere}/F=png", "out.jpg->{elsewhere}/F"};
    }

    void saving_replaces_a_link()
    {
#if !defined(Q_OS_UNIX)
        QSKIP("symbolic links need rights of their own on Windows");
#else
        QFETCH(QStringList, link);
        QTemporaryDir dir;
        const QString elsewhere = dir.path() + "/elsewhere";
        QVERIFY(QDir().mkdir(elsewhere));
        Hostile::lay_out(dir.path(), elsewhere, link);
        // Taken before saving, so that in the dangling row a file created through the link shows
        // up as a new name.
        const QStringList elsewhere_before = names_in(elsewhere);
        save_jpeg(textured_picture(64, 48), dir.path() + "/out.jpg");
        // Has to be asked of the name itself, since reading the picture would follow a link and
        // succeed either way.
        QVERIFY(!QFileInfo(dir.path() + "/out.jpg").isSymLink());
        QCOMPARE(picture_size(dir.path() + "/out.jpg"), QSize(64, 48));
        QCOMPARE(names_in(elsewhere), elsewhere_before);
        // Only this row has a file behind the link, and its bytes must be untouched.
        if (link.size() == 2)
            QCOMPARE(read_bytes(elsewhere + "/F"), Hostile::bytes_of_kind("png"));
#endif
    }

    void saving_never_leaves_a_partial_file()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/out.jpg";
        write_bytes(path, "earlier output");
        // A null picture cannot be written: the earlier file stays whole.
        QVERIFY_EXCEPTION_THROWN(save_jpeg(QImage(), path), ImgsPress::BatchError);
        QCOMPARE(read_bytes(path), QByteArray("earlier output"));
        // The folder holds nothing else, so whatever was staged for the failed write has been
        // removed too.
        QCOMPARE(names_in(dir.path()), QStringList {"out.jpg"});
    }
};

// Runs without a GUI application; QImage and its readers do not need one.
QTEST_GUILESS_MAIN(PictureIoTest)
#include "tst_picture_io.moc"
