/*
 * Checks that the fast PNG decode gives the same rows, picture, metadata and failures as a decode
 * by libpng alone. Helpers build pictures, filtered rows and zlib streams from fixed random seeds,
 * so a failing case comes back on the next run. The end-to-end tests pass PNG bytes to decoded(),
 * which collects what the reader yields or why it stopped, and compare_decodings() sets the two
 * ways side by side. It also checks which way the rows came, because a silent fall back to libpng
 * would otherwise pass as agreement. The unfilter functions are tested apart, against the plain
 * one-row version.
 */
#include "batch/batch_error.h"
#include "batch/codec/png_reader.h"
#include "batch/codec/png_unfilter.h"
#include "exif_inputs.h"
#include "hostile_inputs.h"
#include "test_support.h"

#include <QBuffer>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QtTest>
#include <png.h>
#include <vector>

namespace {

// Smooth areas, edges and grain, so that every filter and every choice of
// the Paeth predictor is met; with alpha, transparency varies too.
QImage fixture_picture(int width, int height, bool alpha)
{
    // The opaque source is changed pixel by pixel below; the fixed seed makes the same arguments
    // give the same picture.
    QImage picture = textured_picture(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // Grain falls on one in three of the 7 by 5 pixel blocks: x = 0, y = 0 gives 0 and
            // gets it, x = 7, y = 0 gives 1 and stays smooth.
            const int grain = (x / 7 + y / 5) % 3 == 0 ? int(random.bounded(256u)) : 0;
            // The remainder keeps alpha within 0 to 255. Without grain, x = 10 and y = 2 give 370
            // + 22 = 392, so alpha is 136.
            const int transparency = alpha ? (x * 37 + y * 11 + grain) % 256 : 255;
            picture.setPixel(
                x, y, qRgba((qRed(pixel) + grain) % 256, qGreen(pixel), qBlue(pixel) ^ grain, transparency));
        }
    // RGB32 has no alpha to keep, so the opaque picture is encoded as RGB and the other as RGBA.
    return alpha ? picture : picture.convertToFormat(QImage::Format_RGB32);
}

QByteArray big_endian32(quint32 value)
{
    // The cast to char keeps the low eight bits after each shift, highest byte first: 45455 is
    // 0xB18F and becomes 00 00 B1 8F.
    QByteArray bytes;
    for (int shift : {24, 16, 8, 0})
        bytes += char(value >> shift);
    return bytes;
}

// Filtered RGB rows of a small picture: each row's filter in turn, then the pixels.
QByteArray filtered_rows(int width, int height)
{
    // A row takes 1 + 3 * width bytes, its filter byte first. At width 23 that is 70, and 20 rows
    // make 1400; the damage tests reckon their offsets from this.
    QByteArray rows;
    QRandomGenerator random(5);
    for (int y = 0; y < height; ++y) {
        rows += char(y % ImgsPress::png_filter_count);
        // Six bytes of seven stay below 8, which leaves the deflater something to compress; the
        // seventh spans the whole byte range.
        for (int i = 0; i < 3 * width; ++i)
            rows += char(random.bounded(i % 7 == 0 ? 256u : 8u));
    }
    return rows;
}

QByteArray zlib_stream(const QByteArray &raw)
{
    // qCompress puts four bytes of length before the zlib stream, which a PNG must not contain.
    // What is left is two header bytes, the deflate data and four bytes of Adler-32.
    return qCompress(raw, 9).mid(4);  // without Qt's length prefix
}

// A decode of the PNG: its rows, or how far they came and why not further.
struct Decoded {
    // Empty when nothing was thrown. Otherwise the fields below hold what was gathered before the
    // error.
    QString failure;
    // The rows end to end without padding, in the stream's own pixel format.
    QByteArray rows;
    // The picture from decode() on a second reader; it stays null if the row by row reading failed
    // first.
    QImage whole;
    QByteArray exif;
    ImgsPress::PixelDensity density;
    QColorSpace colour_space;
    bool inflated_whole = false;  // the rows came from the image data inflated at once
};

Decoded decoded(const QByteArray &png, ImgsPress::PngDecoding decoding)
{
    // Filled step by step outside the try block, so that an error part of the way keeps the rows
    // already read and the two decodings can be compared up to that point.
    Decoded result;
    QByteArray bytes = png;
    // Each reader has a device of its own over the same bytes, because the first one moves its
    // read position.
    QBuffer streamed(&bytes);
    QBuffer whole(&bytes);
    streamed.open(QIODevice::ReadOnly);
    whole.open(QIODevice::ReadOnly);
    try {
        ImgsPress::PngRowReader reader("p.png", &streamed, decoding);
        const ImgsPress::RowStream stream = reader.stream();
        // Asked after stream(), which may find the image data damaged and turn to libpng; straight
        // after construction the answer can still be true for such a file.
        result.inflated_whole = reader.inflates_whole();
        result.colour_space = stream.color_space;
        // Formats other than 8-bit grey and RGB888 are taken to have four bytes a pixel.
        const int pixel_bytes = stream.format == QImage::Format_Grayscale8 ? 1
            : stream.format == QImage::Format_RGB888                       ? 3
                                                                           : 4;
        // Pixel bytes only: an RGB888 row 61 wide counts 183, though a QImage would pad it to 184.
        const int row_bytes = stream.size.width() * pixel_bytes;
        // Rows come in order from the top, one for each call. The bytes are copied out at once, so
        // the result does not depend on the reader's memory.
        for (int y = 0; y < stream.size.height(); ++y)
            result.rows += QByteArray(reinterpret_cast<const char *>(stream.next_row()), row_bytes);
        // Taken after the last row, since an eXIf chunk may stand behind the image data.
        const ImgsPress::PictureMetadata metadata = reader.metadata();
        result.exif = metadata.exif;
        result.density = metadata.density;
        result.whole = ImgsPress::PngRowReader("p.png", &whole, decoding).decode();
    } catch (const ImgsPress::BatchError &error) {
        // Only BatchError counts as a result to compare; another exception would leave this
        // function and fail the test.
        result.failure = error.message();
    }
    return result;
}

// The fast decode against libpng's own: the same rows, picture and metadata, or the same failure.
void compare_decodings(const QByteArray &png, bool inflated_whole)
{
    // A failed check returns from this function only, so callers ask QTest::currentTestFailed()
    // before they go on.
    const Decoded fast = decoded(png, ImgsPress::PngDecoding::Fastest);
    const Decoded libpng = decoded(png, ImgsPress::PngDecoding::LibpngOnly);
    QCOMPARE(fast.failure, libpng.failure);
    // Rows are compared after a failure too: both ways must have delivered the same number before
    // they stopped.
    QVERIFY(fast.rows == libpng.rows);
    QCOMPARE(fast.whole, libpng.whole);
    // Compared on its own because equality of two QImages does not take in the colour space.
    QCOMPARE(fast.whole.colorSpace(), libpng.whole.colorSpace());
    QCOMPARE(fast.colour_space, libpng.colour_space);
    QCOMPARE(fast.exif, libpng.exif);
    QCOMPARE(fast.density.unit, libpng.density.unit);
    QCOMPARE(fast.density.x, libpng.density.x);
    QCOMPARE(fast.density.y, libpng.density.y);
    // Without this check a fast decode that always fell back to libpng would pass all the
    // comparisons above.
    QCOMPARE(fast.inflated_whole, inflated_whole);
    QVERIFY(!libpng.inflated_whole);
}

}  // namespace

// Qt Test calls each private slot as a test and first looks for a slot of the same name ending in
// _data, whose rows it then runs one by one. QFETCH finds columns by name and type, so both slots
// must change together.
class PngReaderTest : public QObject {
    Q_OBJECT

private slots:
    // clang-format off
    void vector_unfilter_matches_the_plain_one_data()
    {
        // Filter 0 is left out here, as it leaves the row unchanged; the test of two rows includes
        // it.
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("pixel_bytes");
        QTest::addColumn<int>("width");
        // Widths around the four-pixel steps of 16-byte registers, and a screenshot's.
        for (int filter = 1; filter < ImgsPress::png_filter_count; ++filter)
            for (int pixel_bytes : {3, 4})
                for (int width : {1, 4, 5, 6, 7, 8, 9, 13, 1242})
                    QTest::addRow("filter %d, %d bytes, %d wide", filter, pixel_bytes, width)
                        << filter << pixel_bytes << width;
    }
    // clang-format on

    void vector_unfilter_matches_the_plain_one()
    {
        QFETCH(int, filter);
        QFETCH(int, pixel_bytes);
        QFETCH(int, width);
        // Bytes, not pixels, decide how much is left over after whole registers: 13 pixels of 3
        // bytes are 39, two registers of 16 and 7 more.
        const size_t bytes = size_t(width) * size_t(pixel_bytes);
        // Filter and width make the seed, so a failing row can be run alone with the same data.
        QRandomGenerator random(quint32(filter * 1000 + width));
        std::vector<uchar> above(bytes), row(bytes);
        for (size_t i = 0; i < bytes; ++i) {
            above[i] = uchar(random.bounded(256u));
            row[i] = uchar(random.bounded(256u));
        }
        // Unfiltering works in place, so each version gets its own copy of the filtered row.
        std::vector<uchar> plain = row;
        ImgsPress::unfilter_png_row_plain(filter, plain.data(), above.data(), bytes, pixel_bytes);
        // Exactly as large: a read or write past the row shows under the address sanitizer.
        std::vector<uchar> vector = row;
        ImgsPress::unfilter_png_row(filter, vector.data(), above.data(), bytes, pixel_bytes);
        QVERIFY(vector == plain);
    }

    // clang-format off
    void two_rows_unfilter_as_one_after_the_other_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("next_filter");
        QTest::addColumn<int>("pixel_bytes");
        QTest::addColumn<int>("width");
        // Every pair of filters is met, because the second row is rebuilt from the first one's
        // result, whichever filter made that.
        for (int filter = 0; filter < ImgsPress::png_filter_count; ++filter)
            for (int next_filter = 0; next_filter < ImgsPress::png_filter_count; ++next_filter)
                for (int pixel_bytes : {3, 4})
                    for (int width : {1, 2, 1242})
                        QTest::addRow("filters %d and %d, %d bytes, %d wide", filter, next_filter, pixel_bytes, width)
                            << filter << next_filter << pixel_bytes << width;
    }
    // clang-format on

    void two_rows_unfilter_as_one_after_the_other()
    {
        QFETCH(int, filter);
        QFETCH(int, next_filter);
        QFETCH(int, pixel_bytes);
        QFETCH(int, width);
        const size_t bytes = size_t(width) * size_t(pixel_bytes);
        QRandomGenerator random(quint32(filter * 100 + next_filter * 10 + width));
        // The two rows lie next to each other in one buffer, the second starting at offset bytes.
        std::vector<uchar> above(bytes), rows(2 * bytes);
        for (uchar &byte : above)
            byte = uchar(random.bounded(256u));
        for (uchar &byte : rows)
            byte = uchar(random.bounded(256u));
        std::vector<uchar> plain = rows;
        // The order matters: the second call takes the first row as its row above, and that must
        // already hold pixels instead of filtered bytes.
        ImgsPress::unfilter_png_row_plain(filter, plain.data(), above.data(), bytes, pixel_bytes);
        ImgsPress::unfilter_png_row_plain(next_filter, plain.data() + bytes, plain.data(), bytes,
                                          pixel_bytes);
        std::vector<uchar> paired = rows;
        ImgsPress::unfilter_png_rows(filter, next_filter, paired.data(), paired.data() + bytes, above.data(),
                                     bytes, pixel_bytes);
        // One comparison covers both rows, so damage done to the first while working on the second
        // shows as well.
        QVERIFY(paired == plain);
    }

    // clang-format off
    void inflated_at_once_as_libpng_decodes_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<bool>("inflated_whole");  // the fast decode's own rows, not libpng's

        // An odd width: rows of 183 and 244 bytes, neither a multiple of 16.
        const QImage rgb = fixture_picture(61, 40, false);
        const QImage rgba = fixture_picture(61, 40, true);
        const struct { const char *name; int filters; } filters[] = {
            {"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB}, {"up", PNG_FILTER_UP},
            {"average", PNG_FILTER_AVG}, {"paeth", PNG_FILTER_PAETH}, {"chosen per row", PNG_ALL_FILTERS}};
        // Forcing one filter for the whole picture tests each unfilter in a real decode; the last
        // entry lets libpng choose row by row.
        for (const auto &filter : filters) {
            Hostile::PngEncoding encoding;
            encoding.filters = filter.filters;
            QTest::addRow("rgb, %s", filter.name) << Hostile::encode_png(rgb, encoding) << true;
            QTest::addRow("rgba, %s", filter.name) << Hostile::encode_png(rgba, encoding) << true;
        }
        QTest::newRow("one pixel wide") << Hostile::encode_png(fixture_picture(1, 30, true)) << true;
        QTest::newRow("one row") << Hostile::encode_png(fixture_picture(300, 1, false)) << true;
        QTest::newRow("each filter in turn") << Hostile::png_from_stream(23, 20, 2, false, zlib_stream(filtered_rows(23, 20)), 64)
            << true;
        // As the row names tell, the third value is the chunk size in bytes, the fourth the window
        // as a power of two (9 gives 512) and the last the compression level, where 0 stores the
        // data uncompressed.
        QTest::newRow("stored blocks") << Hostile::encode_png(rgb, {false, PNG_ALL_FILTERS, 8192, 15, 0}) << true;
        QTest::newRow("image data in chunks of 7 bytes") << Hostile::encode_png(rgba, {false, PNG_ALL_FILTERS, 7, 15, 6}) << true;
        QByteArray empty_chunk = Hostile::encode_png(rgb, {false, PNG_ALL_FILTERS, 100, 15, 6});
        // A chunk starts with four bytes of length before its name, hence the step back by 4. With
        // just the 33 bytes of signature and header in front, the first IDAT name stands at 37, so
        // a search from 200 finds a later chunk.
        empty_chunk.insert(empty_chunk.indexOf("IDAT", 200) - 4, Hostile::png_chunk("IDAT", QByteArray()));
        QTest::newRow("an empty chunk among the image data") << empty_chunk << true;
        // A window smaller than the data: zlib refuses distances beyond it, libdeflate does not look.
        QTest::newRow("512-byte window") << Hostile::encode_png(rgb, {false, PNG_ALL_FILTERS, 8192, 9, 6}) << false;
        // Inflating at once holds the whole picture: up to 32 MiB, past it streamed.
        QImage within(2800, 2800, QImage::Format_ARGB32);
        // Alpha below 255 keeps four bytes a pixel: 2800 * 2800 * 4 is 31,360,000, under the
        // 33,554,432 bytes of 32 MiB even with 2800 filter bytes added.
        within.fill(qRgba(200, 120, 40, 90));
        QTest::newRow("8 MP RGBA: within the bound") << Hostile::encode_png(within) << true;
        // 3000 * 3000 * 4 is 36,000,000 bytes, over the bound, so the rows must come from libpng.
        QImage past(3000, 3000, QImage::Format_ARGB32);
        past.fill(qRgba(200, 120, 40, 90));
        QTest::newRow("9 MP RGBA: past the bound") << Hostile::encode_png(past) << false;
        // 20 rows of 1 + 15 bytes make 320, so no distance can reach beyond the 512-byte window
        // and the small window is no reason to fall back.
        QTest::newRow("512-byte window over 320 bytes of rows") << Hostile::encode_png(fixture_picture(5, 20, false), {false, PNG_ALL_FILTERS, 8192, 9, 6})
            << true;

        // What the outputs carry, before and after the image data.
        const QByteArray plain = Hostile::encode_png(rgb);
        Hostile::CameraExif turned;
        turned.orientation = 6;
        const QByteArray exif = Hostile::camera_exif(turned).tiff;
        QTest::newRow("eXIf before") << Hostile::with_png_chunk(plain, "eXIf", exif) << true;
        QTest::newRow("eXIf after") << Hostile::with_png_chunk(plain, "eXIf", exif, true) << true;
        // With one eXIf on each side of the image data, both decodings must report the same one.
        QTest::newRow("eXIf before and after") << Hostile::with_png_chunk(Hostile::with_png_chunk(plain, "eXIf",
            exif), "eXIf", Hostile::camera_exif({}).tiff, true) << true;
        QTest::newRow("pHYs") << Hostile::with_png_chunk(plain, "pHYs", Hostile::phys_data(3780, 3780, 1)) << true;
        QTest::newRow("sRGB") << Hostile::with_png_chunk(plain, "sRGB", QByteArray(1, '\0')) << true;
        QTest::newRow("gAMA") << Hostile::with_png_chunk(plain, "gAMA", big_endian32(45455)) << true;
        const QByteArray profile = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
        // The length 7 is given because a plain literal would end at its first zero byte: five
        // letters of name, the zero that ends it, and the compression method 0. The compressed
        // profile follows as a bare zlib stream.
        QTest::newRow("iCCP") << Hostile::with_png_chunk(plain, "iCCP", QByteArray("Adobe\0\0", 7) + qCompress(profile).mid(4))
            << true;
        // After the image data: text, a chunk of no known kind, an unknown critical chunk
        // (refused there as libpng refuses it, so the eXIf behind it is not read).
        const QByteArray late_exif = Hostile::with_png_chunk(plain, "eXIf", exif, true);
        QTest::newRow("tEXt after") << Hostile::with_png_chunk(late_exif, "tEXt", "Comment\0late", true) << true;
        // The small first letter marks a chunk that a decoder may skip, so the eXIf can still be
        // reached.
        QTest::newRow("private chunk after") << Hostile::with_png_chunk(late_exif, "prVt", "x", true) << true;
        QByteArray unknown_critical = plain;
        // Stepping back 4 from the name reaches the length field, so the new chunks go in whole
        // before the end chunk.
        unknown_critical.insert(unknown_critical.lastIndexOf("IEND") - 4,
                                Hostile::png_chunk("CRIT", "x") + Hostile::png_chunk("eXIf", exif));
        QTest::newRow("unknown critical chunk after") << unknown_critical << true;
        QByteArray stray = plain;
        // The stray IDAT follows a chunk of another kind, so it no longer belongs to the run of
        // image data.
        stray.insert(stray.lastIndexOf("IEND") - 4, Hostile::png_chunk("tEXt", "Comment\0x")
            + Hostile::png_chunk("IDAT", "stray") + Hostile::png_chunk("eXIf", exif));
        QTest::newRow("image data after another chunk") << stray << true;
    }
    // clang-format on

    void inflated_at_once_as_libpng_decodes()
    {
        QFETCH(QByteArray, png);
        QFETCH(bool, inflated_whole);
        compare_decodings(png, inflated_whole);
        if (QTest::currentTestFailed())
            return;
        // Two equal failures would satisfy the comparison, so this makes sure that the file really
        // decodes.
        QVERIFY(decoded(png, ImgsPress::PngDecoding::Fastest).failure.isEmpty());
    }

    // clang-format off
    // Damage met while inflating at once sends the file through libpng
    // again, which refuses it or decodes it as it always does.
    void damaged_image_data_goes_through_libpng_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<bool>("inflated_whole");
        QTest::addColumn<QString>("failure");  // empty when it decodes

        // With these sizes a filtered row is 70 bytes and the whole picture 1400.
        const int width = 23;
        const int height = 20;
        const QByteArray rows = filtered_rows(width, height);
        const QByteArray stream = zlib_stream(rows);
        // Cuts the changed stream into chunks of 64 bytes with matching CRCs, so the damage lies
        // in the zlib data and not in the chunks around it.
        const auto png = [&](const QByteArray &changed) {
            return Hostile::png_from_stream(width, height, 2, false, changed, 64);
        };
        const QString damaged = "cannot read p.png: not a picture or damaged (%1)";

        QByteArray adler = stream;
        // Flips the lowest bit of the checksum's last byte; both ways still give the picture.
        adler[adler.size() - 1] = char(adler[adler.size() - 1] ^ 1);
        QTest::newRow("Adler-32 wrong") << png(adler) << true << QString();
        QTest::newRow("Adler-32 missing") << png(stream.chopped(4)) << false << damaged.arg("Not enough image data");
        QTest::newRow("data past the stream") << png(stream + "junk") << true << QString();
        QByteArray flipped = stream;
        // This rests on the fixed seed: the changed stream must still inflate to full length with
        // filter bytes in range. A change to filtered_rows or its sizes can turn this case into a
        // failure.
        flipped[stream.size() / 2] = char(flipped[stream.size() / 2] ^ 0x55);
        // Only the Adler-32 would tell: both decode the changed data.
        QTest::newRow("deflate data changed, CRCs made again") << png(flipped) << true << QString();
        QByteArray invalid_block = stream;
        // Byte 2 is the first after the zlib header. Its low bits 111 read as the last-block flag
        // and block type 3.
        invalid_block[2] = char(0x07);  // the last block, of the type no stream has
        QTest::newRow("invalid block type") << png(invalid_block) << false << damaged.arg("IDAT: invalid block type");
        QTest::newRow("stream cut short") << png(stream.left(stream.size() / 2)) << false
            << damaged.arg("Not enough image data");
        // One row less leaves 1330 of the 1400 bytes the header calls for.
        QTest::newRow("a row too few") << png(zlib_stream(rows.chopped(1 + 3 * width))) << false
            << damaged.arg("Not enough image data");
        // 1470 bytes are more than the picture needs: the fast way gives up on them, while libpng
        // decodes the picture without complaint.
        QTest::newRow("a row too many") << png(zlib_stream(rows + rows.left(1 + 3 * width))) << false << QString();
        QByteArray unknown_filter = rows;
        // 70 * 7 = 490 is the filter byte of the eighth row; the types known to PNG end at 4.
        unknown_filter[(1 + 3 * width) * 7] = char(5);
        QTest::newRow("filter type 5") << png(zlib_stream(unknown_filter)) << false
            << damaged.arg("bad adaptive filter value");
        QByteArray dictionary = stream;
        // The header's own check still holds: after the usual first byte 0x78, 0x78BB is 30907 =
        // 31 * 997. So it is the missing dictionary that gets reported.
        dictionary[1] = char(0xBB);  // a preset dictionary asked for
        QTest::newRow("preset dictionary") << png(dictionary) << false << damaged.arg("IDAT: missing LZ dictionary");
        QByteArray bad_crc = png(stream);
        const int second = bad_crc.indexOf("IDAT", bad_crc.indexOf("IDAT") + 4);
        // Past the four letters of the name and the 64 data bytes stands the first byte of the
        // CRC.
        bad_crc[second + 4 + 64] = char(bad_crc[second + 4 + 64] ^ 1);
        QTest::newRow("a chunk's CRC wrong") << bad_crc << false << damaged.arg("IDAT: CRC error");
        const QByteArray whole = png(stream);
        // The empty end chunk takes 12 bytes; two more cut off leave the last image data chunk
        // with half its CRC. All pixels are there, so libpng still decodes it.
        QTest::newRow("cut in the last chunk's CRC") << whole.left(whole.size() - 12 - 2) << false << QString();
        QTest::newRow("cut in the image data") << whole.left(whole.size() / 2) << false
            << damaged.arg("the file ends early");
        // Only the end chunk is gone, so the image data is complete and no fall back is needed.
        QTest::newRow("no end chunk") << whole.left(whole.size() - 12) << true << QString();
        QByteArray split = whole;
        // Image data must stand in one run. The chunk put before the second IDAT ends that run
        // after 64 bytes of the stream.
        split.insert(whole.indexOf("IDAT", whole.indexOf("IDAT") + 4) - 4, Hostile::png_chunk("tEXt", "Comment\0x"));
        QTest::newRow("image data split by another chunk") << split << false << damaged.arg("Not enough image data");
    }
    // clang-format on

    void damaged_image_data_goes_through_libpng()
    {
        QFETCH(QByteArray, png);
        QFETCH(bool, inflated_whole);
        QFETCH(QString, failure);
        // This shows only that both ways agree; the check below ties them to the expected message.
        compare_decodings(png, inflated_whole);
        if (!QTest::currentTestFailed())
            QCOMPARE(decoded(png, ImgsPress::PngDecoding::Fastest).failure, failure);
    }

    // Read again after damage, a file whose header says another picture
    // now is refused: the memory was granted for the first.
    void a_picture_changed_before_it_is_read_again_is_refused()
    {
        const auto damaged = [](int width) {
            QByteArray png =
                Hostile::png_from_stream(width, 20, 2, false, zlib_stream(filtered_rows(width, 20)), 64);
            // Back over the end chunk's length field and the four CRC bytes before it, to the
            // first of those.
            const int crc = png.indexOf("IEND") - 8;
            png[crc] = char(png[crc] ^ 1);  // the last image data chunk's
            return png;
        };
        QByteArray bytes = damaged(23);
        QBuffer device(&bytes);
        device.open(QIODevice::ReadOnly);
        ImgsPress::PngRowReader reader("p.png", &device);
        // The reader must have chosen to inflate at once for the second reading to happen; the
        // wrong CRC comes to light only in stream().
        QVERIFY(reader.inflates_whole());
        // The buffer reads from this same array, so the reader's next look at the file finds a
        // header 24 wide instead of 23.
        bytes = damaged(24);
        // Stays empty if nothing is thrown, and the comparison at the end then fails.
        QString failure;
        try {
            reader.stream();
        } catch (const ImgsPress::BatchError &error) {
            failure = error.message();
        }
        QCOMPARE(failure, QString("cannot read p.png: it changed while it was read"));
    }

    // Every PNG of the shared corpus decodes alike both ways.
    void corpus_decodes_alike()
    {
        const QString corpus = corpus_folder();
        if (corpus.isEmpty())
            QSKIP("no shared corpus beside the project");
        // Counts the files that took the fast way, for the check after the loop.
        int inflated = 0;
        for (QDirIterator it(corpus, {"*.png"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            const QByteArray png = read_bytes(path);
            const Decoded fast = decoded(png, ImgsPress::PngDecoding::Fastest);
            const Decoded libpng = decoded(png, ImgsPress::PngDecoding::LibpngOnly);
            const QByteArray name = QFileInfo(path).fileName().toUtf8();
            // QVERIFY2 names the file at fault, which a plain comparison inside the loop would
            // not. A file that neither way can read counts as alike if the messages match.
            QVERIFY2(fast.failure == libpng.failure, name.constData());
            QVERIFY2(fast.rows == libpng.rows && fast.whole == libpng.whole, name.constData());
            QVERIFY2(fast.colour_space == libpng.colour_space && fast.exif == libpng.exif, name.constData());
            QVERIFY2(fast.density.x == libpng.density.x && fast.density.y == libpng.density.y
                         && fast.density.unit == libpng.density.unit,
                     name.constData());
            inflated += fast.inflated_whole ? 1 : 0;
        }
        qInfo("%d pictures of the corpus inflated at once", inflated);
        // Had every file gone through libpng, the loop would have compared libpng with itself.
        QVERIFY(inflated > 0);
    }
};

// Runs without a GUI application, which QImage does not need. The moc output is included last
// because it needs the full class, which is declared in this source and not in a header.
QTEST_GUILESS_MAIN(PngReaderTest)
#include "tst_png_reader.moc"
