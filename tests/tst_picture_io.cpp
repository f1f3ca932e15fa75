#include "batch/batch_error.h"
#include "batch/picture_io.h"
#include "test_support.h"

#include <QColorSpace>
#include <QImageReader>
#include <QtTest>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

// A CMYK JPEG as Photoshop writes it (Adobe marker, inverted values).
QByteArray cmyk_jpeg(int width, int height, const uchar inverted_cmyk[4])
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uchar> row(size_t(width) * 4);
    for (int x = 0; x < width; ++x)
        std::copy(inverted_cmyk, inverted_cmyk + 4, row.begin() + x * 4);
    while (info.next_scanline < info.image_height) {
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray data(reinterpret_cast<const char *>(buffer), int(size));
    std::free(buffer);
    return data;
}

}  // namespace

class PictureIoTest : public QObject {
    Q_OBJECT

private slots:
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

    void scaled_jpeg_decode_keeps_the_picture()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/big.jpg";
        const QImage original = textured_picture(3200, 1600);
        write_picture(original, path, "jpeg", 95);
        ImgsPress::PictureSource source(path);
        QCOMPARE(source.size(), QSize(3200, 1600));
        const QImage half = source.decode_for(QSize(780, 390));
        QCOMPARE(half.size(), QSize(1600, 800));
        QCOMPARE(half.format(), QImage::Format_RGB888);
        const QColor expected = original.pixelColor(2400, 400), got = half.pixelColor(1200, 200);
        QVERIFY(std::abs(expected.red() - got.red()) < 25 && std::abs(expected.green() - got.green()) < 25);
    }

    void cmyk_jpeg_reads_as_rgb()
    {
        QTemporaryDir dir;
        const uchar red[4] = {255, 0, 0, 255};
        write_bytes(dir.path() + "/cmyk.jpg", cmyk_jpeg(32, 16, red));
        ImgsPress::PictureSource source(dir.path() + "/cmyk.jpg");
        const QImage image = source.decode_full();
        QCOMPARE(image.size(), QSize(32, 16));
        const QColor pixel = image.pixelColor(10, 5);
        QVERIFY2(pixel.red() > 240 && pixel.green() < 15 && pixel.blue() < 15, qPrintable(pixel.name()));
    }

    void grey_jpeg_reads_as_grey()
    {
        QTemporaryDir dir;
        write_picture(textured_picture(64, 32, QImage::Format_Grayscale8), dir.path() + "/grey.jpg", "jpeg");
        ImgsPress::PictureSource source(dir.path() + "/grey.jpg");
        QCOMPARE(source.decode_full().format(), QImage::Format_Grayscale8);
    }

    void unreadable_files_throw_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("hello");
        QTest::newRow("jpeg signature only") << QByteArray("\xff\xd8\xff\xe0", 4);
        QTest::newRow("png signature only") << QByteArray("\x89PNG\r\n\x1a\n", 8);
    }

    void unreadable_files_throw()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        write_bytes(dir.path() + "/x.png", content);
        QVERIFY_EXCEPTION_THROWN(ImgsPress::PictureSource(dir.path() + "/x.png").decode_full(),
                                 ImgsPress::BatchError);
    }

    void transient_png_round_trips()
    {
        QTemporaryDir dir;
        QImage image(50, 20, QImage::Format_ARGB32);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 50; ++x)
                image.setPixel(x, y, qRgba(x * 5, y * 12, 200, (x * 17 + y * 3) % 256));
        QImage premultiplied = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        premultiplied.setColorSpace(QColorSpace::DisplayP3);
        ImgsPress::save_transient_png(premultiplied, dir.path() + "/t.png");

        QImageReader reader(dir.path() + "/t.png");
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage back = reader.read();
        QCOMPARE(back.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        const QImage expected = premultiplied.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage got = back.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 50; ++x) {
                const QRgb a = expected.pixel(x, y), b = got.pixel(x, y);
                QVERIFY(std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qBlue(a) - qBlue(b)) <= 1 && qAlpha(a) == qAlpha(b));
            }
    }

    void saving_never_leaves_a_partial_file()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/out.jpg";
        write_bytes(path, "earlier output");
        // A null picture cannot be written: the earlier file stays whole.
        QVERIFY_EXCEPTION_THROWN(ImgsPress::save_picture(QImage(), path), ImgsPress::BatchError);
        QCOMPARE(read_bytes(path), QByteArray("earlier output"));
        QCOMPARE(names_in(dir.path()), QStringList{"out.jpg"});
    }
};

QTEST_GUILESS_MAIN(PictureIoTest)
#include "tst_picture_io.moc"
