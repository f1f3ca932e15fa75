/*
 * Runs exif_for_output on synthetic TIFF blocks and checks what it returns for a picture of the
 * given output size. A good block comes back at the same length, with Orientation 1, the new
 * dimensions, and the GPS and preview data erased in place; an inconsistent block comes back as an
 * empty array. The results are read again through the TiffData reader, by way of parsed() and its
 * helpers, so the checks see entries as well as raw bytes. The last tests cover the two functions
 * that derive a pixel density from Exif and from PNG values.
 */
#include "batch/codec/exif_directories.h"
#include "batch/codec/exif_orientation.h"
#include "batch/codec/exif_rewrite.h"
#include "batch/codec/picture_metadata.h"
#include "batch/codec/tiff_data.h"
#include "exif_inputs.h"

#include <QtTest>

using Hostile::CameraExif;
using Hostile::ExifDirectory;
using Hostile::ExifPlacement;
using ImgsPress::TiffData;
using ImgsPress::TiffDirectory;

// Test-table cells are stored by metatype, so both option types must be declared before addColumn
// and QFETCH use them, and outside any namespace.
Q_DECLARE_METATYPE(CameraExif)
Q_DECLARE_METATYPE(ExifPlacement)

namespace {

// A block with its IFD0 and Exif directory. They stay together because an entry holds offsets,
// which mean something only with the bytes in tiff.
struct Parsed {
    TiffData tiff;
    TiffDirectory first;
    TiffDirectory exif;
};

// Only the header is checked here. IFD0, its Exif pointer 0x8769 and the directory behind it are
// used without a test, so a caller must pass a block that has all three.
Parsed parsed(const QByteArray &bytes)
{
    const std::optional<TiffData> tiff = TiffData::from(bytes);
    if (!tiff)
        qFatal("no TIFF header");
    const std::optional<TiffDirectory> first = tiff->directory(tiff->first_directory());
    const std::optional<TiffDirectory> exif = tiff->directory(tiff->read(first->find(0x8769)->value_at, 4));
    return {*tiff, *first, *exif};
}

// Returns the raw bytes in the block's own byte order, which is enough to compare source and
// output. A missing tag gives a text of its own, so a tag lost on one side shows in the failure.
QByteArray value_of(const Parsed &p, const TiffDirectory &directory, quint32 tag)
{
    const ImgsPress::TiffEntry *entry = directory.find(tag);
    if (entry == nullptr)
        return "(missing)";
    return p.tiff.bytes().mid(int(entry->value_at), int(entry->value_bytes));
}

// Reads type 3, SHORT, as two bytes and other types as four. A result of 0 can mean a missing tag
// or a count other than 1 as well as a stored 0.
quint32 number_of(const Parsed &p, const TiffDirectory &directory, quint32 tag)
{
    const ImgsPress::TiffEntry *entry = directory.find(tag);
    if (entry == nullptr || entry->count != 1)
        return 0;
    return p.tiff.read(entry->value_at, entry->type == 3 ? 2 : 4);
}

// mid() stops at the end of the array, so a range that runs past it fails: of 4 bytes asked for at
// 8 in a 10-byte array at most 2 are counted, which is not 4.
bool all_zero(const QByteArray &bytes, qint64 at, qint64 size)
{
    return bytes.mid(int(at), int(size)).count('\0') == size;
}

}  // namespace

class ExifRewriteTest : public QObject {
    Q_OBJECT

private slots:
    void camera_exif_comes_out_upright_without_location_or_thumbnail_data()
    {
        QTest::addColumn<CameraExif>("options");
        QTest::addColumn<QSize>("output");
        CameraExif big;
        big.little_endian = false;
        CameraExif short_dimensions;
        short_dimensions.pixel_dimensions_as_short = true;
        QTest::newRow("little endian") << CameraExif() << QSize(780, 1040);
        QTest::newRow("big endian") << big << QSize(780, 585);
        QTest::newRow("SHORT dimensions") << short_dimensions << QSize(780, 585);
        // 70000 is above 65535, the most a SHORT holds. number_of() reads by the entry's type, so
        // this row passes only if the entry has become a LONG.
        QTest::newRow("SHORT dimensions past 16 bits") << short_dimensions << QSize(1000, 70000);
    }

    void camera_exif_comes_out_upright_without_location_or_thumbnail()
    {
        QFETCH(CameraExif, options);
        QFETCH(QSize, output);
        const Hostile::CameraExifLayout source = Hostile::camera_exif(options);
        const QByteArray out = ImgsPress::exif_for_output(source.tiff, output);
        // Checked first because the lines below apply offsets from the source's layout to the
        // output.
        QCOMPARE(out.size(), source.tiff.size());
        const Parsed before = parsed(source.tiff);
        const Parsed after = parsed(out);

        QCOMPARE(ImgsPress::exif_orientation(Hostile::exif_payload(out)), 1);
        // exif_orientation also answers 1 for a missing or malformed tag, so the entry itself is
        // read too; had it been removed, number_of() would give 0.
        QCOMPARE(number_of(after, after.first, 0x0112), 1u);
        QVERIFY(after.first.find(0x8825) == nullptr);
        QCOMPARE(after.tiff.read(after.first.next_at, 4), 0u);
        // Dropping the pointer would leave the coordinates readable in the file, so the bytes it
        // led to must be zero as well.
        QVERIFY(all_zero(out, source.gps_at, source.gps_size));
        QVERIFY(all_zero(out, source.thumbnail_directory_at, out.size() - source.thumbnail_directory_at));
        QCOMPARE(number_of(after, after.exif, 0xA002), quint32(output.width()));
        QCOMPARE(number_of(after, after.exif, 0xA003), quint32(output.height()));
        for (quint32 tag : {0x010F, 0x0110, 0x011A, 0x011B, 0x0128, 0x8298})
            QCOMPARE(value_of(after, after.first, tag), value_of(before, before.first, tag));
        QCOMPARE(value_of(after, after.exif, 0x9003), QByteArray(Hostile::camera_date, 20));
        // Offsets held elsewhere stay valid: nothing moved.
        QCOMPARE(out.mid(int(source.maker_note_at), int(source.maker_note_size)),
                 source.tiff.mid(int(source.maker_note_at), int(source.maker_note_size)));
        QCOMPARE(after.exif.at, before.exif.at);
    }

    void gps_and_pictures_go_from_every_directory_data()
    {
        QTest::addColumn<ExifPlacement>("placement");
        using D = ExifDirectory;
        // Each argument names the directory that gets the part; None leaves the part out.
        const auto placed = [](bool little, D gps, D preview, D strips = D::None, D orientation = D::None) {
            ExifPlacement placement;
            placement.little_endian = little;
            placement.gps = gps;
            placement.preview = preview;
            placement.strips = strips;
            placement.second_orientation = orientation;
            return placement;
        };
        for (const bool little : {true, false}) {
            const auto row = [little](const char *name) -> QTestData & {
                return QTest::newRow(
                    qPrintable(QString(name) + (little ? ", little endian" : ", big endian")));
            };
            row("GPS in the Exif directory") << placed(little, D::Exif, D::Thumbnail);
            row("GPS in the Interoperability directory") << placed(little, D::Interoperability, D::Thumbnail);
            row("GPS in a SubIFD, Orientation there too")
                << placed(little, D::SubIfd, D::None, D::None, D::SubIfd);
            row("GPS in a second Exif directory") << placed(little, D::SecondExif, D::Thumbnail);
            row("GPS in the thumbnail's directory") << placed(little, D::Thumbnail, D::Thumbnail);
            row("preview in IFD0, two Orientations there")
                << placed(little, D::First, D::First, D::None, D::First);
            row("preview in the Exif directory") << placed(little, D::First, D::Exif);
            row("preview and strips in a SubIFD") << placed(little, D::Exif, D::SubIfd, D::SubIfd);
            row("strips in IFD0") << placed(little, D::First, D::None, D::First);
        }
        ExifPlacement chained;
        // Together with the thumbnail's directory this chain is exactly max_exif_depth long, the
        // most that is accepted; the table of broken blocks has one more.
        chained.empty_chained = ImgsPress::max_exif_depth - 1;
        QTest::newRow("thumbnail and seven directories after it") << chained;
    }

    // Wherever a GPS pointer or a picture's pointers stand, what they
    // point to is gone and they are removed; the rest stays.
    void gps_and_pictures_go_from_every_directory()
    {
        QFETCH(ExifPlacement, placement);
        const QByteArray source = Hostile::exif_with_directories(placement);
        const QByteArray out = ImgsPress::exif_for_output(source, QSize(780, 585));
        QCOMPARE(out.size(), source.size());
        // Without this the checks below would prove nothing: a latitude the source never had is
        // missing from the output too.
        QVERIFY(source.contains(Hostile::fixture_latitude(placement.little_endian)));

        QVERIFY(!out.contains(Hostile::fixture_latitude(placement.little_endian)));
        QVERIFY(!out.contains(QByteArray("\xFF\xD8\xFF", 3)));
        QVERIFY(!out.contains(Hostile::strip_text));
        for (const char *kept : {Hostile::camera_make, Hostile::camera_date, "R98"})
            QVERIFY2(out.contains(kept), kept);
        const std::optional<TiffData> tiff = TiffData::from(out);
        QVERIFY(tiff);
        const auto reached = ImgsPress::reached_directories(*tiff);
        QVERIFY(reached);
        // The thumbnail's directory is in neither count, since it must no longer be reached.
        const int directories = placement.gps == ExifDirectory::SubIfd
                || placement.gps == ExifDirectory::SecondExif || placement.preview == ExifDirectory::SubIfd
            ? 5
            : 3;  // IFD0, Exif, Interoperability; the SubIFD and its Exif
        QCOMPARE(reached->size(), directories);
        int orientations = 0;
        for (const ImgsPress::ReachedDirectory &r : *reached) {
            QVERIFY(r.kept);
            QCOMPARE(tiff->read(r.directory.next_at, 4), 0u);
            for (const ImgsPress::TiffEntry &entry : r.directory.entries) {
                for (quint32 gone : {0x8825, 0x0201, 0x0202, 0x0111, 0x0117})
                    QVERIFY2(entry.tag != gone, qPrintable(QString::number(gone, 16)));
                if (entry.tag == 0x0112) {
                    QCOMPARE(tiff->read(entry.value_at, 2), 1u);
                    ++orientations;
                }
            }
        }
        // Orientations are set to 1, not removed, so the second one must still be there.
        QCOMPARE(orientations, placement.second_orientation == ExifDirectory::None ? 1 : 2);
    }

    void broken_exif_is_dropped_data()
    {
        QTest::addColumn<QByteArray>("tiff");
        const auto with = [](auto change) {
            CameraExif options;
            change(options);
            return Hostile::camera_exif(options).tiff;
        };
        const QByteArray whole = Hostile::camera_exif().tiff;
        const quint32 past = quint32(whole.size());
        QTest::newRow("Exif pointer past the end") << with([=](CameraExif &o) { o.exif_pointer = past; });
        QTest::newRow("Exif pointer 0xFFFFFFFF") << with([](CameraExif &o) { o.exif_pointer = 0xFFFFFFFF; });
        QTest::newRow("GPS pointer past the end") << with([=](CameraExif &o) { o.gps_pointer = past; });
        QTest::newRow("GPS pointer into the first directory")
            << with([](CameraExif &o) { o.gps_pointer = 8; });
        QTest::newRow("two GPS pointers") << with([](CameraExif &o) { o.second_gps_pointer = true; });
        QTest::newRow("GPS value past the end")
            << with([](CameraExif &o) { o.gps_value_offset = 0x7FFFFFF0; });
        // This offset is tied to the layout camera_exif() builds, as is the 0xB0 used below.
        QTest::newRow("GPS value over the Exif directory")
            << with([](CameraExif &o) { o.gps_value_offset = 0xCA; });
        // An empty directory takes 6 bytes, a 2-byte count and a 4-byte next offset; only 4 are
        // left here.
        QTest::newRow("thumbnail directory past the end")
            << with([=](CameraExif &o) { o.thumbnail_directory = past - 4; });
        QTest::newRow("thumbnail directory is the first")
            << with([](CameraExif &o) { o.thumbnail_directory = 8; });
        // The directory names itself as the next one, so a walk that kept no record would never
        // end.
        QTest::newRow("thumbnail directories in a loop") << with(
            [](CameraExif &o) { o.thumbnail_next = quint32(Hostile::camera_exif().thumbnail_directory_at); });
        // Added to an offset in 32 bits, a length this large wraps round: 0x100 + 0xFFFFFF00 gives
        // 0, which would pass as an end inside the block.
        QTest::newRow("thumbnail longer than the data")
            << with([](CameraExif &o) { o.thumbnail_length = 0xFFFFFF00; });
        QTest::newRow("thumbnail over the first directory")
            << with([](CameraExif &o) { o.thumbnail_offset = 10; });
        QTest::newRow("thumbnail over the header") << with([](CameraExif &o) {
            o.thumbnail_offset = 0;
            o.thumbnail_length = 8;
        });
        QTest::newRow("Exif directory is the first") << with([](CameraExif &o) { o.exif_pointer = 8; });
        // The first directory lies at 4, where its offset doubles as its count of 4 entries:
        // removing the GPS pointer would change the offset.
        const QByteArray plain_entry("\x01\0\x01\0\0\0\0\0\0\0", 10);
        // Read from 4, the bytes 04 00 are the count. The first entry starts at 6 and takes its
        // tag from the last two header bytes; each entry is 12 bytes, so the GPS pointer stands
        // second, at 18, and leads to 0x3C, or 60, in the zeros at the end.
        QTest::newRow("first directory over the header") << QByteArray("II\x2A\0\x04\0\0\0", 8) + plain_entry
                + QByteArray("\x25\x88\x04\0\x01\0\0\0\x3C\0\0\0", 12) + QByteArray("\x01\0", 2) + plain_entry
                + QByteArray("\x02\0", 2) + plain_entry + QByteArray(12, '\0');
        QTest::newRow("cut inside the Exif directory") << whole.left(0xB0);
        QTest::newRow("no byte order") << QByteArray("XX") + whole.mid(2);
        QTest::newRow("not 42") << whole.left(2) + QByteArray("\x2B\0", 2) + whole.mid(4);
        ExifPlacement loop;
        loop.loop_back = ExifDirectory::Interoperability;
        QTest::newRow("Interoperability directory points back to IFD0")
            << Hostile::exif_with_directories(loop);
        loop.loop_back = ExifDirectory::Thumbnail;
        QTest::newRow("thumbnail's directory points back to IFD0") << Hostile::exif_with_directories(loop);
        ExifPlacement deep;
        deep.empty_chained = ImgsPress::max_exif_depth;
        QTest::newRow("thumbnail and eight directories after it") << Hostile::exif_with_directories(deep);
        // IFD0 and the empty directories its SubIFDs pointer leads to: one more than the walk takes.
        const int subs = ImgsPress::max_exif_directories;
        const auto long_le = [](quint32 value) {
            return QByteArray(1, char(value)) + char(value >> 8) + char(value >> 16) + char(value >> 24);
        };
        // The header takes 8 bytes and IFD0 2 + 12 + 4, so the offset array starts at 26. With 16
        // SubIFDs it ends at 26 + 64 = 90, where the directories of 6 bytes each begin: 90, 96 and
        // so on.
        QByteArray many = QByteArray("II\x2A\0\x08\0\0\0\x01\0\x4A\x01\x04\0", 14) + long_le(quint32(subs))
            + long_le(26) + long_le(0);
        for (int i = 0; i < subs; ++i)
            many += long_le(quint32(26 + 4 * subs + 6 * i));
        many += QByteArray(6 * subs, '\0');
        QTest::newRow("IFD0 and 16 SubIFDs") << many;
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("larger than one segment holds") << whole + QByteArray(ImgsPress::max_exif_bytes, '\0');
    }

    void broken_exif_is_dropped()
    {
        QFETCH(QByteArray, tiff);
        QCOMPARE(ImgsPress::exif_for_output(tiff, QSize(780, 585)), QByteArray());
    }

    void parts_that_are_missing_stay_missing()
    {
        CameraExif options;
        options.gps = false;
        options.thumbnail = false;
        options.orientation = 0;
        const QByteArray source = Hostile::camera_exif(options).tiff;
        const QByteArray out = ImgsPress::exif_for_output(source, QSize(780, 585));
        const Parsed after = parsed(out);
        QVERIFY(after.first.find(0x0112) == nullptr);
        QCOMPARE(number_of(after, after.exif, 0xA002), 780u);
        // Only the two dimensions changed.
        int changed = 0;
        for (int i = 0; i < out.size(); ++i)
            changed += out[i] != source[i];
        // Each dimension is one 4-byte value, so at most 8 bytes may differ.
        QVERIFY(changed > 0 && changed <= 8);
    }

    void density_from_exif_data()
    {
        QTest::addColumn<QByteArray>("tiff");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("x");
        QTest::newRow("camera, 300 dpi") << Hostile::camera_exif().tiff << 1 << 300;
        QTest::newRow("cut before the resolution") << Hostile::camera_exif().tiff.left(0x60) << 0 << 0;
        QTest::newRow("empty") << QByteArray() << 0 << 0;
    }

    void density_from_exif()
    {
        QFETCH(QByteArray, tiff);
        QFETCH(int, unit);
        QFETCH(int, x);
        const ImgsPress::PixelDensity density = ImgsPress::density_from_exif(tiff);
        QCOMPARE(density.unit, unit);
        QCOMPARE(density.x, x);
        QCOMPARE(density.y, x);
    }

    // PNG unit 1 counts pixels per metre: 11811 × 0.0254 is 299.9994, so the result is rounded,
    // not cut. Unit 0 gives only a ratio, reduced to lowest terms, as 2:4 to 1:2. A density that
    // is zero or above 65535 on one axis clears both, since a JFIF header has 16 bits for each.
    void density_from_png_data()
    {
        QTest::addColumn<quint32>("x");
        QTest::addColumn<quint32>("y");
        QTest::addColumn<int>("png_unit");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("dpi_x");
        QTest::addColumn<int>("dpi_y");
        QTest::newRow("300 dpi") << 11811u << 11811u << 1 << 1 << 300 << 300;
        QTest::newRow("72 by 144 dpi") << 2835u << 5669u << 1 << 1 << 72 << 144;
        QTest::newRow("aspect 2:4") << 2u << 4u << 0 << 0 << 1 << 2;
        QTest::newRow("aspect past 16 bits") << 0x10001u << 1u << 0 << 0 << 0 << 0;
        QTest::newRow("dpi past 16 bits") << 0xFFFFFFFFu << 11811u << 1 << 0 << 0 << 0;
        QTest::newRow("zero") << 0u << 11811u << 1 << 0 << 0 << 0;
    }

    void density_from_png()
    {
        QFETCH(quint32, x);
        QFETCH(quint32, y);
        QFETCH(int, png_unit);
        QFETCH(int, unit);
        QFETCH(int, dpi_x);
        QFETCH(int, dpi_y);
        const ImgsPress::PixelDensity density = ImgsPress::density_from_png(x, y, png_unit);
        QCOMPARE(density.unit, unit);
        QCOMPARE(density.x, dpi_x);
        QCOMPARE(density.y, dpi_y);
    }
};

QTEST_GUILESS_MAIN(ExifRewriteTest)
#include "tst_exif_rewrite.moc"
