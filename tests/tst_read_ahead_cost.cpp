#include "batch/codec/picture_io.h"
#include "batch/file_plan.h"
#include "batch/picture_prefetch.h"
#include "batch/read_ahead_cost.h"
#include "batch/usable_cores.h"
#include "exif_inputs.h"
#include "hostile_inputs.h"
#include "test_support.h"

#include <QImageWriter>
#include <QtTest>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

void write_jpeg(const QString &path, const QImage &picture, bool progressive)
{
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    QVERIFY(writer.write(picture));
}

#if defined(__linux__)
// A field of /proc/self/status in bytes.
qint64 status_bytes(const QByteArray &field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

bool reset_peak()
{
    QFile refs("/proc/self/clear_refs");
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}
#endif

}  // namespace

class ReadAheadCostTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_, out_;
    QString at(const QString &name) const { return dir_.path() + "/" + name; }

    // One picture's job as the read-ahead runs it: the cost it is admitted
    // with, and the peak of resident memory it really took meanwhile.
    struct Taken {
        qint64 cost = -1;
        qint64 peak = -1;
    };
    Taken take(const QString &path)
    {
        Taken taken;
#if defined(__linux__)
        const std::optional<ImgsPress::FilePlan> plan = ImgsPress::plan_file(path, 780, out_.path());
        const auto job = [&] {
            ImgsPress::PreparedPicture prepared =
                ImgsPress::prepare_picture(*plan, [&](qint64 cost) { taken.cost = cost; });
            ImgsPress::discard_prepared(&prepared);
            return !prepared.failure;
        };
        if (!job())  // once before, so that code and tables are in memory
            return {};
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        if (!reset_peak())
            return {};
        const qint64 before = status_bytes("VmRSS");
        job();
        taken.peak = status_bytes("VmHWM") - before;
#else
        Q_UNUSED(path)
#endif
        return taken;
    }

private slots:
    // The cost against what decoding, resampling and encoding really hold.
    void cost_covers_the_measured_peak_data()
    {
        QTest::addColumn<QString>("name");
        const QImage photo = textured_picture(4000, 3000);
        write_jpeg(at("baseline.jpg"), photo, false);
        write_jpeg(at("progressive.jpg"), photo, true);
        write_jpeg(at("fits.jpg"), textured_picture(780, 2000), false);
        write_picture(textured_picture(2000, 1500, QImage::Format_ARGB32), at("alpha.png"));
        write_picture(textured_picture(1242, 8000), at("tall.png"));
        write_picture(textured_picture(780, 3000, QImage::Format_Grayscale8), at("grey_fits.png"));
        write_bytes(at("interlaced.png"),
                    Hostile::interlaced_png(textured_picture(1600, 1200, QImage::Format_ARGB32)));
        // Qt reports the 1 x 1 frame and decodes onto the whole screen.
        write_bytes(at("gif_screen.jpg"), Hostile::gif_with_frames(3000, 3000, {{0, 0, 1, 1}}));
        for (const char *name : {"baseline.jpg", "progressive.jpg", "fits.jpg", "alpha.png", "tall.png",
                                 "grey_fits.png", "interlaced.png", "gif_screen.jpg"})
            QTest::newRow(name) << QString(name);
    }

    void cost_covers_the_measured_peak()
    {
#if !defined(__linux__)
        QSKIP("the peak of resident memory is read from /proc here");
#elif defined(ZELKORA_SANITIZED)
        QSKIP("the address sanitizer's allocator adds its own memory to every block");
#else
        QFETCH(QString, name);
        const Taken taken = take(at(name));
        if (taken.peak < 0)
            QSKIP("this system does not let the peak of resident memory be reset");
        const QString figures =
            QString("cost %1 KiB, peak %2 KiB").arg(taken.cost / 1024).arg(taken.peak / 1024);
        QVERIFY2(taken.cost >= taken.peak, qPrintable(figures));
        // Truthful both ways: an estimate far above the peak starves the threads.
        // A JPEG held for an in-place conversion is counted as a noisy
        // photo's; this smooth grey one takes a third of that.
        QVERIFY2(taken.cost <= taken.peak * 2 + 2 * mebibyte, qPrintable(figures));
#endif
    }

    void claimed_sizes_never_overflow()
    {
        ImgsPress::DecoderLoad load;
        load.whole_bytes = qint64(1) << 62;
        load.row_bytes = qint64(1) << 40;
        load.decoded = QSize(0x7FFFFFFF, 0x7FFFFFFF);
        const qint64 cost = ImgsPress::read_ahead_cost(load, load.decoded, QSize(780, 0x7FFFFFFF), true);
        QVERIFY(cost > (qint64(1) << 40));
    }

    // Pictures are admitted only while the cost of all in hand fits the
    // budget, and a picture larger than the budget still runs alone.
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
            write_jpeg(paths.last(), textured_picture(1600, 1200), true);
        }
        qint64 one = 0;
        ImgsPress::PreparedPicture first = ImgsPress::prepare_picture(
            *ImgsPress::plan_file(paths[0], 780, out_.path()), [&](qint64 cost) { one = cost; });
        ImgsPress::discard_prepared(&first);
        if (budget == 0)
            budget = 2 * one;
        ImgsPress::PicturePrefetch prefetch(780, out_.path(), budget);
        prefetch.announce(paths);
        for (const QString &path : paths) {
            const std::optional<ImgsPress::ReadAhead> ahead = prefetch.withdraw(path);
            QVERIFY(ahead.has_value());
            QCOMPARE(ahead->prepared.size, QSize(1600, 1200));
            QVERIFY(!ahead->prepared.failure);
        }
        QVERIFY(prefetch.peak_estimate() <= std::max(budget, one));
        QVERIFY(prefetch.peak_estimate() >= one);
    }

    // The segments a JPEG decode keeps are held through it.
    void kept_segments_count_in_the_load()
    {
        const QByteArray plain = Hostile::encode_jpeg(textured_picture(400, 300));
        QByteArray profiled = plain;
        const int chunks = 16;
        for (int number = chunks; number >= 1; --number)
            profiled = Hostile::with_segment_after_start(
                profiled, 0xE2, Hostile::icc_chunk(QByteArray(60000, char(number)), number, chunks));
        write_bytes(at("plain.jpg"), plain);
        write_bytes(at("profiled.jpg"), profiled);
        const auto whole_bytes = [this](const char *name) {
            return ImgsPress::PictureSource(at(name)).load_for(QSize(780, 585)).whole_bytes;
        };
        QCOMPARE(whole_bytes("profiled.jpg") - whole_bytes("plain.jpg"), qint64(chunks) * 60000);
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
