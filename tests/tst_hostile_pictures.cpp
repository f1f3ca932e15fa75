/*
 * Runs the whole batch on damaged, oversized, misnamed and oddly placed pictures and checks the
 * lines it logs, the files it leaves and the fact that it ends. A test lays out a WorkFolder, runs
 * the batch with its log captured, and compares the lines with a table in which {in} and {out}
 * stand for the two folders. The runs happen in this process, except that the full-disk test
 * starts a separate one, since its limits would bind the test too. Where pixels matter, the output
 * is compared with what the same batch makes of the undamaged picture.
 */
#include "batch/batch_callbacks.h"
#include "batch/batch_run.h"
#include "batch/codec/picture_io.h"
#include "batch/picture_prefetch.h"
#include "hostile_inputs.h"
#include "test_support.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Every row looks its file up among the run's inputs.
QByteArray input_named(const QString &name)
{
    for (const Hostile::Input &input : Hostile::inputs_of_the_run())
        if (input.name == name)
            return input.bytes;
    // A name no input has ends the whole program here, so a typing error in a row cannot pass for
    // a result.
    qFatal("no hostile input %s", qPrintable(name));
}

// What the batch logs after the file's own record, up to the banner.
QStringList records_after(const QStringList &lines, const QString &file)
{
    const int start = lines.indexOf("文件目录: " + file);
    // The text returned goes into the comparison and makes a missing record readable in the
    // failure.
    if (start < 0)
        return {"no record for " + file};
    // Takes off the leading lines, the file's record and the banner: of 5 lines with the record at
    // index 1, mid(2, 2) keeps the two between. This suits a folder with one file, as the records
    // of later files would be included.
    return lines.mid(start + 1, lines.size() - start - 2);
}

QStringList run_batch_logged()
{
    // The capture ends with this function, so lines from the next run cannot mix with these.
    LogCapture log;
    ImgsPress::run_batch();
    return log.lines();
}

QImage pixels_of(const QString &path)
{
    // Goes through the batch's own decoder. Both sides of a comparison are read this way, so the
    // decoder adds no difference of its own.
    return ImgsPress::PictureSource(path).decode_full();
}

// The JPEG the batch writes for a file of that name: PNGs end as JPEGs.
QString jpeg_name(const QString &name)
{
    // Only lower-case .png counts here, which suits the names of the input table.
    return name.endsWith(".png") ? name.chopped(4) + ".jpg" : name;
}

// The pixels of the JPEG the batch writes for a file of that name and content.
QImage output_for(const QString &name, const QByteArray &content)
{
    // A working folder of its own keeps this run apart from the caller's; the pixels are decoded
    // into memory before it goes.
    WorkFolder work;
    work.create_both();
    write_bytes(work.input(name), content);
    run_batch_logged();
    return pixels_of(work.output(jpeg_name(name)));
}

// The undamaged picture that the hostile files of that name are made from.
QByteArray clean_picture_for(const QString &name)
{
    // The comparison rests on textured_picture giving the same pixels each time for the same size.
    const QImage picture = textured_picture(400, 300);
    return name.endsWith(".png") ? Hostile::encode_png(picture) : Hostile::encode_jpeg(picture);
}

#if defined(Q_OS_UNIX)
// The names of a folder as the system lists them, in its order.
QList<QByteArray> raw_names_in(const QString &folder)
{
    QList<QByteArray> names;
    // The order is left as the system gives it, because the expected records are built from this
    // list entry by entry. A folder that does not open gives an empty list.
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    while (const dirent *entry = listing ? ::readdir(listing) : nullptr)
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    if (listing)
        ::closedir(listing);
    return names;
}

// Writes a file of that name into the folder open as descriptor, past PATH_MAX too.
void write_at(int folder, const QByteArray &name, const QByteArray &bytes)
{
    // openat takes the name relative to the descriptor, so the length of the folder's own path
    // does not count. O_EXCL makes it fail rather than overwrite an entry already there.
    const int file = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // A failed check leaves only this helper; the test is marked failed but its caller runs on.
    QVERIFY(file >= 0);
    QCOMPARE(::write(file, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(file);
}

// A folder of that name in the folder open as descriptor, opened.
int folder_at(int folder, const QByteArray &name)
{
    // The caller owns the descriptor and has to close it; -1 tells that the folder was not made or
    // not opened.
    if (::mkdirat(folder, name.constData(), 0755) != 0)
        return -1;
    return ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The records of a photo of 400 × 300 named path.
QStringList photo_records(const QString &path, const QString &output)
{
    // At 400 pixels the photo is narrower than the target of 780, so its records are those of a
    // resize.
    return {"文件目录: " + path, "输出目录：" + output, "图片尺寸修改为：780"};
}
#endif

// Every file below folder, by path from it, read.
QMap<QString, QByteArray> files_below(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files are listed too, so a leftover temporary whose name starts with a dot does not
    // go unseen. The map sorts by relative path, which lets two working folders be compared key by
    // key.
    QDirIterator found(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QString path = found.next();
        files[QDir(folder).relativeFilePath(path)] = read_bytes(path);
    }
    return files;
}

// The pictures of the folder tables: JPEG and PNG, to resize or of the width.
QByteArray picture_of_kind(const QString &kind)
{
    // A wide picture has 1000 pixels across and needs resizing to 780; another kind has exactly
    // 780 and takes the other steps. The PNG keeps its alpha channel, while JPEG has none and gets
    // plain RGB.
    const bool wide = kind.startsWith("wide");
    const QImage picture = textured_picture(wide ? 1000 : 780, wide ? 300 : 60, QImage::Format_ARGB32);
    return kind.endsWith("png") ? Hostile::encode_png(picture)
                                : Hostile::encode_jpeg(picture.convertToFormat(QImage::Format_RGB888));
}

QStringList with_folders(QStringList lines, const WorkFolder &work)
{
    return lines.replaceInStrings("{in}", work.input()).replaceInStrings("{out}", work.output());
}

// A batch's records, the working folder as WORK, and its files.
struct Outcome {
    QStringList records;
    QMap<QString, QByteArray> files;
};

Outcome outcome_of_batch(const WorkFolder &work)
{
    // The run comes first in this initialiser, and the files are read after it. The folder's path
    // is then replaced in both its spellings, with slashes and native, so that two runs in
    // different temporary folders give equal records.
    Outcome outcome {run_batch_logged(), {}};
    outcome.records.replaceInStrings(work.path(), "WORK").replaceInStrings(native(work.path()), "WORK");
    outcome.files = files_below(work.path());
    return outcome;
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
        QTest::addColumn<bool>("same_as_clean");  // its JPEG has the pixels of the undamaged photo's

        const QString out = "输出目录：{out}/";
        const QString resized = "图片尺寸修改为：780";
        const QString to_jpg = "图片格式修改为：jpg";
        // The limit is 16384 × 16384. A picture of 65500 × 65500 has 4290250000 pixels, which no
        // signed 32-bit number holds, so the product must be formed in a wider type.
        const QString too_many = "error: cannot read {in}/%1: %2 pixels are more than the 268435456 allowed";
        // Logged after the lines of a normal conversion: the output is written with what could be
        // decoded, unlike the files below that are refused and leave none.
        const QString damaged = "error: damaged picture {in}/%1: converted as far as it decodes (%2)";
        const QString premature = "Corrupt JPEG data: premature end of data segment";
        // The row's name is also the first cell, so a row goes on directly with its records.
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
        // 144000000 pixels pass the pixel limit, so a second limit on memory has to stop this one.
        // The 412 MiB come to 3 bytes a pixel: 432000000 / 1048576 is just under 412.
        row("progressive_over_budget.jpg") << QStringList{"error: cannot read {in}/progressive_over_budget.jpg: "
            "decoding its 12000 × 12000 pixels needs 412 MiB, more than the 256 MiB allowed"} << false << false;
        row("no_third_ff_65500.jpg") << QStringList{too_many.arg("no_third_ff_65500.jpg", "65500 × 65500")}
            << false << false;
        row("no_third_ff.jpg") << QStringList{out + "no_third_ff.jpg", resized} << true << true;
        // Small to decode but huge to resize: widening 1 to 780 multiplies the height as well,
        // 65500 × 780 = 51090000. The size after resizing therefore has a limit of its own.
        row("thin_1x65500.jpg") << QStringList{"error: cannot resize {in}/thin_1x65500.jpg: 1 × 65500 pixels "
            "would become 780 × 51090000, more than the 33554432 allowed"} << false << false;
        row("thin_1x1000000.png") << QStringList{"error: cannot resize {in}/thin_1x1000000.png: 1 × 1000000 "
            "pixels would become 780 × 780000000, more than the 33554432 allowed"} << false << false;
        row("interlaced_30000.png") << QStringList{too_many.arg("interlaced_30000.png", "30000 × 30000")}
            << false << false;
        row("interlaced_over_budget.png") << QStringList{"error: cannot read {in}/interlaced_over_budget.png: "
            "decoding its 12000 × 12000 pixels needs 550 MiB, more than the 256 MiB allowed"} << false << false;
        // The output column asks for a file of the input's own name. A PNG is converted after
        // resizing and only its .jpg stays, so the column is false although the picture was
        // processed.
        QTest::newRow("interlaced.png") << "interlaced.png" << QStringList{out + "interlaced.png", resized, to_jpg}
            << false << false;
        // At 256 × 256 neither pixels nor memory are large; the cost lies in going over the same
        // picture hundreds of times, so scans are counted.
        row("scans_694.jpg") << QStringList{"error: cannot read {in}/scans_694.jpg: "
            "more than 100 scans in a 256 × 256 progressive JPEG"} << false << false;
        // At 8 × 8 pixels a block, 11000 × 11000 has 1375 × 1375 = 1890625. Scans that each cover
        // all of them reach 32140625 after 17 and 34031250 after 18, which passes the limit.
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
        // The pixels must equal those of the clean photo: what is wrong in these files lies
        // outside the image data and may not show.
        for (const char *name : {"junk_before_DB.jpg", "junk_before_DA.jpg", "junk_before_E1.jpg",
                                 "junk_before_FE.jpg", "broken_icc.jpg", "two_exif_1_then_6.jpg",
                                 "exif_gps_past_end.jpg", "app_segments_4mib.jpg", "no_eoi.jpg",
                                 "no_eoi_arithmetic.jpg"})
            row(name) << QStringList{out + name, resized} << true << true;
        // Converted by the plain formula, the profile passed over.
        for (const char *name : {"icc_matrix_chain_20000.jpg", "icc_matrix_chain_100000.jpg",
                                 "icc_float_clut_48.jpg"})
            row(name) << QStringList{out + name, resized} << true << false;
        // Refused, while the other two files without an end marker are converted in full above.
        row("no_eoi_progressive.jpg") << QStringList{"error: cannot read {in}/no_eoi_progressive.jpg: "
            "not a picture or damaged (Premature end of JPEG file)"} << false << false;

        const QString ends_early = "error: cannot read {in}/%1: not a picture or damaged (the file ends early)";
        // Each declares 0x3FFFFFFF bytes for its chunk, far more than the file holds. Reserving
        // memory by the declared length would take a gigabyte; what has to be reported is the end
        // of the file.
        for (const char *type : {"pCAL", "sPLT", "sCAL", "tEXt", "zTXt", "iTXt", "iCCP"}) {
            const QString name = QStringLiteral("chunk_%1_3fffffff.png").arg(type);
            QTest::newRow(qPrintable(name)) << name << QStringList{ends_early.arg(name)} << false << false;
        }
        // This chunk is measured against a limit of 8 MiB first, so the message speaks of the
        // declared length and not of the file's end.
        row("chunk_eXIf_3fffffff.png") << QStringList{"error: cannot read {in}/chunk_eXIf_3fffffff.png: not a "
            "picture or damaged (its eXIf chunk declares 1073741823 bytes, more than the 8388608 allowed)"}
            << false << false;
        // Damage after the last pixel, in a checksum or the closing chunk, costs nothing. The two
        // rows of damaged image data further down are refused.
        for (const char *name : {"no_iend.png", "damaged_iend.png", "cut_after_image_data.png",
                                 "cut_in_image_data_crc.png", "interlaced_no_iend.png", "wrong_adler32.png"})
            row(name) << QStringList{out + name, resized, to_jpg} << false << true;
        row("profile_and_exif_8mib.png") << QStringList{out + "profile_and_exif_8mib.png", resized, to_jpg}
            << false << true;
        row("cut_in_image_data.png") << QStringList{ends_early.arg("cut_in_image_data.png")} << false << false;
        row("damaged_image_data_crc.png") << QStringList{"error: cannot read {in}/damaged_image_data_crc.png: "
            "not a picture or damaged (IDAT: CRC error)"} << false << false;

        const QString unsupported = "不受支持的格式";
        // 81000000 pixels pass the pixel limit, and 618 MiB, about 8 bytes a pixel, fail the one
        // on memory.
        row("gif_screen_9000.jpg") << QStringList{unsupported, "error: cannot read {in}/gif_screen_9000.jpg: "
            "decoding its 9000 × 9000 pixels needs 618 MiB, more than the 256 MiB allowed"} << false << false;
        row("gif_frame_beyond_screen.jpg") << QStringList{unsupported,
            too_many.arg("gif_frame_beyond_screen.jpg", "60016 × 60016")} << false << false;
        row("gif_small.jpg") << QStringList{unsupported, out + "gif_small.jpg", resized} << true << false;
        // 65000 × 780 / 500 is 101400, and 780 × 101400 gives 79092000 pixels, over twice the
        // limit.
        row("gif_tall_screen.png") << QStringList{unsupported, "error: cannot resize {in}/gif_tall_screen.png: "
            "500 × 65000 pixels would become 780 × 101400, more than the 33554432 allowed"} << false << false;
        row("gif_wide_screen.jpg") << QStringList{unsupported, out + "gif_wide_screen.jpg", resized} << true << false;
        row("gif_tall_screen_5000.png") << QStringList{unsupported, out + "gif_tall_screen_5000.png", resized, to_jpg}
            << false << false;
        // A file that matches no known format gets another first line than a GIF, which is
        // recognised but not supported.
        row("gif_signature_wrong.jpg") << QStringList{"未检测到格式",
            "error: cannot read {in}/gif_signature_wrong.jpg: not a picture or damaged"} << false << false;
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

        // What each file costs is measured by bench/run_hostile.sh.
        const QStringList lines = run_batch_logged();

        // The banner as the last line shows that the run reached its end and was not broken off by
        // an exception.
        QCOMPARE(lines.last(), ImgsPress::completion_banner());
        QCOMPARE(records_after(lines, work.input(name)),
                 records.replaceInStrings("{in}/", work.input() + QDir::separator())
                     .replaceInStrings("{out}/", work.output() + QDir::separator()));
        QCOMPARE(QFileInfo::exists(work.output(name)), output);
        if (same_as_clean) {
            // Decoded before output_for() sets up its own working folder and runs the batch there.
            const QImage ours = pixels_of(work.output(jpeg_name(name)));
            QCOMPARE(ours, output_for(name, clean_picture_for(name)));
        }
    }

    // clang-format off
    void hostile_folder_data()
    {
        QTest::addColumn<QStringList>("entries");  // as Hostile::lay_out takes them
        QTest::addColumn<QStringList>("records");  // after the input folder's; {in} and {out} stand for the two folders
        QTest::addColumn<QStringList>("kept");  // "name=kind": imgs holds exactly these, byte for byte

        const QString banner = ImgsPress::completion_banner();
        const QStringList photo_records{"文件目录: {in}/a.jpg", "输出目录：{out}/a.jpg", "图片尺寸修改为：780", banner};
        const QStringList in_place{"文件目录: {in}/A.PNG", "图片尺寸正确，正在修改图片格式"};
        // This line ends the run, so the rows that expect it have no banner after it.
        const QString taken = "Unexpected error: RenameError: cannot rename {in}/%1 to {in}/%2: a file of that name exists";

        // The user's JPEG must come through byte for byte: it ends under its new name without
        // being encoded again, which would cost quality.
        QTest::newRow("JPEG named A.PNG of the width") << QStringList{"A.PNG=users_jpeg"}
            << in_place + QStringList{"图片格式修改为：jpg", banner} << QStringList{"A.jpg=users_jpeg"};
        QTest::newRow("damaged JPEG named A.PNG") << QStringList{"A.PNG=cut_jpeg"}
            << in_place + QStringList{"error: cannot read {in}/A.PNG: not a picture or damaged "
                                      "(Premature end of JPEG file)", banner}
            << QStringList{"A.PNG=cut_jpeg"};
        // Names that Win32 would clean up are plain names, as on Linux: the trailing blanks and
        // dots stay, con.png and aux.png are no devices, and a path past MAX_PATH is walked.
        QTest::newRow("trailing blank") << QStringList{"trail.png =photo"}
            << QStringList{"文件目录: {in}/trail.png ", banner} << QStringList{"trail.png =photo"};
        // Only the file's record is logged: the name does not end in .jpg or .png, so nothing is
        // planned for it.
        QTest::newRow("trailing dots") << QStringList{"photo.jpg..=photo"}
            << QStringList{"文件目录: {in}/photo.jpg..", banner} << QStringList{"photo.jpg..=photo"};
        QTest::newRow("device name con.png") << QStringList{"con.png=png"}
            << QStringList{"文件目录: {in}/con.png", "输出目录：{out}/con.png", "图片尺寸修改为：780", "图片格式修改为：jpg", banner}
            << QStringList{"con.png=png"};
        // With a lower-case .png the extension is corrected first and the size judged after. With
        // the upper-case .PNG of the other rows the conversion step gives the new name. The JPEG
        // keeps its bytes either way.
        QTest::newRow("device name aux.png, a JPEG") << QStringList{"aux.png=users_jpeg"}
            << QStringList{"文件目录: {in}/aux.png", "修正文件格式为 jpg", "图片尺寸正确，未修改", banner}
            << QStringList{"aux.jpg=users_jpeg"};
        QTest::newRow("device name NUL.PNG, a JPEG of the width") << QStringList{"NUL.PNG=users_jpeg"}
            << QStringList{"文件目录: {in}/NUL.PNG", "图片尺寸正确，正在修改图片格式", "图片格式修改为：jpg", banner}
            << QStringList{"NUL.jpg=users_jpeg"};
        // Listed without a kind because the JPEG is newly encoded; only its name is checked.
        QTest::newRow("device name lpt1.png of the width") << QStringList{"lpt1.png=png_of_the_width"}
            << QStringList{"文件目录: {in}/lpt1.png", "图片尺寸正确，正在修改图片格式", "图片格式修改为：jpg", banner}
            << QStringList{"lpt1.jpg"};
        QTest::newRow("PNG of the width in a folder ending in a dot") << QStringList{"sub./w.png=png_of_the_width"}
            << QStringList{"处理目录: {in}/sub.", "文件目录: {in}/sub./w.png", "图片尺寸正确，正在修改图片格式",
                           "图片格式修改为：jpg", banner}
            << QStringList{"sub."};
        QTest::newRow("folders ending in a dot and in blanks") << QStringList{"sub./x  /a.jpg=photo"}
            << QStringList{"处理目录: {in}/sub.", "处理目录: {in}/sub./x  ", "文件目录: {in}/sub./x  /a.jpg",
                           "输出目录：{out}/a.jpg", "图片尺寸修改为：780", banner}
            << QStringList{"sub."};
        // Each part stays below the 255 characters a single name may have, while together they
        // pass the 260 of MAX_PATH.
        const QString deep = QString(150, 'd') + "/" + QString(150, 'e');
        QTest::newRow("path past MAX_PATH") << QStringList{deep + "/a.jpg=photo"}
            << QStringList{"处理目录: {in}/" + deep.section('/', 0, 0), "处理目录: {in}/" + deep,
                           "文件目录: {in}/" + deep + "/a.jpg", "输出目录：{out}/a.jpg", "图片尺寸修改为：780", banner}
            << QStringList{deep.section('/', 0, 0)};
#if defined(Q_OS_UNIX)
        // Opening a FIFO to read normally waits for a writer, and none comes here. The pipe has to
        // be passed over without such a wait, and no record mentions it.
        QTest::newRow("FIFO pipe.jpg") << QStringList{"a.jpg=photo", "pipe.jpg=fifo"} << photo_records
            << QStringList{"a.jpg=photo", "pipe.jpg"};
        QTest::newRow("link .jpg to a FIFO") << QStringList{"a.jpg=photo", "{elsewhere}/F=fifo", "l.jpg->{elsewhere}/F"}
            << photo_records << QStringList{"a.jpg=photo", "l.jpg"};
        // Nothing exists at the link's target, so a test that follows links would call x.jpg free,
        // and a rename would then replace the link. The name has to count as taken.
        QTest::newRow("JPEG x.png beside a dangling x.jpg") << QStringList{"x.png=users_jpeg", "x.jpg->{elsewhere}/F"}
            << QStringList{"文件目录: {in}/x.png", taken.arg("x.png", "x.jpg")}
            << QStringList{"x.jpg", "x.png=users_jpeg"};
        QTest::newRow("PNG y.jpg beside a dangling y.png") << QStringList{"y.jpg=png", "y.png->{elsewhere}/F"}
            << QStringList{"文件目录: {in}/y.jpg", taken.arg("y.jpg", "y.png")}
            << QStringList{"y.jpg=png", "y.png"};
        // The same clash met by the conversion step instead of the renaming one: an error line,
        // and the run goes on to its banner.
        QTest::newRow("JPEG A.PNG beside a dangling A.jpg") << QStringList{"A.PNG=users_jpeg", "A.jpg->{elsewhere}/F"}
            << in_place + QStringList{"error: cannot convert {in}/A.PNG: {in}/A.jpg already exists; "
                                      "both are left as they are", banner}
            << QStringList{"A.PNG=users_jpeg", "A.jpg"};
        // Names with control characters (which Windows refuses) are shown escaped in every record and line.
        const QString forged = "x\n---- Unexpected error: fake ----\ny.jpg";
        // Each line break becomes a backslash and an n. Printed raw, this one name would fill
        // three lines, the middle one a false error.
        const QString forged_shown = "x\\n---- Unexpected error: fake ----\\ny.jpg";
        QTest::newRow("name forging a record") << QStringList{forged + "=photo"}
            << QStringList{"文件目录: {in}/" + forged_shown, "输出目录：{out}/" + forged_shown, "图片尺寸修改为：780", banner}
            << QStringList{forged + "=photo"};
        // Sent raw to a terminal, ESC [2J would clear the screen and the messages on it.
        QTest::newRow("terminal escape in an error line") << QStringList{"cut\x1b[2J.jpg=cut_jpeg"}
            << QStringList{"文件目录: {in}/cut\\x1b[2J.jpg", "error: cannot read {in}/cut\\x1b[2J.jpg: "
                                                              "not a picture or damaged (Premature end of JPEG file)", banner}
            << QStringList{"cut\x1b[2J.jpg=cut_jpeg"};
        QTest::newRow("CR LF in the record that ends the run") << QStringList{"x\r\n.png=users_jpeg", "x\r\n.jpg->{elsewhere}/F"}
            << QStringList{"文件目录: {in}/x\\r\\n.png", taken.arg("x\\r\\n.png", "x\\r\\n.jpg")}
            << QStringList{"x\r\n.jpg", "x\r\n.png=users_jpeg"};
#endif
    }
    // clang-format on

    // Special files, links and misnamed pictures: the batch never blocks,
    // never writes outside its two folders and never loses a user's picture.
    void hostile_folder()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, records);
        QFETCH(QStringList, kept);
        WorkFolder work;
        work.create_both();
        const QString elsewhere = work.path() + "/elsewhere";
        QVERIFY(QDir().mkdir(elsewhere));
        Hostile::lay_out(work.input(), elsewhere, entries);
        QStringList fifos;
        // A FIFO in imgs is entered by plain name and gets its folder in the next loop; one that
        // starts with {elsewhere} becomes a full path here.
        for (const QString &entry : entries)
            if (entry.endsWith("=fifo"))
                fifos << QString(entry).replace("{elsewhere}", elsewhere).section('=', 0, 0);
        for (QString &fifo : fifos)
            if (!fifo.startsWith(elsewhere))
                fifo = work.input(fifo);
        // Compared again at the end: nothing may be written or removed through a link.
        const QStringList elsewhere_before = names_in(elsewhere);

        LogCapture log;
        // The helper gets the paths of the FIFOs, so that a batch stuck on one is reported as a
        // failure instead of hanging the test.
        QVERIFY2(finishes_unblocked([] { ImgsPress::run_batch(); }, fifos), "the batch blocked");

        for (QString &record : records.replaceInStrings("{in}/", work.input() + '/')
                                   .replaceInStrings("{out}/", work.output() + '/'))
            record = native(record);
        QCOMPARE(log.lines(), QStringList {"处理目录: " + work.input()} + records);
        QStringList names;
        // The order matters: kept must list the names as names_in() returns them. Contents are
        // compared only for an entry with a kind.
        for (const QString &entry : kept) {
            names << entry.section('=', 0, 0);
            if (entry.contains('='))
                QCOMPARE(read_bytes(work.input(names.last())), Hostile::bytes_of_kind(entry.section('=', 1)));
        }
        QCOMPARE(names_in(work.input()), names);
        QCOMPARE(names_in(elsewhere), elsewhere_before);
    }

    void folders_that_meet_data()
    {
        QTest::addColumn<QString>("real");  // the one real folder, in the working folder
        QTest::addColumn<QString>("link");  // the link, in the working folder
        QTest::addColumn<QString>("target");  // where it leads, from the working folder
        QTest::addColumn<QString>("message");
        const QString same = "the output folder {out} is the input folder {in}";
        QTest::newRow("output_imgs a link to imgs") << "imgs"
                                                    << "output_imgs"
                                                    << "imgs" << same;
        QTest::newRow("imgs a link to output_imgs") << "output_imgs"
                                                    << "imgs"
                                                    << "output_imgs" << same;
        // The link's target is not imgs itself, so comparing the two resolved paths for equality
        // would miss it.
        QTest::newRow("output_imgs a link to a folder inside imgs")
            << "imgs"
            << "output_imgs"
            << "imgs/sub/deeper"
            << "the output folder {out} lies inside the input folder {in}";
    }

    // Outputs would replace the pictures, or be taken for them: the run
    // ends before anything touches a file, leftovers' removal included.
    void folders_that_meet()
    {
        QFETCH(QString, real);
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(QString, message);
        WorkFolder work;
        const QString folder = work.path() + "/" + real;
        // Among the pictures are a JPEG to resize, a PNG to resize and convert, and a PNG of the
        // right width that would be converted in place and removed. A run that got as far as any
        // of them would leave a trace.
        write_bytes(folder + "/big.jpg", picture_of_kind("wide jpeg"));
        write_bytes(folder + "/alpha.png", picture_of_kind("wide png"));
        write_bytes(folder + "/sub/deeper/fits.png", picture_of_kind("fitting png"));
        // A run that swept up old temporaries would delete this file, so its survival shows that
        // the folders are compared before the sweep.
        write_bytes(folder + "/.zelkora-0123456789abcdef.tmp", "a user's file of the temporaries' form");
        if (!make_link(work.path() + "/" + target, work.path() + "/" + link))
            QSKIP("no folder links here");
        // Declared after work, so it runs before the WorkFolder is deleted, whose removal then
        // meets no link.
        const auto unlink = qScopeGuard([&] { remove_link(work.path() + "/" + link); });
        const QMap<QString, QByteArray> before = files_below(folder);
        // A single line: not even the input folder is announced, and no banner follows.
        QCOMPARE(run_batch_logged(), with_folders({"Unexpected error: FolderError: " + message}, work));
        QCOMPARE(files_below(folder), before);
    }

    void output_folder_reached_from_the_input_data()
    {
        QTest::addColumn<QStringList>("outputs");  // "name=kind": output_imgs holds these before
        QTest::addColumn<QString>(
            "link");  // "name->path" (symbolic) or "name=>path" (hard), from imgs to output_imgs
        QTest::addColumn<QStringList>("records");  // after the input folder's
        QTest::addColumn<QStringList>("after");  // "name=kept" or "name=new": output_imgs holds exactly these

        const QString banner = ImgsPress::completion_banner();
        const QString itself = "error: cannot %1 {out}/%2: it is the picture {in}/%3 itself, left as it is";
        const QStringList walked = {"处理目录: {in}/out"};
        // Seen through the link, {in}/out/big.jpg and {out}/big.jpg are one file with two paths.
        // Comparing paths as text would not reveal it, and the output would overwrite its own
        // source.
        QTest::newRow("JPEG to resize, through a link to output_imgs")
            << QStringList {"big.jpg=wide jpeg"} << "out->{out}"
            << walked
                + QStringList {"文件目录: {in}/out/big.jpg", "输出目录：{out}/big.jpg",
                               itself.arg("write", "big.jpg", "out/big.jpg"), banner}
            << QStringList {"big.jpg=kept"};
        QTest::newRow("JPEG of the width, through a link to output_imgs")
            << QStringList {"fits.jpg=fitting jpeg"} << "out->{out}"
            << walked
                + QStringList {"文件目录: {in}/out/fits.jpg", itself.arg("write", "fits.jpg", "out/fits.jpg"),
                               banner}
            << QStringList {"fits.jpg=kept"};
        // The JPEG has a name of its own and can be written. Only the last step, removing the PNG
        // from the output folder, would hit the source, so that step alone is refused.
        QTest::newRow("PNG to resize, through a link to output_imgs") << QStringList {"alpha.png=wide png"}
                                                                      << "out->{out}"
                                                                      << walked
                + QStringList {"文件目录: {in}/out/alpha.png",
                               "输出目录：{out}/alpha.png",
                               "图片尺寸修改为：780",
                               "图片格式修改为：jpg",
                               itself.arg("remove", "alpha.png", "out/alpha.png"),
                               banner} << QStringList {"alpha.jpg=new", "alpha.png=kept"};
        // Converted beside itself, it is removed as everywhere.
        QTest::newRow("PNG of the width, through a link to output_imgs")
            << QStringList {"fits.png=fitting png"} << "out->{out}"
            << walked
                + QStringList {"文件目录: {in}/out/fits.png", "图片尺寸正确，正在修改图片格式",
                               "图片格式修改为：jpg", banner}
            << QStringList {"fits.jpg=new"};
        // Here the link stands for the file and not for a folder above it; the source must be
        // recognised all the same.
        QTest::newRow("link to a JPEG of output_imgs")
            << QStringList {"big.jpg=wide jpeg"} << "big.jpg->{out}/big.jpg"
            << QStringList {"文件目录: {in}/big.jpg", "输出目录：{out}/big.jpg",
                            itself.arg("write", "big.jpg", "big.jpg"), banner}
            << QStringList {"big.jpg=kept"};
        // Another entry: replaced as any earlier output; the input keeps its bytes.
        QTest::newRow("hard link to a JPEG of output_imgs")
            << QStringList {"big.jpg=wide jpeg"} << "big.jpg=>{out}/big.jpg"
            << QStringList {"文件目录: {in}/big.jpg", "输出目录：{out}/big.jpg", "图片尺寸修改为：780",
                            banner}
            << QStringList {"big.jpg=new"};
    }

    // A picture is never replaced or removed by its own output.
    void output_folder_reached_from_the_input()
    {
        QFETCH(QStringList, outputs);
        QFETCH(QString, link);
        QFETCH(QStringList, records);
        QFETCH(QStringList, after);
        WorkFolder work;
        work.create_both();
        for (const QString &entry : outputs)
            write_bytes(work.output(entry.section('=', 0, 0)), picture_of_kind(entry.section('=', 1)));
        // The arrow tells the kind: => makes a hard link, -> a symbolic one.
        const bool hard = link.contains("=>");
        const QString name = link.section(hard ? "=>" : "->", 0, 0);
        const QString target = link.section(hard ? "=>" : "->", 1).replace("{out}", work.output());
        if (!(hard ? make_hard_link(target, work.input(name)) : make_link(target, work.input(name))))
            QSKIP("no links of this kind here");
        const auto unlink = qScopeGuard([&] {
            // A hard link is an ordinary file entry, which can be deleted with the folder.
            if (!hard)
                remove_link(work.input(name));
        });
        const QMap<QString, QByteArray> before = files_below(work.output());

        QCOMPARE(run_batch_logged(),
                 with_folders(QStringList {"处理目录: {in}"} + records, work)
                     .replaceInStrings("/", QDir::separator()));
        const QMap<QString, QByteArray> now = files_below(work.output());
        QStringList expected;
        for (const QString &entry : after) {
            const QString file = entry.section('=', 0, 0);
            expected << file;
            QVERIFY2(now.contains(file), qPrintable(file));
            // Both sides must agree: unchanged bytes with "kept", changed ones with "new". A file
            // that was not there before has an empty value in the map, so its content counts as
            // changed.
            QVERIFY2((now[file] == before.value(file)) == (entry.section('=', 1) == "kept"),
                     qPrintable(file));
        }
        // keys() is sorted, so the after column must list its names in that order, alpha.jpg
        // before alpha.png.
        QCOMPARE(now.keys(), expected);
        // The input keeps the old bytes, so the output was put in place as a new file under the
        // name and not written into the shared one.
        if (hard)
            QCOMPARE(read_bytes(work.input(name)), before.value(name));
    }

    void picture_swapped_during_the_batch_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("swap");
        // Between them the four take every step: resize, convert in place, copy, and resize
        // followed by conversion.
        const QStringList pictures = {"n1.jpg=wide jpeg", "n2.png=fitting png", "n3.jpg=fitting jpeg",
                                      "n4.png=wide png"};
        for (const QString &picture : pictures) {
            const QString name = picture.section('=', 0, 0);
            const QString kind = picture.section('=', 1);
            QTest::addRow("%s, a copy moved over it", qPrintable(name))
                << name << kind << int(Hostile::Swap::CopyMovedOver);
            QTest::addRow("%s, rewritten in place", qPrintable(name))
                << name << kind << int(Hostile::Swap::RewrittenInPlace);
        }
    }

    // Swapped after its read-ahead for a picture of the same size and
    // modification time: the batch makes what it makes of the new one.
    void picture_swapped_during_the_batch()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(int, swap);
        QByteArray old_bytes = picture_of_kind(kind);
        // Mirrored: what was made of the old picture shows in every output.
        const QImage mirrored = QImage::fromData(old_bytes).mirrored(true, false);
        QByteArray new_bytes = kind.endsWith("png")
            ? Hostile::encode_png(mirrored)
            : Hostile::encode_jpeg(mirrored.convertToFormat(QImage::Format_RGB888));
        // Pads both to one length, so size cannot give the swap away. It has to happen before the
        // new bytes are first written, since the expected outcome must come from the padded file.
        Hostile::pad_to_one_size(&old_bytes, &new_bytes);

        WorkFolder fresh;
        fresh.create_both();
        write_bytes(fresh.input(name), new_bytes);
        // An undisturbed run on the new picture sets the standard; the hook is not set yet.
        const Outcome expected = outcome_of_batch(fresh);

        WorkFolder work;
        work.create_both();
        write_bytes(work.input(name), old_bytes);
        Hostile::set_plain_time(work.input(name));
        // Called when the read-ahead of a file is done, which puts the swap between that reading
        // and the batch's use of it. A check of size and time would find nothing changed.
        ImgsPress::set_read_ahead_finished_hook([&](const QString &path) {
            if (path == work.input(name))
                Hostile::swap_keeping_size_and_time(path, new_bytes, Hostile::Swap(swap));
        });
        // The hook refers to locals of this function, so it is taken back before they go, also
        // when a check fails.
        const auto unhook = qScopeGuard([] { ImgsPress::set_read_ahead_finished_hook({}); });
        const Outcome swapped = outcome_of_batch(work);

        QCOMPARE(swapped.records, expected.records);
        // Two runs that failed alike would agree too; this rules that out.
        QVERIFY(expected.records.filter("error: ").isEmpty());
        QCOMPARE(swapped.files.keys(), expected.files.keys());
        for (const QString &file : expected.files.keys())
            QVERIFY2(swapped.files[file] == expected.files[file], qPrintable(file));
    }

    void full_output_folder_data()
    {
        QTest::addColumn<bool>("mounting");  // in a mount namespace of its own, which needs root
        QTest::addColumn<QString>("limit");  // shell commands run before the batch, in the working folder
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QStringList>("records");  // after the file's own, {out}/ the output folder
        const QStringList jpeg_records {"输出目录：{out}/a.jpg", "error: cannot write {out}/a.jpg: {reason}"};
        // The PNG is kept when its JPEG cannot be written, and fails the same way.
        const QStringList png_records {"输出目录：{out}/a.png", "图片尺寸修改为：780",
                                       "error: cannot write {out}/a.jpg: {reason}",
                                       "error: cannot write {out}/a.png: {reason}"};
        // The && keeps the batch from running on the ordinary disk if the mount fails.
        QTest::newRow("file system full") << true << "mount -t tmpfs -o size=64k zelkora-full output_imgs && "
                                          << "No space left on device"
                                          << "a.jpg" << jpeg_records;
        // Going past the file size limit raises SIGXFSZ, which kills a process by default. Ignored
        // here, and so also after exec, it leaves the write to fail with an error the batch can
        // report.
        QTest::newRow("file size limit") << false << "trap '' XFSZ; ulimit -f 64; "
                                         << "File too large"
                                         << "a.jpg" << jpeg_records;
        QTest::newRow("file size limit, PNG") << false << "trap '' XFSZ; ulimit -f 64; "
                                              << "File too large"
                                              << "a.png" << png_records;
    }

    // The line names the system's reason for a failed write, no partial
    // file is left, and no library prints its own text besides.
    void full_output_folder()
    {
#if !defined(Q_OS_LINUX)
        QSKIP("needs a file system of its own (a mount namespace) or a file size limit: Linux only");
#else
        QFETCH(bool, mounting);
        QFETCH(QString, limit);
        QFETCH(QString, reason);
        QFETCH(QString, picture);
        QFETCH(QStringList, records);
        WorkFolder work;
        work.create_both();
        const QImage pixels = textured_picture(1600, 1200);
        write_bytes(work.input(picture),
                    picture.endsWith(".png") ? Hostile::encode_png(pixels)
                                             : Hostile::encode_jpeg(pixels, {}, 95));
        // The small file system goes with the batch's own mount namespace.
        const QStringList in_namespace {"--mount", "--propagation", "private"};
        // Tries the same namespace with the command true first. Without the rights unshare fails,
        // and the test is skipped instead of failing.
        if (mounting && QProcess::execute("unshare", in_namespace + QStringList {"true"}) != 0)
            QSKIP("no rights to make a mount namespace here (root only)");
        QProcess batch;
        batch.setWorkingDirectory(work.path());
        // The argument after the script becomes $0, so the runner's path needs no quoting of its
        // own. exec puts the batch in the shell's place, and the exit code is the batch's.
        const QStringList shell {"sh", "-c", limit + "exec \"$0\"", BATCH_RUNNER};
        if (mounting)
            batch.start("unshare", in_namespace + shell);
        else
            batch.start(shell.first(), shell.mid(1));
        QVERIFY(batch.waitForFinished(60000));
        // A failed write is reported in a line and does not change the exit code.
        QCOMPARE(batch.exitCode(), 0);
        QCOMPARE(log_lines(batch.readAllStandardOutput()),
                 QStringList({"处理目录: " + work.input(), "文件目录: " + work.input(picture)})
                     + records.replaceInStrings("{out}/", work.output() + QDir::separator())
                           .replaceInStrings("{reason}", reason)
                     + QStringList {ImgsPress::completion_banner()});
        QCOMPARE(batch.readAllStandardError(), QByteArray());
        QCOMPARE(names_in(work.output()), QStringList());
#endif
    }

    // clang-format off
    void names_that_do_not_decode_data()
    {
        QTest::addColumn<QByteArray>("name");  // in imgs, as the system lists it
        QTest::addColumn<QString>("kind");  // photo, folder (holding a photo), dangling link or fifo
        QTest::addColumn<QByteArray>("beside");  // a photo whose name decodes
        QTest::addColumn<QString>("line");  // {in}/ stands for the input folder; none for what the walk passes over anyway
        const QString file = "error: cannot read {in}/%1: its name is not valid UTF-8; the file is not processed";
        const QString folder = "error: cannot list folder {in}/%1: its name is not valid UTF-8; its contents are skipped";
        QTest::newRow("GBK file") << QByteArray("\xb2\xe2\xca\xd4.jpg") << "photo" << QByteArray("a.jpg")
                                  << file.arg("\\xb2\\xe2\\xca\\xd4.jpg");
        QTest::newRow("GBK folder") << QByteArray("\xb2\xe2\xca\xd4") << "folder" << QByteArray("a.jpg")
                                    << folder.arg("\\xb2\\xe2\\xca\\xd4");
        QTest::newRow("Latin-1 and an escape") << QByteArray("caf\xe9\x1b.png") << "photo" << QByteArray("a.jpg")
                                               << file.arg("caf\\xe9\\x1b.png");
        // Decoded, the name would be the photo's beside it, which was then processed twice.
        QTest::newRow("decoded, the name of another") << QByteArray("\xff.jpg") << "photo" << QByteArray("\xef\xbf\xbd.jpg")
                                                      << file.arg("\\xff.jpg");
        QTest::newRow("dangling link, silent") << QByteArray("\xb2\xe2.jpg") << "dangling link" << QByteArray("a.jpg") << "";
        QTest::newRow("FIFO, silent") << QByteArray("\xb2\xe2.jpg") << "fifo" << QByteArray("a.jpg") << "";
    }
    // clang-format on

    // Each is named at its turn, on a plain line, and the walk goes on.
    void names_that_do_not_decode()
    {
#if !defined(Q_OS_UNIX)
        QSKIP("Windows names are UTF-16: every one decodes");
#else
        QFETCH(QByteArray, name);
        QFETCH(QString, kind);
        QFETCH(QByteArray, beside);
        const bool folder = kind == "folder";
        QFETCH(QString, line);
        WorkFolder work;
        work.create_both();
        const QByteArray photo = Hostile::bytes_of_kind("photo");
        // The descriptor serves both to create the entries by raw name and to remove them in the
        // guard, which closes it.
        const int imgs =
            ::open(QFile::encodeName(work.input()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(imgs >= 0);
        if (folder) {
            const int inside = folder_at(imgs, name);
            QVERIFY(inside >= 0);
            write_at(inside, "a.jpg", photo);
            ::close(inside);
        } else if (kind == "dangling link") {
            QCOMPARE(::symlinkat("nowhere", imgs, name.constData()), 0);
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifoat(imgs, name.constData(), 0600), 0);
        } else {
            write_at(imgs, name, photo);
        }
        write_at(imgs, beside, photo);
        // Qt cannot remove what it cannot name.
        const auto remove_raw_entries = qScopeGuard([&] {
            // A folder can be removed only when empty, so the photo in it goes first.
            if (folder) {
                const int inside = ::openat(imgs, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ::unlinkat(inside, "a.jpg", 0);
                ::close(inside);
            }
            ::unlinkat(imgs, name.constData(), folder ? AT_REMOVEDIR : 0);
            ::close(imgs);
        });

        const QStringList lines = run_batch_logged();

        const QString beside_path = work.input(QString::fromUtf8(beside));
        QStringList expected {"处理目录: " + work.input()};
        // The walk takes entries in the system's order, which differs between file systems, so the
        // expected lines are put together from the same listing.
        for (const QByteArray &listed : raw_names_in(work.input())) {
            if (listed == beside)
                expected << photo_records(beside_path, work.output(QString::fromUtf8(beside)));
            else if (!line.isEmpty())
                expected << QString(line).replace("{in}/", work.input() + '/');
        }
        expected << ImgsPress::completion_banner();
        QCOMPARE(lines, expected);
        QCOMPARE(names_in(work.output()), QStringList {QString::fromUtf8(beside)});
        QVERIFY(raw_names_in(work.input()).contains(name));
#endif
    }

    // Entries past PATH_MAX, in a folder just within it: named at their turn, and the walk goes on.
    void paths_longer_than_the_system_allows()
    {
#if !defined(Q_OS_LINUX)
        QSKIP("PATH_MAX is Linux's; on Windows the extended-length paths reach past MAX_PATH");
#else
        WorkFolder work;
        work.create_both();
        QString deepest = work.input();
        QStringList records {"处理目录: " + deepest};
        // Folders nested until the deepest path is 8 bytes short of PATH_MAX.
        while (QFile::encodeName(deepest).size() < PATH_MAX - 8) {
            // One byte is taken off for the slash. With PATH_MAX at 4096 and a path of 4000 bytes,
            // room is 87, and 4000 + 1 + 87 gives the 4088 aimed at.
            const int room = PATH_MAX - 8 - int(QFile::encodeName(deepest).size()) - 1;
            deepest += '/' + QString(qMin(room, 200), QChar('d'));
            QVERIFY(QDir().mkdir(deepest));
            records << "处理目录: " + deepest;
        }
        const QByteArray photo = Hostile::bytes_of_kind("photo");
        write_bytes(deepest + "/a.jpg", photo);
        const int folder = ::open(QFile::encodeName(deepest).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        // At 4088 bytes the folder still has room for /a.jpg and the closing zero byte, but not
        // for these names of 100 bytes and more.
        const QByteArray long_folder(100, 'L'), long_file = QByteArray(100, 'f') + ".jpg";
        const int inside = folder_at(folder, long_folder);
        QVERIFY(inside >= 0);
        const auto remove_long_entries = qScopeGuard([&] {
            ::unlinkat(inside, "b.jpg", 0);
            ::close(inside);
            ::unlinkat(folder, long_folder.constData(), AT_REMOVEDIR);
            ::unlinkat(folder, long_file.constData(), 0);
            ::close(folder);
        });
        write_at(inside, "b.jpg", photo);
        write_at(folder, long_file, photo);

        const QStringList lines = run_batch_logged();

        const QString too_long =
            "error: %1 " + deepest + "/%2: the path is longer than the system allows; %3";
        for (const QByteArray &listed : raw_names_in(deepest)) {
            if (listed == "a.jpg")
                records << photo_records(deepest + "/a.jpg", work.output("a.jpg"));
            else if (listed == long_folder)
                records << too_long.arg("cannot list folder", long_folder, "its contents are skipped");
            else
                records << too_long.arg("cannot read", long_file, "the file is not processed");
        }
        records << ImgsPress::completion_banner();
        QCOMPARE(lines, records);
        QCOMPARE(names_in(work.output()), QStringList {"a.jpg"});
#endif
    }

    // A bad file among good ones costs only its own output.
    void the_rest_of_the_batch_is_untouched()
    {
        WorkFolder work;
        work.create_both();
        const QByteArray photo = Hostile::encode_jpeg(textured_picture(400, 300));
        write_bytes(work.input("a.jpg"), photo);
        for (const Hostile::Input &input : Hostile::inputs_of_the_run())
            write_bytes(work.input(input.name), input.bytes);
        write_bytes(work.input("z.jpg"), photo);
        const QStringList lines = run_batch_logged();
        QCOMPARE(lines.last(), ImgsPress::completion_banner());
        QVERIFY(QFileInfo::exists(work.output("a.jpg")));
        QVERIFY(QFileInfo::exists(work.output("z.jpg")));
        // Both outputs come from the same bytes, so a difference would mean that a hostile file
        // left something behind that reached another picture.
        QCOMPARE(read_bytes(work.output("a.jpg")), read_bytes(work.output("z.jpg")));
    }
};

QTEST_GUILESS_MAIN(HostilePicturesTest)
#include "tst_hostile_pictures.moc"
