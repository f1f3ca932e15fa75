/*
 * Checks the picture resampler in three ways: against a separate reference implementation, between
 * its own sets of inner loops, and against pictures whose result is known beforehand.
 * lanczos_resize exercises the ordinary entry point, while resample_with feeds the same source row
 * by row to one chosen set of loops. Differences are measured byte by byte in 8-bit steps by
 * deviation, with a bound on the worst and, against the reference, on the mean. The sources come
 * from fixed seeds or formulas, so a failure repeats.
 */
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
    // The scalar set must stay first: vector_passes_match_the_plain_ones takes the first result as
    // the one to compare the others with.
    std::vector<std::pair<const char *, const ImgsPress::ResamplePasses *>> all {
        {"scalar", &ImgsPress::scalar_passes()}, {"baseline", &ImgsPress::baseline_passes()}};
    // A null pointer means that this set cannot be used here.
    if (ImgsPress::avx2_passes())
        all.emplace_back("avx2", ImgsPress::avx2_passes());
    return all;
}

// The picture's rows as a stream, resampled with the given passes.
QImage resample_with(const ImgsPress::ResamplePasses &passes, const QImage &source, QSize to)
{
    // Each call of the lambda hands out the next row, from the top down, and nothing rewinds the
    // counter, so a stream serves one resampling only. The rows point into the source, which must
    // outlive the call.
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

// Both pictures need the same size and the same layout of 8-bit channels, since only the first is
// asked for them. Bytes that pad the end of a row are left out. Differences of 0, 2, 1 and 1 give
// a worst of 2 and a mean of 1.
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

// Random bytes in every channel, alpha included, so that any value a pass
// takes from the wrong lane, row or pixel shows; binary noise (each byte 0
// or 255) rings the most.
QImage noise_picture(QSize size, QImage::Format format, bool binary, quint32 seed)
{
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        random.fillRange(row, image.width());
        // Spreads the lowest bit of each byte over the whole byte: 0x35 becomes 0xFF and 0x34
        // becomes 0.
        if (binary)
            for (int x = 0; x < image.width(); ++x)
                for (int shift = 0; shift < 32; shift += 8)
                    row[x] = (row[x] & ~(0xFFu << shift)) | ((row[x] >> shift & 1) * 0xFFu << shift);
    }
    // Converting, rather than filling the target format with random bytes, keeps premultiplied
    // colours from exceeding their alpha.
    return image.convertToFormat(format);
}

// Output positions whose filter window lies wholly inside the picture.
bool window_inside(int position, int in, int out)
{
    // The kernel reaches 3 input pixels to each side when enlarging, and 3 x scale when shrinking.
    // From 80 to 31 pixels the scale is 2.58 and the reach 7.74: position 2 has its centre at 6.45
    // and is cut off by the edge, position 3 at 9.03 is the first inside.
    const double scale = double(in) / out, support = 3.0 * std::max(1.0, scale);
    const double center = (position + 0.5) * scale;
    return center - support >= 0.0 && center + support <= in;
}

// Where output position lies in input pixel indices (pixel j spans j to j + 1).
double source_position(int position, int in, int out)
{
    // Half a pixel is added to reach the centre of the output pixel and taken off again to get
    // back to an input index. From 80 to 31, position 3 gives 9.03 - 0.5 = 8.53.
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
        QTest::addColumn<bool>("binary_noise");
        QTest::newRow("shrink by 5, rgb")
            << QSize(400, 300) << QSize(78, 58) << int(QImage::Format_RGB888) << false;
        QTest::newRow("shrink by 2.56, rgba")
            << QSize(200, 120) << QSize(78, 46) << int(QImage::Format_RGBA8888_Premultiplied) << false;
        QTest::newRow("shrink, unpremultiplied argb read directly")
            << QSize(200, 120) << QSize(78, 46) << int(QImage::Format_ARGB32) << false;
        QTest::newRow("shrink, rgb32 read directly")
            << QSize(200, 120) << QSize(78, 46) << int(QImage::Format_RGB32) << false;
        QTest::newRow("enlarge, grey")
            << QSize(32, 20) << QSize(78, 48) << int(QImage::Format_Grayscale8) << false;
        QTest::newRow("enlarge one pixel")
            << QSize(1, 1) << QSize(10, 10) << int(QImage::Format_RGB888) << false;
        QTest::newRow("shrink one direction")
            << QSize(90, 33) << QSize(30, 60) << int(QImage::Format_RGB888) << false;
        QTest::newRow("enlarge tiny 2x2")
            << QSize(2, 2) << QSize(100, 100) << int(QImage::Format_RGB888) << false;
        QTest::newRow("enlarge tiny 7x13, rgba")
            << QSize(7, 13) << QSize(100, 185) << int(QImage::Format_RGBA8888_Premultiplied) << false;
        QTest::newRow("enlarge tiny 16x16, grey")
            << QSize(16, 16) << QSize(130, 130) << int(QImage::Format_Grayscale8) << false;
        QTest::newRow("enlarge tiny 16x16, unpremultiplied rgba")
            << QSize(16, 16) << QSize(130, 130) << int(QImage::Format_RGBA8888) << false;
        // The strongest ringing, where the sums run furthest past 0 and 255.
        QTest::newRow("enlarge tiny 3x2, binary noise")
            << QSize(3, 2) << QSize(100, 66) << int(QImage::Format_RGB888) << true;
        QTest::newRow("enlarge 9x7, binary noise, rgba")
            << QSize(9, 7) << QSize(130, 101) << int(QImage::Format_RGBA8888) << true;
        QTest::newRow("shrink by 2.56, binary noise")
            << QSize(200, 150) << QSize(78, 58) << int(QImage::Format_RGB888) << true;
    }

    void matches_the_reference()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(int, format);
        QFETCH(bool, binary_noise);
        QImage source = binary_noise
            ? noise_picture(from, QImage::Format_ARGB32, true, 3)
            : textured_picture(from.width(), from.height(), QImage::Format_ARGB32, 7);
        // Gives these rows an alpha that jumps between neighbours, such as 222 at x = 6 and 3 at x
        // = 7 in the first row. It has to happen before the conversion below, so that
        // premultiplied colours are worked out from this alpha. Binary noise brings its own random
        // alpha.
        if (!binary_noise
            && (format == QImage::Format_RGBA8888_Premultiplied || format == QImage::Format_ARGB32)) {
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x) {
                    const QRgb p = source.pixel(x, y);
                    source.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x * 37 + y * 11) % 256));
                }
        }
        source = source.convertToFormat(QImage::Format(format));
        // The reference gets this converted copy, while the calls below get the source in its own
        // format. A channel taken from the wrong place when reading a format directly therefore
        // shows as a deviation.
        const QImage layout = ImgsPress::to_resampler_format(source);
        const QImage reference = reference_lanczos(layout, to.width(), to.height());

        const QImage ours = ImgsPress::lanczos_resize(source, to.width(), to.height());
        QCOMPARE(ours.size(), to);
        QCOMPARE(ours.format(), layout.format());
        const Deviation whole = deviation(ours, reference);
        QVERIFY2(whole.worst <= 2, qPrintable(QString("worst %1").arg(whole.worst)));
        // Catches a steady bias that the bound on the worst lets through: a result one step too
        // bright everywhere has a worst of only 1, but a mean of 1 as well.
        QVERIFY(whole.mean < 0.5);
        // lanczos_resize picks its loops itself, so each set is also run by name against the same
        // reference.
        for (const auto &[name, passes] : available_passes()) {
            const Deviation streamed = deviation(resample_with(*passes, source, to), reference);
            QVERIFY2(streamed.worst <= 2, qPrintable(QString("%1: worst %2").arg(name).arg(streamed.worst)));
            QVERIFY2(streamed.mean < 0.5, qPrintable(QString("%1: mean %2").arg(name).arg(streamed.mean)));
        }
    }

    // Reducing, the vector passes compute the plain passes' integers;
    // enlarging, in floats, they differ by at most the one step that
    // rounding once per tap (FMA) may make. Every layout, widths that leave
    // each vector loop a tail, heights that leave the last batch of rows
    // short, single rows and columns.
    void vector_passes_match_the_plain_ones_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<int>("format");
        QTest::newRow("rgb, shrink") << QSize(1003, 77) << QSize(101, 9) << int(QImage::Format_RGB888);
        QTest::newRow("rgb, enlarge") << QSize(37, 19) << QSize(200, 103) << int(QImage::Format_RGB888);
        QTest::newRow("rgb32") << QSize(333, 41) << QSize(100, 13) << int(QImage::Format_RGB32);
        QTest::newRow("argb32") << QSize(259, 33) << QSize(101, 12) << int(QImage::Format_ARGB32);
        QTest::newRow("argb32, enlarge") << QSize(259, 33) << QSize(780, 99) << int(QImage::Format_ARGB32);
        QTest::newRow("argb32 premultiplied")
            << QSize(261, 35) << QSize(101, 13) << int(QImage::Format_ARGB32_Premultiplied);
        QTest::newRow("rgba8888") << QSize(263, 17) << QSize(99, 6) << int(QImage::Format_RGBA8888);
        QTest::newRow("rgba8888 premultiplied")
            << QSize(301, 37) << QSize(131, 16) << int(QImage::Format_RGBA8888_Premultiplied);
        QTest::newRow("rgba8888 premultiplied, enlarge")
            << QSize(30, 12) << QSize(131, 52) << int(QImage::Format_RGBA8888_Premultiplied);
        QTest::newRow("grey") << QSize(1001, 23) << QSize(130, 3) << int(QImage::Format_Grayscale8);
        QTest::newRow("one column") << QSize(3, 50) << QSize(1, 16) << int(QImage::Format_RGB888);
        QTest::newRow("one column, enlarge")
            << QSize(1, 50) << QSize(100, 5000) << int(QImage::Format_RGB888);
        QTest::newRow("one row") << QSize(500, 1) << QSize(100, 1) << int(QImage::Format_RGBA8888);
        QTest::newRow("same width") << QSize(200, 30) << QSize(200, 30) << int(QImage::Format_RGB888);
    }

    void vector_passes_match_the_plain_ones()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(int, format);
        const QImage source = noise_picture(from, QImage::Format(format), false, 11);
        // All held at once, so that no result lands in the memory of an
        // equal one and a value left unwritten cannot pass for right.
        std::vector<QImage> results;
        for (const auto &[name, passes] : available_passes())
            results.push_back(resample_with(*passes, source, to));
        const QImage &plain = results.front();
        // Only the width decides whether a row counts as enlarging. That works because in the rows
        // above the height grows exactly when the width does; a row that enlarges one direction
        // and shrinks the other would need a different rule. Equal sizes count as reducing and
        // allow no difference.
        const int allowed = to.width() > from.width() ? 1 : 0;
        for (size_t i = 1; i < results.size(); ++i) {
            QCOMPARE(results[i].size(), plain.size());
            const int worst = deviation(results[i], plain).worst;
            // The names come from a second call, which returns the sets in the same order as the
            // results.
            QVERIFY2(worst <= allowed,
                     qPrintable(QString("%1: %2 off").arg(available_passes()[i].first).arg(worst)));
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
        // The ramps run from 0 to 240 over the picture, which therefore needs at least two pixels
        // each way. At 80 pixels wide, red rises by 240 / 79 = 3.04 a pixel, so a slip of half a
        // pixel would move it by 1.52, past the 1.0 allowed below.
        const double across = 240.0 / (from.width() - 1), down = 240.0 / (from.height() - 1);
        QImage source(from, QImage::Format_RGB888);
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x)
                source.setPixel(x, y, qRgb(qRound(across * x), qRound(down * y), 128));
        // The rounding of the source ramp adds up to half a step.
        const auto check = [&](const QImage &result, const char *name) {
            for (int y = 0; y < to.height(); ++y)
                for (int x = 0; x < to.width(); ++x) {
                    // At the edges part of the window has no pixels under it, and the ramp is not
                    // expected to hold there.
                    if (!window_inside(x, from.width(), to.width())
                        || !window_inside(y, from.height(), to.height()))
                        continue;
                    const QRgb pixel = result.pixel(x, y);
                    const double red = across * source_position(x, from.width(), to.width());
                    const double green = down * source_position(y, from.height(), to.height());
                    // Blue is the same everywhere and must come back exactly. A failure returns
                    // from the lambda alone, so the checks that follow it still run.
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
        // The reference is held to the ramp as well, since a slip shared by it and the resampler
        // would go unseen when the two are compared.
        check(reference_lanczos(source, to.width(), to.height()), "reference");
        for (const auto &[name, passes] : available_passes())
            check(resample_with(*passes, source, to), name);
    }

    void flat_picture_stays_flat()
    {
        QImage source(300, 200, QImage::Format_RGB888);
        // Three different values, so that swapped channels show too. The result must be exact at
        // the edges as well, where the weights of a cut-off window still have to add up to one.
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
        // The left half becomes opaque white. Averaged without regard to alpha, a pixel half on
        // each side would come out grey, about 128; weighted by alpha it stays white and only
        // turns half transparent.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                source.setPixel(x, y, qRgba(255, 255, 255, 255));
        const QImage result = ImgsPress::lanczos_resize(ImgsPress::to_resampler_format(source), 60, 30)
                                  .convertToFormat(QImage::Format_ARGB32);
        for (int x = 0; x < 60; ++x) {
            // All source rows are alike, so one output row from the middle stands for the rest.
            const QRgb pixel = result.pixel(x, 15);
            // Fainter pixels are passed over: getting the colour back divides by alpha, and below
            // 8 a single step of rounding grows to more than 255 / 8, about 32 steps.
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
        // A Mono picture stores indices into a colour table; with black and white in it the
        // picture is grey, hence the single-channel format expected.
        if (source.format() == QImage::Format_Mono)
            source.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        // The fill value is a raw pixel, of which Mono uses the lowest bit alone. That bit is 0 in
        // 0x40ff8020, so 1 is passed to get white.
        source.fill(source.format() == QImage::Format_Mono ? 1 : 0x40ff8020);
        QCOMPARE(int(ImgsPress::to_resampler_format(source).format()), to);
    }
};

// QImage works without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(LanczosTest)
#include "tst_lanczos.moc"
