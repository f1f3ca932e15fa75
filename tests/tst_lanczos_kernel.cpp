#include "batch/resample/lanczos_kernel.h"

#include <QtTest>

#include <cmath>

namespace {

// The weight input sample j gets at output position i; zero outside its window.
double weight_at(const ImgsPress::Kernel &kernel, int i, int j)
{
    const int k = j - kernel.first[size_t(i)];
    if (k < 0 || k >= kernel.count[size_t(i)])
        return 0.0;
    return kernel.weights[size_t(i) * kernel.stride + size_t(k)];
}

// The 16-bit half of position i's pairs that weighs sample 2 * first_pair + k.
int half_at(const ImgsPress::Kernel &kernel, int i, int k)
{
    const auto pair = quint32(kernel.pair_weights[size_t(i) * kernel.pairs + size_t(k / 2)]);
    return qint16(k % 2 == 0 ? pair & 0xFFFF : pair >> 16);
}

}  // namespace

class LanczosKernelTest : public QObject {
    Q_OBJECT

private slots:
    void sizes_data()
    {
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::newRow("camera width to 780") << 4000 << 780;
        QTest::newRow("shrink by 1.54") << 1200 << 780;
        QTest::newRow("one pixel narrower") << 781 << 780;
        QTest::newRow("same size") << 780 << 780;
        QTest::newRow("shrink by 3") << 300 << 100;
        QTest::newRow("shrink by 250") << 30000 << 120;
        QTest::newRow("enlarge by 1.56") << 500 << 780;
        QTest::newRow("enlarge by 3") << 100 << 300;
        QTest::newRow("enlarge 16") << 16 << 780;
        QTest::newRow("enlarge 13") << 13 << 1448;
        QTest::newRow("enlarge 2") << 2 << 780;
        QTest::newRow("enlarge 1") << 1 << 10;
    }

    void windows_lie_inside_the_picture_data() { sizes_data(); }
    void windows_lie_inside_the_picture()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        const ImgsPress::Kernel kernel = ImgsPress::make_kernel(in, out);
        QVERIFY(kernel.stride >= kernel.taps && kernel.stride % 8 == 0);
        for (int i = 0; i < out; ++i) {
            const int first = kernel.first[size_t(i)], count = kernel.count[size_t(i)];
            QVERIFY2(first >= 0 && count >= 1 && count <= kernel.taps && first + count <= in,
                     qPrintable(QString("position %1: first %2 count %3").arg(i).arg(first).arg(count)));
            for (int k = count; k < kernel.stride; ++k)
                QCOMPARE(kernel.weights[size_t(i) * kernel.stride + size_t(k)], 0.0f);
            // The fixed-point pairs cover the window and weigh nothing outside it.
            QVERIFY(kernel.first_pair[size_t(i)] == first / 2 && first % 2 + count <= 2 * kernel.pairs);
            for (int k = 0; k < 2 * kernel.pairs; ++k) {
                const int sample = 2 * kernel.first_pair[size_t(i)] + k;
                if (sample < first || sample >= first + count)
                    QCOMPARE(half_at(kernel, i, k), 0);
            }
        }
    }

    void weights_sum_to_one_data() { sizes_data(); }
    void weights_sum_to_one()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        const ImgsPress::Kernel kernel = ImgsPress::make_kernel(in, out);
        for (int i = 0; i < out; ++i) {
            double sum = 0.0;
            for (int j = 0; j < in; ++j)
                sum += weight_at(kernel, i, j);
            QVERIFY2(std::abs(sum - 1.0) < 1e-5,
                     qPrintable(QString("position %1: %2").arg(i).arg(sum, 0, 'g', 9)));
        }
    }

    // Each fixed-point weight is its float rounded, the rounding's remainder
    // aside, and their sum is exactly one, so that a flat picture stays flat.
    void fixed_weights_round_the_floats_data() { sizes_data(); }
    void fixed_weights_round_the_floats()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        const ImgsPress::Kernel kernel = ImgsPress::make_kernel(in, out);
        QVERIFY(kernel.bits >= 13);
        const double step = std::ldexp(1.0, -kernel.bits);
        for (int i = 0; i < out; ++i) {
            double sum = 0.0, worst = 0.0;
            for (int j = 0; j < in; ++j) {
                sum += ImgsPress::fixed_weight(kernel, i, j);
                worst = std::max(worst,
                                 std::abs(ImgsPress::fixed_weight(kernel, i, j) - weight_at(kernel, i, j)));
            }
            QVERIFY2(
                sum == 1.0 && worst <= (kernel.count[size_t(i)] / 2 + 1) * step,
                qPrintable(QString("position %1: sum %2, %3 off").arg(i).arg(sum, 0, 'g', 9).arg(worst)));
        }
    }

    // Mirroring the picture mirrors the weights: position i from the left
    // is weighed as position i from the right.
    void mirrored_positions_get_mirrored_weights_data() { sizes_data(); }
    void mirrored_positions_get_mirrored_weights()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        const ImgsPress::Kernel kernel = ImgsPress::make_kernel(in, out);
        // Over both windows: a tap of weight zero may sit at the end of one only.
        for (int i = 0; i < out; ++i) {
            const int mirror = out - 1 - i;
            const int low = std::min(kernel.first[size_t(i)],
                                     in - kernel.first[size_t(mirror)] - kernel.count[size_t(mirror)]);
            const int high = std::max(kernel.first[size_t(i)] + kernel.count[size_t(i)],
                                      in - kernel.first[size_t(mirror)]);
            for (int j = low; j < high; ++j) {
                const double weight = weight_at(kernel, i, j), other = weight_at(kernel, mirror, in - 1 - j);
                if (std::abs(weight - other) >= 1e-6)
                    QFAIL(qPrintable(
                        QString("position %1, sample %2: %3 and %4").arg(i).arg(j).arg(weight).arg(other)));
            }
        }
    }

    // Where an output sample falls on an input sample's centre, or midway
    // between two, away from the edges, its weights are symmetric about it;
    // at the same size every sample is its own output.
    void weights_are_symmetric_about_their_centre_data() { sizes_data(); }
    void weights_are_symmetric_about_their_centre()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        const ImgsPress::Kernel kernel = ImgsPress::make_kernel(in, out);
        const double support = 3.0 * std::max(1.0, double(in) / out);
        int checked = 0;
        for (int i = 0; i < out; ++i) {
            // Twice the centre, in units of half an input sample, when it is whole.
            const long long twice = (2LL * i + 1) * in;
            if (twice % out != 0)
                continue;
            const double center = double(twice / out) / 2.0;
            if (center - support < 0.0 || center + support > in)
                continue;
            ++checked;
            for (int j = 0; j < in; ++j) {
                const int mirror = int(twice / out) - 1 - j;  // sample centres j + 0.5 and mirror + 0.5
                const double other = mirror >= 0 && mirror < in ? weight_at(kernel, i, mirror) : 0.0;
                if (std::abs(weight_at(kernel, i, j) - other) >= 1e-6)
                    QFAIL(qPrintable(QString("position %1, sample %2").arg(i).arg(j)));
            }
        }
        if (in == out)
            for (int i = 0; i < out; ++i)
                QCOMPARE(weight_at(kernel, i, i), 1.0);
        if (checked == 0)
            QSKIP("no output sample of this size pair falls on or between input centres away from the edges");
    }
};

QTEST_GUILESS_MAIN(LanczosKernelTest)
#include "tst_lanczos_kernel.moc"
