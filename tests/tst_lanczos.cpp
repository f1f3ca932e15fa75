#include "batch/resample/lanczos.h"
#include "batch/resample/row_resampler.h"
#include "reference_lanczos.h"
#include "test_support.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Every set of inner loops this processor runs, with a name for messages:
// the plain one too, which x86-64 builds never choose.
std::vector<std::pair<const char *, const ImgsPress::ResamplePasses *>> available_passes()
{
    std::vector<std::pair<const char *, const ImgsPress::ResamplePasses *>> all {
        {"scalar", &ImgsPress::scalar_passes()}, {"baseline", &ImgsPress::baseline_passes()}};
    if (ImgsPress::avx2_passes())
        all.emplace_back("avx2", ImgsPress::avx2_passes());
    return all;
}

// The picture's rows as a stream, resampled with the given passes.
QImage resample_with(const ImgsPress::ResamplePasses &passes, const QImage &source, QSize to)
{
    int row = 0;
    const ImgsPress::RowStream rows {source.size(), source.format(), source.colorSpace(), [&] {
                                         return source.constScanLine(row++);
                                     }};
    return ImgsPress::resample_stream(rows, to.width(), to.height(), passes);
}

struct Deviation {
    int worst = 0;
    double mean = 0.0;
};

Deviation deviation(const QImage &a, const QImage &b)
{
    const int values = a.width() * channels_of(a.format());
    Deviation result;
    double total = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < values; ++i) {
            const int difference = std::abs(int(a.constScanLine(y)[i]) - int(b.constScanLine(y)[i]));
            result.worst = std::max(result.worst, difference);
            total += difference;
        }
    result.mean = total / (double(values) * a.height());
    return result;
}

// Output positions whose filter window lies wholly inside the picture.
bool window_inside(int position, int in, int out)
{
    const double scale = double(in) / out, support = 3.0 * std::max(1.0, scale);
    const double center = (position + 0.5) * scale;
    return center - support >= 0.0 && center + support <= in;
}

// Where output position lies in input pixel indices (pixel j spans j to j + 1).
double source_position(int position, int in, int out)
{
    return (position + 0.5) * in / out - 0.5;
}

}  // namespace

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
        QTest::newRow("enlarge tiny 2x2") << QSize(2, 2) << QSize(100, 100) << int(QImage::Format_RGB888);
        QTest::newRow("enlarge tiny 7x13, rgba")
            << QSize(7, 13) << QSize(100, 185) << int(QImage::Format_RGBA8888_Premultiplied);
        QTest::newRow("enlarge tiny 16x16, grey")
            << QSize(16, 16) << QSize(130, 130) << int(QImage::Format_Grayscale8);
        QTest::newRow("enlarge tiny 16x16, unpremultiplied rgba")
            << QSize(16, 16) << QSize(130, 130) << int(QImage::Format_RGBA8888);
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
        const QImage layout = ImgsPress::to_resampler_format(source);
        const QImage reference = reference_lanczos(layout, to.width(), to.height());

        const QImage ours = ImgsPress::lanczos_resize(source, to.width(), to.height());
        QCOMPARE(ours.size(), to);
        QCOMPARE(ours.format(), layout.format());
        const Deviation whole = deviation(ours, reference);
        QVERIFY2(whole.worst <= 2, qPrintable(QString("worst %1").arg(whole.worst)));
        QVERIFY(whole.mean < 0.5);
        for (const auto &[name, passes] : available_passes()) {
            const Deviation streamed = deviation(resample_with(*passes, source, to), reference);
            QVERIFY2(streamed.worst <= 2, qPrintable(QString("%1: worst %2").arg(name).arg(streamed.worst)));
            QVERIFY2(streamed.mean < 0.5, qPrintable(QString("%1: mean %2").arg(name).arg(streamed.mean)));
        }
    }

    // A normalised symmetric kernel gives back a linear ramp away from the
    // edges: red rises across, green down. A half-pixel slip in where the
    // samples lie would shift the ramp by more than a step.
    void linear_ramp_is_reproduced_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("shrink by 2.58") << QSize(80, 70) << QSize(31, 27);
        QTest::newRow("shrink by 5.1") << QSize(240, 200) << QSize(47, 39);
        QTest::newRow("enlarge by 3.75") << QSize(40, 30) << QSize(150, 112);
        QTest::newRow("enlarge by 1.3") << QSize(60, 50) << QSize(78, 65);
    }

    void linear_ramp_is_reproduced()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        const double across = 240.0 / (from.width() - 1), down = 240.0 / (from.height() - 1);
        QImage source(from, QImage::Format_RGB888);
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x)
                source.setPixel(x, y, qRgb(qRound(across * x), qRound(down * y), 128));
        // The rounding of the source ramp adds up to half a step.
        const auto check = [&](const QImage &result, const char *name) {
            for (int y = 0; y < to.height(); ++y)
                for (int x = 0; x < to.width(); ++x) {
                    if (!window_inside(x, from.width(), to.width())
                        || !window_inside(y, from.height(), to.height()))
                        continue;
                    const QRgb pixel = result.pixel(x, y);
                    const double red = across * source_position(x, from.width(), to.width());
                    const double green = down * source_position(y, from.height(), to.height());
                    QVERIFY2(std::abs(qRed(pixel) - red) <= 1.0 && std::abs(qGreen(pixel) - green) <= 1.0
                                 && qBlue(pixel) == 128,
                             qPrintable(QString("%1 at %2,%3: %4 %5 for %6 %7")
                                            .arg(name)
                                            .arg(x)
                                            .arg(y)
                                            .arg(qRed(pixel))
                                            .arg(qGreen(pixel))
                                            .arg(red)
                                            .arg(green)));
                }
        };
        check(reference_lanczos(source, to.width(), to.height()), "reference");
        for (const auto &[name, passes] : available_passes())
            check(resample_with(*passes, source, to), name);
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
