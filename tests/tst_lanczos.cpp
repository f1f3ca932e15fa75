#include "batch/resample/lanczos.h"
#include "reference_lanczos.h"
#include "test_support.h"

#include <QtTest>

class LanczosTest : public QObject {
    Q_OBJECT

private slots:
    void matches_the_reference_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<int>("format");
        QTest::newRow("shrink by 5, rgb") << QSize(400, 300) << QSize(78, 58) << int(QImage::Format_RGB888);
        QTest::newRow("shrink by 2.56, rgba")
            << QSize(200, 120) << QSize(78, 46) << int(QImage::Format_RGBA8888_Premultiplied);
        QTest::newRow("shrink, unpremultiplied argb read directly")
            << QSize(200, 120) << QSize(78, 46) << int(QImage::Format_ARGB32);
        QTest::newRow("shrink, rgb32 read directly")
            << QSize(200, 120) << QSize(78, 46) << int(QImage::Format_RGB32);
        QTest::newRow("enlarge, grey") << QSize(32, 20) << QSize(78, 48) << int(QImage::Format_Grayscale8);
        QTest::newRow("enlarge one pixel") << QSize(1, 1) << QSize(10, 10) << int(QImage::Format_RGB888);
        QTest::newRow("shrink one direction") << QSize(90, 33) << QSize(30, 60) << int(QImage::Format_RGB888);
    }

    void matches_the_reference()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(int, format);
        QImage source = textured_picture(from.width(), from.height(), QImage::Format_ARGB32, 7);
        if (format == QImage::Format_RGBA8888_Premultiplied || format == QImage::Format_ARGB32) {
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x) {
                    const QRgb p = source.pixel(x, y);
                    source.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x * 37 + y * 11) % 256));
                }
        }
        source = source.convertToFormat(QImage::Format(format));
        const QImage ours = ImgsPress::lanczos_resize(source, to.width(), to.height());
        QCOMPARE(ours.size(), to);
        const QImage layout = ImgsPress::to_resampler_format(source);
        QCOMPARE(ours.format(), layout.format());
        const QImage reference = reference_lanczos(layout, to.width(), to.height());

        const int values = to.width() * channels_of(layout.format());
        double total = 0.0;
        int worst = 0;
        for (int y = 0; y < to.height(); ++y)
            for (int i = 0; i < values; ++i) {
                const int difference =
                    std::abs(int(ours.constScanLine(y)[i]) - int(reference.constScanLine(y)[i]));
                worst = std::max(worst, difference);
                total += difference;
            }
        QVERIFY2(worst <= 2, qPrintable(QString("worst %1").arg(worst)));
        QVERIFY(total / (double(values) * to.height()) < 0.5);
    }

    void flat_picture_stays_flat()
    {
        QImage source(300, 200, QImage::Format_RGB888);
        source.fill(QColor(12, 200, 99));
        const QImage result = ImgsPress::lanczos_resize(source, 78, 52);
        for (int y = 0; y < result.height(); ++y)
            for (int x = 0; x < result.width(); ++x)
                QCOMPARE(result.pixelColor(x, y), QColor(12, 200, 99));
    }

    void transparent_black_does_not_darken_edges()
    {
        QImage source(200, 100, QImage::Format_ARGB32);
        source.fill(Qt::transparent);  // transparent black
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                source.setPixel(x, y, qRgba(255, 255, 255, 255));
        const QImage result = ImgsPress::lanczos_resize(ImgsPress::to_resampler_format(source), 60, 30)
                                  .convertToFormat(QImage::Format_ARGB32);
        for (int x = 0; x < 60; ++x) {
            const QRgb pixel = result.pixel(x, 15);
            if (qAlpha(pixel) >= 8)
                QVERIFY2(
                    qRed(pixel) >= 240,
                    qPrintable(QString("x %1 red %2 alpha %3").arg(x).arg(qRed(pixel)).arg(qAlpha(pixel))));
        }
    }

    void formats_for_the_resampler_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("rgb32") << int(QImage::Format_RGB32) << int(QImage::Format_RGB888);
        QTest::newRow("argb32") << int(QImage::Format_ARGB32) << int(QImage::Format_RGBA8888_Premultiplied);
        QTest::newRow("rgba64") << int(QImage::Format_RGBA64) << int(QImage::Format_RGBA8888_Premultiplied);
        QTest::newRow("grey16") << int(QImage::Format_Grayscale16) << int(QImage::Format_Grayscale8);
        QTest::newRow("mono") << int(QImage::Format_Mono) << int(QImage::Format_Grayscale8);
        QTest::newRow("rgb32 holding grey") << int(QImage::Format_RGB32) << int(QImage::Format_RGB888);
    }

    void formats_for_the_resampler()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QImage source(8, 8, QImage::Format(from));
        if (source.format() == QImage::Format_Mono)
            source.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        source.fill(source.format() == QImage::Format_Mono ? 1 : 0x40ff8020);
        QCOMPARE(int(ImgsPress::to_resampler_format(source).format()), to);
    }
};

QTEST_GUILESS_MAIN(LanczosTest)
#include "tst_lanczos.moc"
