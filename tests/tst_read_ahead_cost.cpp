#include "batch/codec/picture_io.h"
#include "batch/file_plan.h"
#include "batch/picture_prefetch.h"
#include "batch/usable_cores.h"
#include "exif_inputs.h"
#include "hostile_inputs.h"
#include "icc_inputs.h"
#include "test_support.h"

#include <QImageWriter>
#include <QtTest>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <atomic>
#include <cerrno>
#include <optional>

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

void write_jpeg(const QString &path, const QImage &picture, bool progressive)
{
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    QVERIFY(writer.write(picture));
}

// The heap as every library of the process takes it: glibc's allocator
// under a count of the bytes it holds for them, and their peak.
#if defined(__GLIBC__) && !defined(ZELKORA_SANITIZED)
#define ZELKORA_HEAP_COUNTED 1
std::atomic<qint64> heap_bytes {0};
std::atomic<qint64> heap_peak {0};

void *counted(void *block)
{
    if (block == nullptr)
        return block;
    const qint64 now =
        heap_bytes.fetch_add(qint64(malloc_usable_size(block))) + qint64(malloc_usable_size(block));
    qint64 peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) { }
    return block;
}

void uncounted(void *block)
{
    if (block != nullptr)
        heap_bytes.fetch_sub(qint64(malloc_usable_size(block)));
}
#endif

}  // namespace

#if defined(ZELKORA_HEAP_COUNTED)
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);
void __libc_free(void *block);

void *malloc(size_t size)
{
    return counted(__libc_malloc(size));
}
void *calloc(size_t count, size_t size)
{
    return counted(__libc_calloc(count, size));
}
void *realloc(void *block, size_t size)
{
    const qint64 before = block != nullptr ? qint64(malloc_usable_size(block)) : 0;
    void *moved = __libc_realloc(block, size);
    if (moved == nullptr && size != 0)
        return nullptr;  // the old block stays
    heap_bytes.fetch_sub(before);
    return counted(moved);
}
void *memalign(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}
void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}
int posix_memalign(void **block, size_t alignment, size_t size)
{
    void *made = memalign(alignment, size);
    if (made == nullptr)
        return ENOMEM;
    *block = made;
    return 0;
}
void *valloc(size_t size)
{
    return counted(__libc_valloc(size));
}
void *pvalloc(size_t size)
{
    return counted(__libc_pvalloc(size));
}
void free(void *block)
{
    uncounted(block);
    __libc_free(block);
}
}
#endif

class ReadAheadCostTest : public QObject {
    Q_OBJECT

    // Made when the tests start: listing them (-functions) ends the program
    // without destroying this object, which would leave the folders behind.
    std::optional<QTemporaryDir> dir_, out_;
    QString at(const QString &name) const { return dir_->path() + "/" + name; }

    // One picture's job as the read-ahead runs it: what was reserved for
    // its header read and the most heap it held until its admission; the
    // cost it is admitted with and the most heap it held from then on.
    struct Taken {
        qint64 cost = -1;
        qint64 peak = -1;
        qint64 header = -1;
        qint64 header_peak = -1;
    };
    // warm_path is prepared once before, so that tables made once are made.
    // With hold_least the job is granted the least its decoder needs.
    Taken take(const QString &path, const QString &warm_path, bool hold_least)
    {
        Taken taken;
#if defined(ZELKORA_HEAP_COUNTED)
        qint64 before = 0;
        ImgsPress::Admission admit;
        admit.header = [&](qint64 bytes) {
            taken.header = bytes;
        };
        admit.cost = [&](qint64 fastest, qint64 least) {
            taken.cost = hold_least ? least : fastest;
            taken.header_peak = heap_peak.load() - before;
            heap_peak.store(heap_bytes.load());
            return taken.cost;
        };
        const auto job = [&](const QString &job_path) {
            const std::optional<ImgsPress::FilePlan> plan = ImgsPress::plan_file(job_path, 780, out_->path());
            const ImgsPress::PreparedPicture prepared = ImgsPress::prepare_picture(*plan, admit);
            return !std::holds_alternative<ImgsPress::PreparationFailure>(prepared.output);
        };
        if (!job(warm_path))
            return {};
        before = heap_bytes.load();
        heap_peak.store(before);
        job(path);
        taken.peak = heap_peak.load() - before;
#else
        Q_UNUSED(path)
        Q_UNUSED(warm_path)
        Q_UNUSED(hold_least)
#endif
        return taken;
    }

private slots:
    void initTestCase()
    {
        dir_.emplace();
        out_.emplace();
    }

    // The cost against what decoding, resampling and encoding really hold,
    // for every kind of picture and step.
    void cost_covers_the_measured_peak_data()
    {
#if !defined(ZELKORA_HEAP_COUNTED)
        QSKIP("the heap is counted under glibc's allocator, without the address sanitizer's");
#endif
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("warm");  // prepared before: the same picture, or one like it
        QTest::addColumn<bool>("least");  // granted the least its decoder needs
        // Each picture is made on a core of its own, then written and given its row in order.
        struct Row {
            QString name, warm;
            bool least;
            std::function<QByteArray()> make;  // none: a file of an earlier row, or a warm-up alone
        };
        QVector<Row> rows;
        const auto row = [&](const char *name, std::function<QByteArray()> make) {
            rows.append({name, name, false, std::move(make)});
        };
        const QImage photo = textured_picture(4000, 3000);
        row("baseline.jpg", [=] { return Hostile::encode_jpeg(photo); });
        row("progressive.jpg", [=] { return Hostile::encode_jpeg(photo, {true, false, 0, 0}); });
        row("grey.jpg",
            [] { return Hostile::encode_jpeg(textured_picture(3000, 2000, QImage::Format_Grayscale8)); });
        row("turned.jpg", [] {
            return Hostile::with_segment_after_start(Hostile::encode_jpeg(textured_picture(1500, 2000)), 0xE1,
                                                     Hostile::camera_exif_segment(6));
        });
        // A profile just within the most a JPEG's chunks may make.
        row("profiled.jpg", [] {
            QByteArray profiled = Hostile::encode_jpeg(textured_picture(1600, 1200));
            for (int number = 69; number >= 1; --number)
                profiled = Hostile::with_segment_after_start(
                    profiled, 0xE2, Hostile::icc_chunk(QByteArray(60000, char(number)), number, 69));
            return profiled;
        });
        // Rows that keep their order stream into the JPEG, mirrored ones too.
        row("mirrored.jpg", [] {
            return Hostile::with_segment_after_start(Hostile::encode_jpeg(textured_picture(2000, 1500)), 0xE1,
                                                     Hostile::camera_exif_segment(2));
        });
        row("fits.jpg", [] { return Hostile::encode_jpeg(textured_picture(780, 2000)); });
        row("fits_turned.jpg", [] {
            return Hostile::with_segment_after_start(Hostile::encode_jpeg(textured_picture(2000, 780)), 0xE1,
                                                     Hostile::camera_exif_segment(6));
        });
        row("fits_turned_mirrored.jpg", [] {
            return Hostile::with_segment_after_start(Hostile::encode_jpeg(textured_picture(2000, 780)), 0xE1,
                                                     Hostile::camera_exif_segment(5));
        });
        row("fits_progressive.jpg", [] {
            return Hostile::encode_jpeg(textured_picture(780, 2000), {true, false, 0, 0});
        });
        row("alpha.png",
            [] { return encode_picture(textured_picture(2000, 1500, QImage::Format_ARGB32), "png"); });
        row("tall.png", [] { return encode_picture(textured_picture(1242, 8000), "png"); });
        row("fits.png", [] { return encode_picture(textured_picture(780, 2000), "png"); });
        // Noise makes the largest JPEG that a conversion beside the source holds.
        QImage noise(780, 2000, QImage::Format_RGB888);
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y)
            random.fillRange(reinterpret_cast<quint32 *>(noise.scanLine(y)), noise.bytesPerLine() / 4);
        row("noise_fits.png", [=] { return encode_picture(noise, "png"); });
        row("noise_grey_fits.png",
            [=] { return encode_picture(noise.convertToFormat(QImage::Format_Grayscale8), "png"); });
        row("grey.png",
            [] { return encode_picture(textured_picture(1500, 3000, QImage::Format_Grayscale8), "png"); });
        row("grey_fits.png",
            [] { return encode_picture(textured_picture(780, 3000, QImage::Format_Grayscale8), "png"); });
        row("alpha_fits.png",
            [] { return encode_picture(textured_picture(780, 2000, QImage::Format_ARGB32), "png"); });
        // The PNGs above are inflated at once when the budget grants it, else streamed.
        for (const char *name : {"alpha.png", "tall.png", "fits.png", "alpha_fits.png"})
            rows.append({QString("%1, streamed").arg(name), name, true, nullptr});
        row("interlaced.png",
            [] { return Hostile::interlaced_png(textured_picture(1000, 750, QImage::Format_ARGB32)); });
        const auto turned_png = [](const QByteArray &png, int orientation) {
            Hostile::CameraExif options;
            options.orientation = orientation;
            return Hostile::with_png_chunk(png, "eXIf", Hostile::camera_exif(options).tiff);
        };
        row("turned.png", [=] { return turned_png(encode_picture(textured_picture(1500, 2000), "png"), 6); });
        row("fits_turned.png",
            [=] { return turned_png(encode_picture(textured_picture(2000, 780), "png"), 6); });
        row("fits_turned_mirrored_alpha.png", [=] {
            return turned_png(encode_picture(textured_picture(2000, 780, QImage::Format_ARGB32), "png"), 7);
        });
        row("turned_interlaced.png", [=] {
            return turned_png(Hostile::interlaced_png(textured_picture(1000, 750, QImage::Format_ARGB32)), 5);
        });
        // libpng keeps a colour profile and an eXIf whole; the colour space and the metadata copy them.
        const QByteArray plain_png = encode_picture(textured_picture(1600, 1200), "png");
        const QByteArray large_profile = Hostile::large_iccp_data();
        const QByteArray exif = Hostile::large_exif_data();
        row("profile_8mib.png", [=] { return Hostile::with_png_chunk(plain_png, "iCCP", large_profile); });
        row("exif_8mib.png", [=] { return Hostile::with_png_chunk(plain_png, "eXIf", exif); });
        row("exif_8mib_after_image_data.png",
            [=] { return Hostile::with_png_chunk(plain_png, "eXIf", exif, true); });
        row("profile_and_exif_8mib_fits.png", [=] {
            return Hostile::with_png_chunk(
                Hostile::with_png_chunk(encode_picture(textured_picture(780, 500), "png"), "iCCP",
                                        large_profile),
                "eXIf", exif);
        });
        // Qt decodes a GIF's first frame alone; the screen streams, or is held when kept at its width.
        row("gif_screen.jpg", [] { return Hostile::gif_with_frames(3000, 3000, {{0, 0, 1, 1}}); });
        row("gif_fits.png",
            [] { return Hostile::gif_of(textured_picture(500, 500), QSize(780, 2000), QPoint(10, 10)); });
        row("gif_fits_whole_frame.png",
            [] { return Hostile::gif_of(textured_picture(780, 2000), QSize(780, 2000), QPoint()); });
        // Little CMS makes the transform of a profile not sampled yet: 2.5 MiB
        // for a lut16 table of 17^4 in a version 2 profile.
        const QByteArray profile = Hostile::cmyk_profile_with_table(Hostile::IccTable::Lut16, 17, 2);
        rows.append({"cmyk_warm.jpg", QString(), false, [=] {
                         return Hostile::cmyk_jpeg_with_profile(profile, 1600, 1200);
                     }});
        rows.append({"cmyk_profiled.jpg", "cmyk_warm.jpg", false, [=] {
                         return Hostile::cmyk_jpeg_with_profile(Hostile::with_icc_word(profile, 84, 1), 1600,
                                                                1200);
                     }});

        QVector<std::function<QByteArray()>> makers;
        for (const Row &r : rows)
            if (r.make)
                makers.append(r.make);
        const QVector<QByteArray> made = made_in_parallel(makers);
        int next = 0;
        for (const Row &r : rows) {
            if (r.make)
                write_bytes(at(r.name), made[next++]);
            if (!r.warm.isEmpty())
                QTest::newRow(qPrintable(r.name)) << (r.make ? r.name : r.warm) << r.warm << r.least;
        }
    }

    void cost_covers_the_measured_peak()
    {
#if defined(ZELKORA_HEAP_COUNTED)
        QFETCH(QString, name);
        QFETCH(QString, warm);
        QFETCH(bool, least);
        const Taken taken = take(at(name), at(warm), least);
        QVERIFY2(taken.peak > 0, qPrintable(name + " was not prepared"));
        const QString figures = QString("cost %1 KiB, peak %2 KiB; header read %3 KiB, peak %4 KiB")
                                    .arg(taken.cost / 1024)
                                    .arg(taken.peak / 1024)
                                    .arg(taken.header / 1024)
                                    .arg(taken.header_peak / 1024);
        QVERIFY2(taken.header >= taken.header_peak, qPrintable(figures));
        QVERIFY2(taken.cost >= taken.peak, qPrintable(figures));
        // Truthful both ways: an estimate far above the peak starves the threads.
        // The JPEG held for a conversion beside the source is counted as
        // noise's, which smooth pictures take half of.
        QVERIFY2(taken.cost <= taken.peak * 3 / 2 + mebibyte, qPrintable(figures));
#endif
    }

    // A decode that is faster with more memory gets it only while the
    // threads beside it can still run the jobs behind it with their least.
    void fast_decodes_leave_room_for_the_other_threads_data()
    {
        QTest::addColumn<qint64>("charged");
        QTest::addColumn<qint64>("behind");
        QTest::addColumn<int>("threads");
        QTest::addColumn<qint64>("granted");  // of fastest 70, least 20, within 200

        QTest::newRow("alone, one picture") << qint64(0) << qint64(0) << 8 << qint64(70);
        QTest::newRow("alone, room for six behind") << qint64(0) << qint64(6) << 8 << qint64(70);
        QTest::newRow("alone, seven behind") << qint64(0) << qint64(7) << 8 << qint64(20);
        QTest::newRow("seven behind, two threads") << qint64(0) << qint64(7) << 2 << qint64(70);
        QTest::newRow("beside others, just fits") << qint64(110) << qint64(1) << 2 << qint64(70);
        QTest::newRow("beside others, a byte over") << qint64(111) << qint64(1) << 2 << qint64(20);
        QTest::newRow("one thread, the budget full") << qint64(131) << qint64(5) << 1 << qint64(20);
    }

    void fast_decodes_leave_room_for_the_other_threads()
    {
        QFETCH(qint64, charged);
        QFETCH(qint64, behind);
        QFETCH(int, threads);
        QFETCH(qint64, granted);
        QCOMPARE(ImgsPress::granted_cost(70, 20, charged, 200, behind, threads), granted);
    }

    // A PNG read ahead alone is inflated at once; its cost is charged.
    void a_picture_alone_decodes_fastest()
    {
        const QString path = at("alone/tall.png");
        QDir().mkpath(at("alone"));
        write_bytes(path, encode_picture(textured_picture(1242, 4000), "png"));
        qint64 fastest = 0;
        qint64 least = 0;
        ImgsPress::Admission admit;
        admit.cost = [&](qint64 most, qint64 fewest) {
            fastest = most;
            least = fewest;
            return most;
        };
        ImgsPress::prepare_picture(*ImgsPress::plan_file(path, 780, out_->path()), admit);
        QVERIFY(fastest > least);
        ImgsPress::PicturePrefetch prefetch(780, out_->path());
        prefetch.announce({path});
        const std::optional<ImgsPress::ReadAhead> ahead = prefetch.withdraw(path);
        QVERIFY(ahead.has_value()
                && !std::holds_alternative<ImgsPress::PreparationFailure>(ahead->prepared.output));
        QCOMPARE(prefetch.peak_estimate(),
                 std::max(fastest, ImgsPress::header_read_bytes(ImgsPress::Decoder::Png)));
    }

    void claimed_sizes_never_overflow()
    {
        ImgsPress::DecodeMemory load;
        load.whole_bytes = qint64(1) << 62;
        load.row_bytes = qint64(1) << 40;
        load.decoded = QSize(0x7FFFFFFF, 0x7FFFFFFF);
        load.resampled = QSize(780, 0x7FFFFFFF);
        const qint64 cost = ImgsPress::preparation_bytes(load, load.decoded, load.resampled, true);
        QVERIFY(cost > (qint64(1) << 40));
    }

    // Pictures are admitted, and headers read, only while all in hand fits
    // the budget, and a picture larger than the budget still runs alone,
    // no other header read beside it.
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
        for (int i = 0; i < 6; ++i)
            paths << at(QString("p%1.jpg").arg(i));
        if (!QFile::exists(paths.last())) {  // one picture, made once for every row
            write_jpeg(paths.first(), textured_picture(1600, 1200), true);
            for (int i = 1; i < 6; ++i)
                QVERIFY(QFile::copy(paths.first(), paths[i]));
        }
        qint64 one = 0;  // the most one job holds in the account: its header read, then its cost
        ImgsPress::Admission admit;
        admit.header = [&](qint64 bytes) {
            one = std::max(one, bytes);
        };
        admit.cost = [&](qint64 fastest, qint64) {
            one = std::max(one, fastest);
            return fastest;
        };
        ImgsPress::prepare_picture(*ImgsPress::plan_file(paths[0], 780, out_->path()), admit);
        if (budget == 0)
            budget = 2 * one;
        ImgsPress::PicturePrefetch prefetch(780, out_->path(), budget);
        prefetch.announce(paths);
        for (const QString &path : paths) {
            const std::optional<ImgsPress::ReadAhead> ahead = prefetch.withdraw(path);
            QVERIFY(ahead.has_value());
            QCOMPARE(ahead->prepared.size, QSize(1600, 1200));
            QVERIFY(!std::holds_alternative<ImgsPress::PreparationFailure>(ahead->prepared.output));
        }
        QVERIFY(prefetch.peak_estimate() <= std::max(budget, one));
        QVERIFY(prefetch.peak_estimate() >= one);
    }
};

QTEST_GUILESS_MAIN(ReadAheadCostTest)
#include "tst_read_ahead_cost.moc"
