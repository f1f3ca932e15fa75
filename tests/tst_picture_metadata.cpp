/*
 * Builds JPEGs and PNGs in memory and checks which metadata survives: camera Exif, orientation,
 * density and colour profile, and that GPS data and previews do not. Most tests write a picture
 * into a WorkFolder's input folder, run the batch over it and take the output's bytes apart with
 * the helpers below; the ICC test decodes a file directly instead. The helpers walk the JPEG
 * segments and TIFF directories themselves, and exiftool adds a second reading where it is
 * installed. A slot ending in _data fills the rows that the slot of the same name fetches.
 */
#include "batch/batch_run.h"
#include "batch/codec/exif_orientation.h"
#include "batch/codec/picture_io.h"
#include "batch/codec/tiff_data.h"
#include "exif_inputs.h"
#include "hostile_inputs.h"
#include "test_support.h"

#include <QColorSpace>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using ImgsPress::TiffData;
using ImgsPress::TiffDirectory;

namespace {

// The payload of the first segment with that marker whose payload starts with prefix.
QByteArray segment_of(const QByteArray &jpeg, uchar marker, const QByteArray &prefix)
{
    // Starts behind the two-byte start-of-image marker, which has no length field.
    int at = 2;
    // Stops at the start-of-scan marker 0xDA, because compressed data follows its segment and
    // cannot be walked by lengths. An empty or very short array never enters the loop.
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF && uchar(jpeg[at + 1]) != 0xDA) {
        // The big-endian length counts its own two bytes but not the marker. A length of 16
        // therefore means 14 bytes of payload and a step of 18 to the next marker.
        const int length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        const QByteArray payload = jpeg.mid(at + 4, length - 2);
        // The marker alone is not enough: APP1, for one, carries Exif as well as XMP, and the
        // prefix tells them apart.
        if (uchar(jpeg[at + 1]) == marker && payload.startsWith(prefix))
            return payload;
        at += 2 + length;
    }
    // Callers see a missing segment as an empty payload.
    return QByteArray();
}

// Unit, X and Y of the JFIF header.
QVector<int> jfif_density(const QByteArray &jpeg)
{
    // The explicit length 5 keeps the closing zero byte in the prefix; without it the string would
    // end at "JFIF".
    const QByteArray jfif = segment_of(jpeg, 0xE0, QByteArray("JFIF\0", 5));
    // The last byte read below is at index 11. The empty vector returned here differs from any
    // expected triple, so a missing header fails the comparison.
    if (jfif.size() < 12)
        return {};
    // Five bytes of identifier and two of version come before the unit at 7. Unit 0 means a bare
    // aspect ratio, 1 dots per inch, 2 dots per cm. The bytes 01 2C give 1 << 8 | 44 = 300.
    return {uchar(jfif[7]), uchar(jfif[8]) << 8 | uchar(jfif[9]), uchar(jfif[10]) << 8 | uchar(jfif[11])};
}

// Orientation 6 asks for a quarter turn, so 400x300 stored pixels are shown as 300x400. The Exif
// is given the stored size, which lets the test notice whether the output's size tags were
// updated.
QByteArray camera_jpeg(int width, int height, int orientation = 6)
{
    Hostile::CameraExif options;
    options.orientation = orientation;
    options.pixels = QSize(width, height);
    return Hostile::with_segment_after_start(Hostile::encode_jpeg(textured_picture(width, height)), 0xE1,
                                             Hostile::exif_payload(Hostile::camera_exif(options).tiff));
}

QByteArray camera_png(int width, int height)
{
    QImage picture = textured_picture(width, height, QImage::Format_ARGB32);
    // PNG stores whole dots per metre: 300 / 0.0254 is about 11811.02, and 11811 comes back as 300
    // once rounded to dots per inch.
    picture.setDotsPerMeterX(11811);  // 300 dpi, in Qt's pHYs
    picture.setDotsPerMeterY(11811);
    Hostile::CameraExif options;
    options.orientation = 1;
    options.pixels = QSize(width, height);
    // An eXIf chunk holds the bare TIFF data, without the six-byte signature that the JPEG segment
    // needs in front.
    return Hostile::with_png_chunk(encode_picture(picture, "png"), "eXIf",
                                   Hostile::camera_exif(options).tiff);
}

QString ascii_of(const TiffData &tiff, const TiffDirectory &directory, quint32 tag)
{
    const ImgsPress::TiffEntry *entry = directory.find(tag);
    // The range is checked before the bytes are taken, as an entry may point outside the data. The
    // placeholder makes a failed comparison readable.
    if (entry == nullptr || !tiff.has(entry->value_at, entry->value_bytes))
        return "(missing)";
    // The entry's byte count includes the terminating zero, which the -1 drops.
    return QString::fromLatin1(tiff.bytes().mid(int(entry->value_at), int(entry->value_bytes) - 1));
}

quint32 number_of(const TiffData &tiff, const TiffDirectory &directory, quint32 tag)
{
    const ImgsPress::TiffEntry *entry = directory.find(tag);
    // Type 3 is a 16-bit SHORT; other types are read as four bytes, which suits the LONG offsets
    // and sizes asked for here. A missing tag reads as 0, just like a stored 0.
    return entry == nullptr ? 0 : tiff.read(entry->value_at, entry->type == 3 ? 2 : 4);
}

// exiftool's reading of a file, every tag by its group; empty without exiftool.
QJsonObject exiftool_tags(const QString &path)
{
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    if (exiftool.isEmpty())
        return {};
    QProcess tool;
    // -n gives raw numbers instead of descriptions, so an orientation can be compared with 1. -a
    // keeps duplicate tags, and -G1 puts the exact directory in the key, as in "IFD0:Make".
    tool.start(exiftool, {"-j", "-n", "-a", "-G1", path});
    tool.waitForFinished(60000);
    // The JSON is an array with one object per file, here a single one. If the tool fails or runs
    // out of time, parsing yields nothing and the result is an empty object, as without exiftool.
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().first().toObject();
}

QStringList run_batch_logged()
{
    // Declared before the run so that it captures from the batch's first line on.
    LogCapture log;
    ImgsPress::run_batch();
    return log.lines();
}

}  // namespace

// Lets QFETCH and addColumn carry this type; it has to stand outside the namespace and before
// their first use.
Q_DECLARE_METATYPE(Hostile::ExifPlacement)

class PictureMetadataTest : public QObject {
    Q_OBJECT

private slots:
    void outputs_carry_the_camera_exif_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("written");  // {in} or {out} and the name
        QTest::addColumn<QSize>("size");
        // Turned upright the picture is 300x400, and scaling to a width of 780 gives 400 * 780 /
        // 300 = 1040.
        QTest::newRow("JPEG resized, turned upright")
            << "photo.jpg" << camera_jpeg(400, 300) << "{out}/photo.jpg" << QSize(780, 1040);
        QTest::newRow("JPEG of the width, re-saved")
            << "photo.jpg" << camera_jpeg(780, 500, 1) << "{out}/photo.jpg" << QSize(780, 500);
        // No turn here: 300 * 780 / 400 = 585.
        QTest::newRow("PNG resized") << "shot.png" << camera_png(400, 300) << "{out}/shot.jpg"
                                     << QSize(780, 585);
        // A PNG already 780 wide only changes format, and its JPEG lands beside it in the input
        // folder.
        QTest::newRow("PNG of the width, in place")
            << "shot.png" << camera_png(780, 300) << "{in}/shot.jpg" << QSize(780, 300);
    }

    void outputs_carry_the_camera_exif()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, written);
        QFETCH(QSize, size);
        WorkFolder work;
        work.create_both();
        write_bytes(work.input(name), content);
        run_batch_logged();
        // replace changes the fetched string itself; a row names one of the two folders, so the
        // other call finds nothing.
        const QString path = written.replace("{in}", work.input()).replace("{out}", work.output());
        QCOMPARE(picture_size(path), size);
        const QByteArray jpeg = read_bytes(path);

        const QByteArray payload = segment_of(jpeg, 0xE1, ImgsPress::exif_signature());
        // Offsets in TIFF data count from its own header, so the six signature bytes must go
        // first.
        const std::optional<TiffData> tiff = TiffData::from(payload.mid(6));
        // A failed QVERIFY leaves the test, which guards the dereferences that follow.
        QVERIFY(tiff);
        const std::optional<TiffDirectory> first = tiff->directory(tiff->first_directory());
        QVERIFY(first);
        // Tag 0x8769 in the first directory holds the offset of the Exif directory, where the date
        // and pixel sizes are.
        const std::optional<TiffDirectory> exif = tiff->directory(number_of(*tiff, *first, 0x8769));
        QVERIFY(exif);
        // The pixels are already turned; an output still saying 6 would be turned a second time by
        // a viewer.
        QCOMPARE(ImgsPress::exif_orientation(payload), 1);
        QCOMPARE(ascii_of(*tiff, *first, 0x010F), QString(Hostile::camera_make));
        QCOMPARE(ascii_of(*tiff, *first, 0x0110), QString(Hostile::camera_model));
        QCOMPARE(ascii_of(*tiff, *first, 0x8298), QString(Hostile::camera_copyright));
        QCOMPARE(ascii_of(*tiff, *exif, 0x9003), QString(Hostile::camera_date));
        // 0x8825 is the link to the GPS directory.
        QVERIFY(first->find(0x8825) == nullptr);
        // The four bytes behind the first directory link to the next one, where a thumbnail would
        // be described; 0 ends the chain.
        QCOMPARE(tiff->read(first->next_at, 4), 0u);  // no thumbnail
        // These bytes open a JPEG, so this also catches a preview left in the payload with no
        // directory pointing to it.
        QVERIFY(!payload.contains(QByteArray("\xFF\xD8\xFF", 3)));
        // 0xA002 and 0xA003 must give the output's size: in the first row 780 and 1040, where the
        // source said 400 and 300.
        QCOMPARE(number_of(*tiff, *exif, 0xA002), quint32(size.width()));
        QCOMPARE(number_of(*tiff, *exif, 0xA003), quint32(size.height()));
        // The parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(jfif_density(jpeg), (QVector<int> {1, 300, 300}));
    }

    // clang-format off
    void png_orientation_decides_the_step_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("after_image_data");  // the eXIf after IDAT turns nothing
        QTest::addColumn<QStringList>("records");  // {out} stands for the output folder
        QTest::addColumn<QString>("written");  // {in} or {out} and the name
        QTest::addColumn<QSize>("size");
        const QStringList resized {"输出目录：{out}/a.png", "图片尺寸修改为：780", "图片格式修改为：jpg"};
        const QStringList in_place {"图片尺寸正确，正在修改图片格式", "图片格式修改为：jpg"};
        // Upright this is 300x780, so it needs resizing, to 780 * 780 / 300 = 2028 high. The
        // stored width of 780 would wrongly suggest a mere format change.
        QTest::newRow("6, turned to a width to resize") << QSize(780, 300) << 6 << false << resized
                                                         << "{out}/a.jpg" << QSize(780, 2028);
        // The reverse case: stored 300 wide, but upright already at 780.
        QTest::newRow("6, turned to the width") << QSize(300, 780) << 6 << false << in_place << "{in}/a.jpg"
                                                 << QSize(780, 300);
        // A half turn keeps width and height, so the size is 780x585 with or without it and the
        // pixel comparison has to show the turn.
        QTest::newRow("3") << QSize(400, 300) << 3 << false << resized << "{out}/a.jpg" << QSize(780, 585);
        QTest::newRow("8") << QSize(400, 300) << 8 << false << resized << "{out}/a.jpg" << QSize(780, 1040);
        // Were this late chunk obeyed, the upright width would be 300 and the picture would be
        // resized.
        QTest::newRow("6 after the image data, at the width") << QSize(780, 300) << 6 << true << in_place
                                                               << "{in}/a.jpg" << QSize(780, 300);
        QTest::newRow("6 after the image data") << QSize(400, 300) << 6 << true << resized << "{out}/a.jpg"
                                                 << QSize(780, 585);
    }
    // clang-format on

    // A PNG's eXIf before its image data turns it as a JPEG's Exif does:
    // the upright width decides the step, the output says 1.
    void png_orientation_decides_the_step()
    {
        QFETCH(QSize, stored);
        QFETCH(int, orientation);
        QFETCH(bool, after_image_data);
        QFETCH(QStringList, records);
        QFETCH(QString, written);
        QFETCH(QSize, size);
        const QImage picture = textured_picture(stored.width(), stored.height());
        // One entry: tag 0x0112 (orientation), type SHORT, one value.
        const QByteArray exif = Hostile::exif_with_entries(true, {{0x0112, 3, 1, quint32(orientation)}});
        WorkFolder work;
        work.create_both();
        write_bytes(
            work.input("a.png"),
            Hostile::with_png_chunk(Hostile::encode_png(picture), "eXIf", exif.mid(6), after_image_data));
        const QStringList lines = run_batch_logged();
        // Skips the two lines logged ahead of this picture's records. The folder's slash is
        // replaced by the platform's separator to match the logged path.
        QCOMPARE(lines.mid(2, records.size()),
                 records.replaceInStrings("{out}/", work.output() + QDir::separator()));

        const QString path = written.replace("{in}", work.input()).replace("{out}", work.output());
        // RGB888 on both sides gives three bytes a pixel, so the scan lines can be compared byte
        // by byte.
        const QImage ours =
            ImgsPress::PictureSource(path).decode_full().convertToFormat(QImage::Format_RGB888);
        QCOMPARE(ours.size(), size);
        QCOMPARE(ImgsPress::exif_orientation(segment_of(read_bytes(path), 0xE1, ImgsPress::exif_signature())),
                 1);
        // The expected picture is turned before scaling, since the target size is that of the
        // upright picture.
        const QImage upright =
            after_image_data ? picture : ImgsPress::apply_orientation(picture, orientation);
        const QImage expected = upright.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGB888);
        // Mean absolute difference per colour value. Counting width * 3 bytes leaves out the
        // padding at the end of a scan line.
        double difference = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int i = 0; i < size.width() * 3; ++i)
                difference += std::abs(ours.constScanLine(y)[i] - expected.constScanLine(y)[i]);
        difference /= double(size.width()) * size.height() * 3;
        // The tolerance of 8 out of 255 allows for JPEG loss and differences in scaling.
        QVERIFY2(difference < 8, qPrintable(QString::number(difference)));
    }

    void density_is_kept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QVector<int>>("density");
        const QByteArray plain = Hostile::encode_jpeg(textured_picture(400, 300));
        // The unit stays per cm; it is not converted to about 300 per inch.
        QTest::newRow("JFIF in dots per cm")
            << Hostile::with_jfif_density(plain, 2, 118, 118) << QVector<int> {2, 118, 118};
        // With both present, the JFIF density of 96 wins over the Exif's 300.
        QTest::newRow("JFIF beside an Exif of 300 dpi") << Hostile::with_segment_after_start(
            Hostile::with_jfif_density(plain, 1, 96, 96), 0xE1, Hostile::camera_exif_segment(1))
                                                        << QVector<int> {1, 96, 96};
        QTest::newRow("JFIF aspect 1:2")
            << Hostile::with_jfif_density(plain, 0, 1, 2) << QVector<int> {0, 1, 2};
        // With no density set in the JFIF header, the Exif resolution fills the output's header.
        QTest::newRow("Exif only") << Hostile::with_segment_after_start(plain, 0xE1,
                                                                        Hostile::camera_exif_segment(1))
                                   << QVector<int> {1, 300, 300};
        QTest::newRow("none") << plain << QVector<int> {0, 1, 1};
        QImage wide = textured_picture(400, 300);
        // 2835 * 0.0254 is 72.009, which rounds to the 72 expected.
        wide.setDotsPerMeterX(2835);  // 72 dpi
        wide.setDotsPerMeterY(2835);
        QTest::newRow("PNG pHYs") << encode_picture(wide, "png") << QVector<int> {1, 72, 72};
    }

    void density_is_kept()
    {
        QFETCH(QByteArray, content);
        QFETCH(QVector<int>, density);
        WorkFolder work;
        work.create_both();
        // The name follows the content's signature. At 400 wide both kinds are resized, so the
        // output is a.jpg either way.
        const QString name = content.startsWith("\x89PNG") ? "a.png" : "a.jpg";
        write_bytes(work.input(name), content);
        run_batch_logged();
        QCOMPARE(jfif_density(read_bytes(work.output("a.jpg"))), density);
    }

    // Viewers go by the first Exif segment; the second is not kept.
    void the_first_exif_segment_counts()
    {
        const QByteArray upright = Hostile::with_segment_after_start(
            Hostile::encode_jpeg(textured_picture(400, 300)), 0xE1, Hostile::camera_exif_segment(6));
        // Inserted after the start of a file that already has an Exif segment, this one comes
        // first and contradicts the 6 behind it.
        const QByteArray first_is_one =
            Hostile::with_segment_after_start(upright, 0xE1, Hostile::camera_exif_segment(1, false));
        WorkFolder work;
        work.create_both();
        write_bytes(work.input("a.jpg"), first_is_one);
        run_batch_logged();
        // Unturned, 400x300 becomes 780x585; obeying the second segment would give 780x1040.
        QCOMPARE(picture_size(work.output("a.jpg")), QSize(780, 585));
        const QByteArray payload =
            segment_of(read_bytes(work.output("a.jpg")), 0xE1, ImgsPress::exif_signature());
        // MM is TIFF's mark for big-endian data.
        QVERIFY(payload.startsWith(ImgsPress::exif_signature() + "MM"));
        QCOMPARE(segment_of(read_bytes(work.output("a.jpg")).mid(payload.size()), 0xE1,
                            ImgsPress::exif_signature()),
                 QByteArray());
    }

    void icc_chunks_make_the_profile_data()
    {
        QTest::addColumn<QVector<int>>("numbers");  // the chunks, in file order
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("kept");
        QTest::newRow("one") << QVector<int> {1} << 1 << true;
        QTest::newRow("three in order") << QVector<int> {1, 2, 3} << 3 << true;
        QTest::newRow("three out of order") << QVector<int> {3, 1, 2} << 3 << true;
        // A gap, a duplicate or a number outside 1 to count loses the whole profile; no part of it
        // is used.
        QTest::newRow("one missing") << QVector<int> {1, 3} << 3 << false;
        QTest::newRow("one twice") << QVector<int> {1, 2, 2, 3} << 3 << false;
        QTest::newRow("number 0") << QVector<int> {0, 1} << 1 << false;
        QTest::newRow("number past the count") << QVector<int> {1, 2} << 1 << false;
    }

    void icc_chunks_make_the_profile()
    {
        QFETCH(QVector<int>, numbers);
        QFETCH(int, count);
        QFETCH(bool, kept);
        const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        // Division rounded up, so that count parts cover the whole profile: 10 bytes in 3 chunks
        // give parts of 4, 4 and 2.
        const int part = (profile.size() + count - 1) / count;
        QByteArray jpeg = Hostile::encode_jpeg(textured_picture(64, 48));
        // Goes backwards because an inserted segment lands ahead of the earlier ones, which leaves
        // the chunks in the row's order.
        for (int i = numbers.size() - 1; i >= 0; --i) {
            const int number = numbers[i];
            // Number 0 would give a negative start, so it gets the first part instead. Number 2
            // with a count of 1 starts at the profile's end and gets an empty piece.
            const QByteArray piece =
                number >= 1 ? profile.mid((number - 1) * part, part) : profile.left(part);
            jpeg = Hostile::with_segment_after_start(jpeg, 0xE2, Hostile::icc_chunk(piece, number, count));
        }
        WorkFolder work;
        write_bytes(work.input(), QByteArray());
        const QString path = work.path() + "/p.jpg";
        write_bytes(path, jpeg);
        const QColorSpace read = ImgsPress::PictureSource(path).decode_full().colorSpace();
        // A rejected profile must leave the picture without a colour space, while decoding itself
        // still goes on.
        if (!kept) {
            QVERIFY(!read.isValid());
            return;
        }
        QCOMPARE(read, QColorSpace(QColorSpace::DisplayP3));
    }

    // exiftool's own reading of an output: Linux only, the checks above run everywhere.
    void exiftool_reads_the_output()
    {
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            QSKIP("no exiftool here (Debian: libimage-exiftool-perl)");
        WorkFolder work;
        work.create_both();
        write_bytes(work.input("photo.jpg"), camera_jpeg(400, 300));
        run_batch_logged();
        const QJsonObject tags = exiftool_tags(work.output("photo.jpg"));
        QVERIFY(!tags.isEmpty());
        QCOMPARE(tags.value("ExifIFD:DateTimeOriginal").toString(), QString(Hostile::camera_date));
        QCOMPARE(tags.value("IFD0:Make").toString(), QString(Hostile::camera_make));
        QCOMPARE(tags.value("IFD0:Model").toString(), QString(Hostile::camera_model));
        QCOMPARE(tags.value("IFD0:Copyright").toString(), QString(Hostile::camera_copyright));
        // A missing tag counts as 1, which means upright too.
        QCOMPARE(tags.value("IFD0:Orientation").toInt(1), 1);
        QCOMPARE(tags.value("IFD0:XResolution").toInt(), Hostile::camera_resolution);
        QCOMPARE(tags.value("IFD0:YResolution").toInt(), Hostile::camera_resolution);
        QCOMPARE(tags.value("JFIF:XResolution").toInt(), Hostile::camera_resolution);
        QCOMPARE(tags.value("JFIF:YResolution").toInt(), Hostile::camera_resolution);
        QCOMPARE(tags.value("ExifIFD:ExifImageWidth").toInt(), 780);
        QCOMPARE(tags.value("ExifIFD:ExifImageHeight").toInt(), 1040);
        // The keys cover all groups, so a leftover is found wherever exiftool reports it; IFD1 is
        // the thumbnail's directory.
        for (const QString &key : tags.keys()) {
            QVERIFY2(!key.startsWith("GPS") && !key.startsWith("IFD1:") && !key.contains("Thumbnail"),
                     qPrintable(key));
            QVERIFY2(!key.contains("Error"), qPrintable(key + ": " + tags.value(key).toString()));
        }
        // Nothing exiftool finds wrong beyond what it finds in the source.
        QCOMPARE(tags.value("ExifTool:Warning"),
                 exiftool_tags(work.input("photo.jpg")).value("ExifTool:Warning"));
    }

    void no_location_or_preview_leaves_through_any_directory_data()
    {
        QTest::addColumn<bool>("png");  // the Exif in a PNG's eXIf, else in a JPEG's APP1
        QTest::addColumn<Hostile::ExifPlacement>("placement");
        using D = Hostile::ExifDirectory;
        // Takes the byte order, then the directories that get the GPS link, the preview and, in
        // one row, the strips.
        const auto placed = [](bool little, D gps, D preview, D strips = D::None) {
            Hostile::ExifPlacement placement;
            placement.little_endian = little;
            placement.gps = gps;
            placement.preview = preview;
            placement.strips = strips;
            return placement;
        };
        // The rows hang GPS data and previews on different directories, so removing just the usual
        // GPS link in IFD0 and the thumbnail directory would not pass them all.
        QTest::newRow("JPEG, GPS in the Exif directory, little endian")
            << false << placed(true, D::Exif, D::Thumbnail);
        QTest::newRow("JPEG, GPS in the Interoperability directory, big endian")
            << false << placed(false, D::Interoperability, D::Thumbnail);
        QTest::newRow("JPEG, GPS and preview in a SubIFD, little endian")
            << false << placed(true, D::SubIfd, D::SubIfd);
        QTest::newRow("JPEG, preview in IFD0, big endian") << false << placed(false, D::First, D::First);
        QTest::newRow("PNG, GPS in a second Exif directory, big endian")
            << true << placed(false, D::SecondExif, D::Thumbnail);
        QTest::newRow("PNG, GPS in the Exif directory, preview in IFD0, little endian")
            << true << placed(true, D::Exif, D::First);
        QTest::newRow("PNG, strips in a SubIFD, GPS in the thumbnail's, big endian")
            << true << placed(false, D::Thumbnail, D::Thumbnail, D::SubIfd);
    }

    // Checked in the output's bytes everywhere, and by exiftool where it is installed.
    void no_location_or_preview_leaves_through_any_directory()
    {
        QFETCH(bool, png);
        QFETCH(Hostile::ExifPlacement, placement);
        const QByteArray tiff = Hostile::exif_with_directories(placement);
        const QImage picture = textured_picture(400, 300);
        const QString name = png ? "shot.png" : "shot.jpg";
        WorkFolder work;
        work.create_both();
        write_bytes(work.input(name),
                    png ? Hostile::with_png_chunk(encode_picture(picture, "png"), "eXIf", tiff)
                        : Hostile::with_segment_after_start(Hostile::encode_jpeg(picture), 0xE1,
                                                            Hostile::exif_payload(tiff)));
        // Also decides further down whether the exiftool half of the test can run.
        const QJsonObject source_tags = exiftool_tags(work.input(name));
        run_batch_logged();

        const QByteArray jpeg = read_bytes(work.output("shot.jpg"));
        const QByteArray payload = segment_of(jpeg, 0xE1, ImgsPress::exif_signature());
        // Comes first because an empty payload would pass the three absence checks below.
        QVERIFY(payload.contains(Hostile::camera_make));
        // Searches the raw bytes in the source's byte order, which finds a latitude even when no
        // directory leads to it any more.
        QVERIFY(!payload.contains(Hostile::fixture_latitude(placement.little_endian)));
        QVERIFY(!payload.contains(Hostile::strip_text));
        QVERIFY(!payload.contains(QByteArray("\xFF\xD8\xFF", 3)));
        // The row is reported as skipped, though the byte checks above have already passed.
        if (source_tags.isEmpty())
            QSKIP("checked without exiftool (Debian: libimage-exiftool-perl)");
        // The source shows exiftool the fixture's location and preview.
        QCOMPARE(source_tags.value("GPS:GPSLatitude").toDouble(), 48.0 + 51.0 / 60 + 29.5 / 3600);
        // Degrees, minutes and seconds as a decimal: 2 + 17 / 60 + 40.1 / 3600 is about 2.2945.
        QCOMPARE(source_tags.value("GPS:GPSLongitude").toDouble(), 2.0 + 17.0 / 60 + 40.1 / 3600);
        const QJsonObject tags = exiftool_tags(work.output("shot.jpg"));
        // Shows that exiftool could read the output's Exif, without which the absences below would
        // prove nothing.
        QCOMPARE(tags.value("IFD0:Make").toString(), QString(Hostile::camera_make));
        for (const QString &key : tags.keys())
            for (const char *gone :
                 {"GPS", "Thumbnail", "Preview", "Strip", "OtherImage", "JpgFromRaw", "IFD1"})
                QVERIFY2(!key.contains(gone), qPrintable(key));
    }
};

// Needs no display: the tests work on QImage and files under a core application.
QTEST_GUILESS_MAIN(PictureMetadataTest)
#include "tst_picture_metadata.moc"
