/*
 * Feeds hand-built Exif payloads to exif_orientation and compares the number it returns. Qt Test
 * runs orientation() once for each row that orientation_data() adds. An intact entry gives back
 * its own value; a payload that lacks one, or whose entry, offset or header is wrong, has to give
 * 1, the upright orientation, instead of failing.
 */
#include "batch/codec/exif_orientation.h"
#include "hostile_inputs.h"

#include <QtTest>

using Hostile::exif_with_entries;
using Hostile::ExifEntry;

class ExifOrientationTest : public QObject {
    Q_OBJECT

private slots:
    // clang-format off
    void orientation_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("orientation");
        const ExifEntry width {0x0100, 3, 1, 4000};
        for (const bool little : {true, false}) {
            const QString order = little ? "little endian" : "big endian";
            // The byte order goes into the name, so the rows below, added twice, stay distinct.
            const auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(order + ", " + name)); };
            row("SHORT 6") << exif_with_entries(little, {{0x0112, 3, 1, 6}}) << 6;
            row("SHORT 8 after another tag") << exif_with_entries(little, {width, {0x0112, 3, 1, 8}}) << 8;
            row("LONG 6") << exif_with_entries(little, {{0x0112, 4, 1, 6}}) << 6;
            row("tag missing") << exif_with_entries(little, {width}) << 1;
            row("value 9") << exif_with_entries(little, {{0x0112, 3, 1, 9}}) << 1;
            row("value 0") << exif_with_entries(little, {{0x0112, 3, 1, 0}}) << 1;
            // Cut to 16 bits, 0x10006 would be 6, a valid orientation. Expecting 1 shows that the
            // range check sees the whole LONG.
            row("LONG above 16 bits") << exif_with_entries(little, {{0x0112, 4, 1, 0x10006}}) << 1;
            row("count 2") << exif_with_entries(little, {{0x0112, 3, 2, 6}}) << 1;
            row("BYTE type") << exif_with_entries(little, {{0x0112, 1, 1, 6}}) << 1;
            row("more entries declared than present") << exif_with_entries(little, {width}, 500) << 1;
        }
        const QByteArray six = exif_with_entries(true, {{0x0112, 3, 1, 6}});
        QTest::newRow("offset past the end") << Hostile::exif_with_ifd_offset(1000) << 1;
        QTest::newRow("offset 0x7FFFFFFF") << Hostile::exif_with_ifd_offset(0x7FFFFFFF) << 1;
        QTest::newRow("offset 0xFFFFFFFF") << Hostile::exif_with_ifd_offset(0xFFFFFFFF) << 1;
        QTest::newRow("cut inside the entry") << six.left(six.size() - 8) << 1;
        // The signature is "Exif" and two zero bytes. Here the zeros are gone, so the TIFF header
        // begins two bytes early.
        QTest::newRow("no Exif signature") << QByteArray("Exif") + six.mid(6) << 1;
        QTest::newRow("no byte order") << six.left(6) + "XX" + six.mid(8) << 1;
        QTest::newRow("empty") << QByteArray() << 1;
    }
    // clang-format on

    void orientation()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, orientation);
        QCOMPARE(ImgsPress::exif_orientation(payload), orientation);
    }
};

QTEST_GUILESS_MAIN(ExifOrientationTest)
#include "tst_exif_orientation.moc"
