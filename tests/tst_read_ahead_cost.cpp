#include "batch/codec/picture_header.h"
#include "batch/picture_prefetch.h"
#include "batch/read_ahead_cost.h"
#include "batch/usable_cores.h"
#include "test_support.h"

#include <QImageWriter>
#include <QtTest>

#if defined(__linux__)
#include <sched.h>
#endif

using ImgsPress::PictureHeader;

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

void write_jpeg(const QString &path, int width, int height, bool progressive)
{
    QImageWriter writer(path, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    QVERIFY(writer.write(textured_picture(width, height)));
}

// A PNG signature and IHDR chunk claiming any size, and nothing after.
QByteArray png_header(quint32 width, quint32 height, bool interlaced)
{
    QByteArray data("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (quint32 value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            data.append(char(value >> shift));
    data.append("\x08\x06\x00\x00", 4);
    data.append(char(interlaced ? 1 : 0));
    return data + QByteArray(4, '\0');
}

}  // namespace

class ReadAheadCostTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString at(const QString &name) const { return dir_.path() + "/" + name; }

private slots:
    void jpeg_header_says_size_and_progression_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::newRow("baseline") << false;
        QTest::newRow("progressive") << true;
    }

    void jpeg_header_says_size_and_progression()
    {
        QFETCH(bool, progressive);
        write_jpeg(at("p.jpg"), 640, 480, progressive);
        const PictureHeader header = ImgsPress::peek_picture_header(at("p.jpg"));
        QCOMPARE(int(header.kind), int(PictureHeader::Kind::Jpeg));
        QCOMPARE(header.width, qint64(640));
        QCOMPARE(header.height, qint64(480));
        QCOMPARE(header.progressive, progressive);
        QCOMPARE(int(header.components.size()), 3);
    }

    void damaged_headers_say_nothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("signature only") << QByteArray("\xFF\xD8\xFF", 3);
        QTest::newRow("segment length 0") << QByteArray("\xFF\xD8\xFF\xE0\x00\x00", 6);
        QTest::newRow("segment past the end") << QByteArray("\xFF\xD8\xFF\xE1\xFF\xFF\x00", 7);
        QTest::newRow("frame cut short") << QByteArray("\xFF\xD8\xFF\xC2\x00\x11\x08\x0B", 8);
        QTest::newRow("scan before any frame") << QByteArray("\xFF\xD8\xFF\xDA\x00\x02", 6);
        QTest::newRow("png cut in its header") << png_header(10, 10, false).left(20);
        QTest::newRow("text") << QByteArray("hello");
    }

    void damaged_headers_say_nothing()
    {
        QFETCH(QByteArray, bytes);
        write_bytes(at("d.jpg"), bytes);
        QCOMPARE(int(ImgsPress::peek_picture_header(at("d.jpg")).kind), int(PictureHeader::Kind::Unknown));
    }

    // 12 MP at 4:2:0: 500 x 375 luma blocks and twice 250 x 188 chroma
    // blocks of 128 bytes (34.4 MiB), which a baseline one streams past.
    void progressive_jpeg_costs_its_coefficients()
    {
        PictureHeader header;
        header.kind = PictureHeader::Kind::Jpeg;
        header.width = 4000;
        header.height = 3000;
        header.components = {{2, 2}, {1, 1}, {1, 1}};
        const qint64 baseline = ImgsPress::read_ahead_cost(header, 780);
        header.progressive = true;
        const qint64 progressive = ImgsPress::read_ahead_cost(header, 780);
        QVERIFY2(baseline < 12 * mebibyte, qPrintable(QString::number(baseline)));
        QCOMPARE(progressive - baseline, qint64(500 * 375 + 2 * 250 * 188) * 128);
    }

    void png_read_whole_costs_its_pixels()
    {
        write_bytes(at("rows.png"), png_header(4000, 3000, false));
        write_bytes(at("interlaced.png"), png_header(4000, 3000, true));
        const qint64 rows = ImgsPress::read_ahead_cost(ImgsPress::peek_picture_header(at("rows.png")), 780);
        const qint64 whole =
            ImgsPress::read_ahead_cost(ImgsPress::peek_picture_header(at("interlaced.png")), 780);
        QVERIFY(rows < 12 * mebibyte);
        QVERIFY(whole > 4000LL * 3000 * 4);
    }

    void claimed_sizes_never_overflow()
    {
        write_bytes(at("huge.png"), png_header(0x7FFFFFFF, 0x7FFFFFFF, true));
        const qint64 cost = ImgsPress::read_ahead_cost(ImgsPress::peek_picture_header(at("huge.png")), 780);
        QVERIFY(cost > (qint64(1) << 40));
    }

    // Pictures are started only while the estimate of all in hand fits
    // the budget, and a picture larger than the budget still runs alone.
    void read_ahead_stays_within_its_budget_data()
    {
        QTest::addColumn<qint64>("budget");
        QTest::newRow("room for two") << qint64(0);
        QTest::newRow("smaller than one") << qint64(1);
    }

    void read_ahead_stays_within_its_budget()
    {
        QFETCH(qint64, budget);
        QStringList paths;
        for (int i = 0; i < 6; ++i) {
            paths << at(QString("p%1.jpg").arg(i));
            write_jpeg(paths.last(), 1600, 1200, true);
        }
        const qint64 one = ImgsPress::read_ahead_cost(ImgsPress::peek_picture_header(paths[0]), 780);
        if (budget == 0)
            budget = 2 * one;
        ImgsPress::PicturePrefetch prefetch(780, budget);
        prefetch.announce(paths);
        for (const QString &path : paths) {
            const std::optional<ImgsPress::ReadAhead> ahead = prefetch.withdraw(path);
            QVERIFY(ahead.has_value());
            QCOMPARE(ahead->prepared.pixels.size(), QSize(780, 585));
        }
        QVERIFY(prefetch.peak_estimate() <= std::max(budget, one));
        QVERIFY(prefetch.peak_estimate() >= one);
    }

    void cores_follow_the_affinity()
    {
#if !defined(__linux__)
        QSKIP("the thread's affinity is set through sched_setaffinity here");
#else
        cpu_set_t before;
        QCOMPARE(sched_getaffinity(0, sizeof(before), &before), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &one);
                break;
            }
        QCOMPARE(sched_setaffinity(0, sizeof(one), &one), 0);
        const int count = ImgsPress::usable_core_count();
        sched_setaffinity(0, sizeof(before), &before);
        QCOMPARE(count, 1);
        QCOMPARE(ImgsPress::usable_core_count(), CPU_COUNT(&before));
#endif
    }
};

QTEST_GUILESS_MAIN(ReadAheadCostTest)
#include "tst_read_ahead_cost.moc"
