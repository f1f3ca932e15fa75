#include "batch/batch_callbacks.h"
#include "batch/batch_run.h"
#include "batch/codec/picture_io.h"
#include "hostile_inputs.h"
#include "test_support.h"

#include <QtTest>
#include <ctime>

namespace {

// The goal is at most 2 s of processor time a file; the worst case here
// takes about 1 s alone. The bound guards against the unbounded cases of old, which
// took 8-80 s, with room for loaded CI machines: sanitizers slow the batch
// down about five times; on Windows clock() counts wall time, under Wine.
#if defined(__SANITIZE_ADDRESS__)
#define ZELKORA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKORA_SANITIZED 1
#endif
#endif
#if defined(ZELKORA_SANITIZED)
constexpr qint64 time_bound_ms = 20000;
#elif defined(Q_OS_WIN)
constexpr qint64 time_bound_ms = 8000;
#else
constexpr qint64 time_bound_ms = 5000;
#endif

QByteArray input_named(const QString &name)
{
    for (const Hostile::Input &input : Hostile::all_inputs())
        if (input.name == name)
            return input.bytes;
    qFatal("no hostile input %s", qPrintable(name));
}

// What the batch logs after the file's own record, up to the banner.
QStringList records_after(const QStringList &lines, const QString &file)
{
    const int start = lines.indexOf("文件目录: " + file);
    if (start < 0)
        return {"no record for " + file};
    return lines.mid(start + 1, lines.size() - start - 2);
}

QStringList run_batch_logged()
{
    LogCapture log;
    ImgsPress::run_batch();
    return log.lines();
}

QImage pixels_of(const QString &path)
{
    return ImgsPress::PictureSource(path).decode_full();
}

// The pixels of the output the batch writes for a file of that name and content.
QImage output_for(const QString &name, const QByteArray &content)
{
    WorkFolder work;
    work.create_both();
    write_bytes(work.input(name), content);
    run_batch_logged();
    return pixels_of(work.output(name));
}

}  // namespace

class HostilePicturesTest : public QObject {
    Q_OBJECT

private slots:
    // clang-format off
    void one_hostile_file_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("records");  // {in} and {out} stand for the two folders
        QTest::addColumn<bool>("output");  // an output of the file's name is written
        QTest::addColumn<bool>("same_as_clean");  // and has the pixels of the undamaged photo's

        const QString out = "输出目录：{out}/";
        const QString resized = "图片尺寸修改为：780";
        const QString to_jpg = "图片格式修改为：jpg";
        const QString too_many = "error: cannot read {in}/%1: %2 pixels are more than the 268435456 allowed";
        const QString damaged = "error: damaged picture {in}/%1: converted as far as it decodes (%2)";
        const QString premature = "Corrupt JPEG data: premature end of data segment";
        const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name) << QString(name); };

        row("exif_offset_7fffffff.jpg") << QStringList{out + "exif_offset_7fffffff.jpg", resized} << true << true;
        row("zero_size_gif.jpg") << QStringList{"不受支持的格式",
            "error: cannot read {in}/zero_size_gif.jpg: a picture of 0 × 0 pixels has nothing to show"}
            << false << false;
        row("arithmetic_65500.jpg") << QStringList{too_many.arg("arithmetic_65500.jpg", "65500 × 65500")}
            << false << false;
        row("arithmetic_short_data.jpg") << QStringList{out + "arithmetic_short_data.jpg", resized,
            damaged.arg("arithmetic_short_data.jpg", premature)} << true << false;
        row("progressive_65500.jpg") << QStringList{too_many.arg("progressive_65500.jpg", "65500 × 65500")}
            << false << false;
        row("progressive_over_budget.jpg") << QStringList{"error: cannot read {in}/progressive_over_budget.jpg: "
            "decoding its 12000 × 12000 pixels needs 412 MiB, more than the 256 MiB allowed"} << false << false;
        row("no_third_ff_65500.jpg") << QStringList{too_many.arg("no_third_ff_65500.jpg", "65500 × 65500")}
            << false << false;
        row("no_third_ff.jpg") << QStringList{out + "no_third_ff.jpg", resized} << true << true;
        row("thin_1x65500.jpg") << QStringList{"error: cannot resize {in}/thin_1x65500.jpg: 1 × 65500 pixels "
            "would become 780 × 51090000, more than the 33554432 allowed"} << false << false;
        row("thin_1x1000000.png") << QStringList{"error: cannot resize {in}/thin_1x1000000.png: 1 × 1000000 "
            "pixels would become 780 × 780000000, more than the 33554432 allowed"} << false << false;
        row("interlaced_30000.png") << QStringList{too_many.arg("interlaced_30000.png", "30000 × 30000")}
            << false << false;
        row("interlaced_over_budget.png") << QStringList{"error: cannot read {in}/interlaced_over_budget.png: "
            "decoding its 12000 × 12000 pixels needs 550 MiB, more than the 256 MiB allowed"} << false << false;
        QTest::newRow("interlaced.png") << "interlaced.png" << QStringList{out + "interlaced.png", resized, to_jpg}
            << false << false;
        row("scans_694.jpg") << QStringList{"error: cannot read {in}/scans_694.jpg: "
            "more than 100 scans in a 256 × 256 progressive JPEG"} << false << false;
        row("scan_work_11000.jpg") << QStringList{"error: cannot read {in}/scan_work_11000.jpg: its first 18 "
        "scans take in more than the 33554432 blocks allowed in a 11000 × 11000 progressive JPEG"}
        << false << false;
    row("progressive_within_budget.jpg") << QStringList{out + "progressive_within_budget.jpg", resized,
        damaged.arg("progressive_within_budget.jpg", premature)} << true << false;
    row("data_segment_cut.jpg") << QStringList{out + "data_segment_cut.jpg", resized,
            damaged.arg("data_segment_cut.jpg", premature)} << true << false;
        row("wrong_restart_marker.jpg") << QStringList{out + "wrong_restart_marker.jpg", resized,
            damaged.arg("wrong_restart_marker.jpg", "Corrupt JPEG data: found marker 0xd4 instead of RST2")}
            << true << false;
        row("junk_inside_data.jpg") << QStringList{out + "junk_inside_data.jpg", resized,
            damaged.arg("junk_inside_data.jpg", "Corrupt JPEG data: 3 extraneous bytes before marker 0xd2")}
            << true << false;
        row("cut_file.jpg") << QStringList{"error: cannot read {in}/cut_file.jpg: "
            "not a picture or damaged (Premature end of JPEG file)"} << false << false;
        // The second Exif (orientation 6) does not turn the picture; an Exif that does not parse is
        // left out without a line; 4 MiB of unused segments are passed over.
        QTest::newRow("exif_broken.png") << "exif_broken.png" << QStringList{out + "exif_broken.png", resized, to_jpg}
            << false << false;
        for (const char *name : {"junk_before_DB.jpg", "junk_before_DA.jpg", "junk_before_E1.jpg",
                                 "junk_before_FE.jpg", "broken_icc.jpg", "two_exif_1_then_6.jpg",
                                 "exif_gps_past_end.jpg", "app_segments_4mib.jpg"})
            row(name) << QStringList{out + name, resized} << true << true;
    }
    // clang-format on

    void one_hostile_file()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, records);
        QFETCH(bool, output);
        QFETCH(bool, same_as_clean);
        const QByteArray content = input_named(name);
        WorkFolder work;
        work.create_both();
        write_bytes(work.input(name), content);

        // Processor time, so that tests running beside this one do not count.
        const std::clock_t start = std::clock();
        const QStringList lines = run_batch_logged();
        const qint64 elapsed = qint64(std::clock() - start) * 1000 / CLOCKS_PER_SEC;

        QCOMPARE(lines.last(), ImgsPress::completion_banner());
        QCOMPARE(records_after(lines, work.input(name)),
                 records.replaceInStrings("{in}/", work.input() + QDir::separator())
                     .replaceInStrings("{out}/", work.output() + QDir::separator()));
        QCOMPARE(QFileInfo::exists(work.output(name)), output);
        QVERIFY2(elapsed < time_bound_ms, qPrintable(QString::number(elapsed) + " ms"));
        if (same_as_clean) {
            const QImage ours = pixels_of(work.output(name));
            QCOMPARE(ours, output_for(name, Hostile::encode_jpeg(textured_picture(400, 300))));
        }
    }

    // A bad file among good ones costs only its own output.
    void the_rest_of_the_batch_is_untouched()
    {
        WorkFolder work;
        work.create_both();
        const QByteArray photo = Hostile::encode_jpeg(textured_picture(400, 300));
        write_bytes(work.input("a.jpg"), photo);
        for (const Hostile::Input &input : Hostile::all_inputs())
            write_bytes(work.input(input.name), input.bytes);
        write_bytes(work.input("z.jpg"), photo);
        const QStringList lines = run_batch_logged();
        QCOMPARE(lines.last(), ImgsPress::completion_banner());
        QVERIFY(QFileInfo::exists(work.output("a.jpg")));
        QVERIFY(QFileInfo::exists(work.output("z.jpg")));
        QCOMPARE(read_bytes(work.output("a.jpg")), read_bytes(work.output("z.jpg")));
    }
};

QTEST_GUILESS_MAIN(HostilePicturesTest)
#include "tst_hostile_pictures.moc"
