/*
 * Checks the picture batch from the outside: tests write generated pictures into the input folder
 * of a WorkFolder, run ImgsPress, then compare the captured log lines, the file names left in both
 * folders and the decoded results. run_batch_logged drives a whole run and records_for cuts out
 * the lines of one file, while other tests call change_img_type, printFile, resized_height or
 * failure_line directly. The target width is the global Settings::new_width, and expected widths
 * are 780 except in the one test that sets it to 100. Log text is compared literally, so a
 * reworded batch message breaks these tests.
 */
#include "batch/batch_error.h"
#include "batch/codec/picture_io.h"
#include "batch/codec/picture_limits.h"
#include "batch/failure_line.h"
#include "batch/imgs_press.h"
#include "hostile_inputs.h"
#include "shell/settings.h"
#include "test_support.h"

#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QtTest>

// Lets a std::exception_ptr travel through QTest::addColumn and QFETCH in the failure_lines test.
// The macro specialises a Qt template, so it has to stay outside the anonymous namespace.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

QByteArray jpeg_of(int width, int height)
{
    return encode_picture(textured_picture(width, height), "jpeg");
}
QByteArray png_of(int width, int height)
{
    // ARGB32 gives the PNG an alpha channel, so these inputs also take the batch through the step
    // from transparent-capable pixels to JPEG.
    return encode_picture(textured_picture(width, height, QImage::Format_ARGB32), "png");
}

// What the batch logs between the file's own record and the next file.
QStringList records_for(const QStringList &lines, const QString &file)
{
    // The whole line has to match, so a.png is not mistaken for sub/a.png. If a file was logged
    // twice, the first record is the one returned.
    const int start = lines.indexOf("文件目录: " + file);
    // A missing record comes back as one readable line instead of an empty list. Empty is a valid
    // result for a file that is passed over without a message, and the two must not look alike.
    if (start < 0)
        return {"no record for " + file};
    QStringList records;
    for (int i = start + 1; i < lines.size(); ++i) {
        // A record has no end mark of its own. It ends where the next file or folder is announced
        // or, for the last file, at the completion banner.
        if (lines[i].startsWith("文件目录: ") || lines[i].startsWith("处理目录: ")
            || lines[i] == ImgsPress::completion_banner())
            break;
        records << lines[i];
    }
    return records;
}

QStringList run_batch_logged()
{
    // The capture has to exist before the batch starts, or the first lines would be missed. It is
    // local, so a second run in the same test gets a list of its own.
    LogCapture log;
    ImgsPress::run_batch();
    return log.lines();
}

// Decodes strictly (a damaged JPEG fails), as the batch reads.
QImage decode(const QString &path)
{
    // The common RGB888 format lets callers compare pixels whatever the file stored. It also hides
    // whether a file was grey, so the test for grey output reads with QImageReader instead.
    ImgsPress::PictureSource source(path);
    return source.decode_full().convertToFormat(QImage::Format_RGB888);
}

// Average absolute difference per colour channel, from 0 for identical pictures to 255 for black
// against white. It tolerates JPEG noise, which an exact comparison would not.
double mean_difference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    // Stretching b to the size of a keeps the loops inside both pictures, even when their sizes
    // differ.
    const QImage y = b.convertToFormat(QImage::Format_RGB888).scaled(x.size());
    double total = 0.0;
    // RGB888 has three bytes for a pixel, and QImage pads its rows to a multiple of four bytes.
    // The inner loop therefore stops at width * 3, so that padding is never counted.
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i)
            total += std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i]));
    return total / (double(x.width()) * x.height() * 3);
}

}  // namespace

// Qt Test runs the private slots as tests and feeds a slot from the table built by the slot of the
// same name with _data added. Tests that touch files set up a WorkFolder of their own, so they do
// not depend on what another test left behind.
class ResizeImageTest : public QObject {
    Q_OBJECT

private slots:
    // clang-format off
    void one_file_data()
    {
        // The order of the columns is the order in which a row streams its values, and QFETCH
        // looks them up by these names. A new column needs a value in every row.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("records");  // with OUT standing for the output folder
        QTest::addColumn<QStringList>("inputs_after");
        QTest::addColumn<QStringList>("outputs_after");
        QTest::addColumn<QSize>("result_size");  // of the one JPEG written

        const QString resized = "图片尺寸修改为：780";
        const QString to_jpg = "图片格式修改为：jpg";
        // The height follows the width: 800 * 780 / 1200 = 520. The log names OUT/a.png although
        // only a.jpg remains, because the resize is reported under the source's name before the
        // format change.
        QTest::newRow("png wider") << "a.png" << png_of(1200, 800)
                                   << QStringList{"输出目录：OUT/a.png", resized, to_jpg} << QStringList{"a.png"}
                                   << QStringList{"a.jpg"} << QSize(780, 520);
        // 667 * 780 / 1000 is 520.26, and the fraction is cut off to give 520.
        QTest::newRow("jpeg wider, fraction dropped") << "b.jpg" << jpeg_of(1000, 667)
                                                      << QStringList{"输出目录：OUT/b.jpg", resized}
                                                      << QStringList{"b.jpg"} << QStringList{"b.jpg"}
                                                      << QSize(780, 520);
        // The width is a target and not an upper limit: 500 x 300 grows to 780 x 468. The
        // upper-case extension is kept in the output name.
        QTest::newRow("jpeg narrower is enlarged") << "e.JPG" << jpeg_of(500, 300)
                                                   << QStringList{"输出目录：OUT/e.JPG", resized}
                                                   << QStringList{"e.JPG"} << QStringList{"e.JPG"}
                                                   << QSize(780, 468);
        // A PNG already 780 wide is converted inside the input folder: c.jpg takes the place of
        // c.png, and the output folder stays empty.
        QTest::newRow("png at the width, in place")
            << "c.png" << png_of(780, 100) << QStringList{"图片尺寸正确，正在修改图片格式", to_jpg}
            << QStringList{"c.jpg"} << QStringList() << QSize(780, 100);
        // Unlike the PNG above, a JPEG of the right width does reach the output folder, with its
        // size unchanged.
        QTest::newRow("jpeg at the width, re-saved") << "d.jpg" << jpeg_of(780, 50)
                                                     << QStringList{"图片尺寸正确，未修改"} << QStringList{"d.jpg"}
                                                     << QStringList{"d.jpg"} << QSize(780, 50);
        QTest::newRow("upper-case PNG") << "photo.PNG" << png_of(1200, 800)
                                        << QStringList{"输出目录：OUT/photo.PNG", resized, to_jpg}
                                        << QStringList{"photo.PNG"} << QStringList{"photo.jpg"} << QSize(780, 520);
        // The empty list of records means that the file is announced but nothing is said about it.
        // The invalid QSize() tells one_file that there is no result to open.
        QTest::newRow(".jpeg passed over") << "f.jpeg" << jpeg_of(1000, 500) << QStringList()
                                           << QStringList{"f.jpeg"} << QStringList() << QSize();
        QTest::newRow(".gif passed over") << "g.gif" << tiny_gif()
                                          << QStringList{"不受支持的格式"} << QStringList{"g.gif"} << QStringList()
                                          << QSize();
        // The content decides and not the name: the input itself is renamed to x.jpg before
        // resizing, so the later lines and both folders show the new name.
        QTest::newRow("jpeg named .png") << "x.png" << jpeg_of(1000, 500)
                                         << QStringList{"修正文件格式为 jpg", "输出目录：OUT/x.jpg", resized}
                                         << QStringList{"x.jpg"} << QStringList{"x.jpg"} << QSize(780, 390);
        // The reverse case: the input becomes y.png, which then goes the usual way of a PNG and
        // ends as y.jpg. 390 x 200 doubles to 780 x 400.
        QTest::newRow("png named .jpg")
            << "y.jpg" << png_of(390, 200)
            << QStringList{"修正文件格式 png", "输出目录：OUT/y.png", resized, to_jpg} << QStringList{"y.png"}
            << QStringList{"y.jpg"} << QSize(780, 400);
        // With the extension in upper case the wrong name is not corrected. The file is handled as
        // a PNG would be, including the format line, and the source keeps its name.
        QTest::newRow("jpeg named .PNG keeps its name")
            << "z.PNG" << jpeg_of(1000, 500) << QStringList{"输出目录：OUT/z.PNG", resized, to_jpg}
            << QStringList{"z.PNG"} << QStringList{"z.jpg"} << QSize(780, 390);
        // The unsupported-format line does not stop this file. The one 16 x 16 frame sits on a 500
        // x 1000 screen, and the screen sets the height: 1000 * 780 / 500 = 1560, where the frame
        // alone would give 780.
        QTest::newRow("gif named .png keeps its screen's proportion")
            << "t.png" << Hostile::gif_with_frames(500, 1000, {{0, 0, 16, 16}})
            << QStringList{"不受支持的格式", "输出目录：OUT/t.png", resized, to_jpg} << QStringList{"t.png"}
            << QStringList{"t.jpg"} << QSize(780, 1560);
        // Non-ASCII letters and a blank have to survive in the log, in the path that is opened and
        // in the changed extension.
        QTest::newRow("chinese name with a blank")
            << "照片 一.png" << png_of(1560, 100) << QStringList{"输出目录：OUT/照片 一.png", resized, to_jpg}
            << QStringList{"照片 一.png"} << QStringList{"照片 一.jpg"} << QSize(780, 50);
    }
    // clang-format on

    void one_file()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, records);
        QFETCH(QStringList, inputs_after);
        QFETCH(QStringList, outputs_after);
        QFETCH(QSize, result_size);
        WorkFolder work;
        work.create_both();
        write_bytes(work.input(name), content);

        const QStringList lines = run_batch_logged();
        // The banner is expected last even for files that are passed over, so a skipped file must
        // not end the run early.
        QCOMPARE(lines.last(), ImgsPress::completion_banner());
        // The rows write OUT/ because the output path is known only once the WorkFolder exists.
        // The slash is replaced along with it, so the comparison also holds where the native
        // separator is a backslash.
        QCOMPARE(records_for(lines, work.input(name)),
                 records.replaceInStrings("OUT/", work.output() + QDir::separator()));
        QCOMPARE(names_in(work.input()), inputs_after);
        QCOMPARE(names_in(work.output()), outputs_after);
        // Finds the one JPEG to open. With an output it is that file; with no output but a valid
        // size, the picture was converted in place and lies in the input folder, as c.jpg does;
        // with neither there is nothing to check.
        const QString written = outputs_after.isEmpty()
            ? (result_size.isValid() ? work.input(inputs_after.first()) : QString())
            : work.output(outputs_after.first());
        if (!written.isEmpty()) {
            // Reads the format from the file's content, since a .jpg name alone would not prove
            // that a JPEG was written.
            QCOMPARE(picture_format(written), QByteArray("jpeg"));
            QCOMPARE(decode(written).size(), result_size);
        }
    }

    // clang-format off
    void heights_data()
    {
        QTest::addColumn<qlonglong>("width");
        QTest::addColumn<qlonglong>("height");
        QTest::addColumn<qlonglong>("expected");
        QTest::newRow("1200 x 800") << 1200LL << 800LL << 520LL;
        QTest::newRow("1000 x 667") << 1000LL << 667LL << 520LL;
        QTest::newRow("500 x 300") << 500LL << 300LL << 468LL;
        // 3 * 780 / 5000 is 0.468, which is cut to 0. The function returns this height as it is;
        // the batch turns it into an error, as the "height of 0" row further down shows.
        QTest::newRow("5000 x 3") << 5000LL << 3LL << 0LL;
        // 3000000 * 780 is 2,340,000,000, more than a signed 32-bit integer can hold
        // (2,147,483,647). The product has to be formed in 64 bits before it is divided by 4000.
        QTest::newRow("no 32-bit overflow") << 4000LL << 3000000LL << 585000LL;
    }
    // clang-format on

    void heights()
    {
        QFETCH(qlonglong, width);
        QFETCH(qlonglong, height);
        QFETCH(qlonglong, expected);
        QCOMPARE(ImgsPress::resized_height(width, height, 780), expected);
    }

    // What the user reads for each kind of failure: a batch error says it
    // all; anything else names the file and the work.
    void failure_lines_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("line");
        // The text of a BatchError is shown unchanged, without the "cannot resize a.png" prefix,
        // because it already names the file.
        QTest::newRow("batch error") << std::make_exception_ptr(
            ImgsPress::BatchError(ImgsPress::ErrorKind::Image, "cannot read a.png: not a picture"))
                                     << "cannot read a.png: not a picture";
        // bad_alloc gets a fixed wording, since the text of its what() differs between standard
        // libraries.
        QTest::newRow("out of memory")
            << std::make_exception_ptr(std::bad_alloc()) << "cannot resize a.png: out of memory";
        // Other standard exceptions have their what() text appended after the work and the file
        // name.
        QTest::newRow("another exception") << std::make_exception_ptr(std::length_error("vector too long"))
                                           << "cannot resize a.png: vector too long";
    }

    void failure_lines()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, line);
        QCOMPARE(ImgsPress::failure_line(failure, "resize", "a.png"), line);
    }

    void transparent_png_becomes_a_white_backed_jpeg_in_the_output()
    {
        WorkFolder work;
        work.create_both();
        // An opaque red block covers x 300 to 899 and y 200 to 599 of a transparent picture. The
        // scale is 780 / 1200 = 0.65, so the block lands at about x 195 to 585 and y 130 to 390 in
        // the result.
        QImage photo(1200, 800, QImage::Format_ARGB32);
        photo.fill(Qt::transparent);
        for (int y = 200; y < 600; ++y)
            for (int x = 300; x < 900; ++x)
                photo.setPixel(x, y, qRgba(200, 30, 30, 255));
        write_picture(photo, work.input("photo.png"));

        // Compares the complete log of a run with a single file, including the folder line and the
        // banner that records_for leaves out.
        QCOMPARE(run_batch_logged(),
                 QStringList({"处理目录: " + work.input(), "文件目录: " + work.input("photo.png"),
                              "输出目录：" + work.output("photo.png"), "图片尺寸修改为：780",
                              "图片格式修改为：jpg", ImgsPress::completion_banner()}));
        QCOMPARE(names_in(work.output()), QStringList {"photo.jpg"});
        const QImage result = decode(work.output("photo.jpg"));
        QCOMPARE(result.size(), QSize(780, 520));
        QVERIFY(qRed(result.pixel(5, 5)) >= 250 && qBlue(result.pixel(5, 5)) >= 250);  // white, not black
        // The centre of the result lies deep inside the red block, away from edges blurred by
        // resampling. The tolerance of 6 allows for JPEG loss.
        const QRgb middle = result.pixel(390, 260);
        QVERIFY(std::abs(qRed(middle) - 200) <= 6 && std::abs(qGreen(middle) - 30) <= 6);
    }

    void half_transparency_blends_with_white()
    {
        WorkFolder work;
        work.create_both();
        QImage half(780, 40, QImage::Format_ARGB32);
        // Alpha 128 of 255 leaves 127/255 of the white background. Red becomes 255 * 127 / 255 =
        // 127, while blue is 255 in both layers and stays there.
        half.fill(qRgba(0, 0, 255, 128));
        write_picture(half, work.input("half.png"));
        run_batch_logged();
        // The picture is exactly 780 wide, so it is converted in place and the result is read from
        // the input folder.
        const QRgb pixel = decode(work.input("half.jpg")).pixel(390, 20);
        QVERIFY2(std::abs(qRed(pixel) - 127) <= 4 && qBlue(pixel) >= 250, qPrintable(QColor(pixel).name()));
    }

    void change_img_type_converts_beside_the_source_and_removes_it()
    {
        WorkFolder work;
        work.create_both();
        QImage cutout(300, 200, QImage::Format_ARGB32);
        cutout.fill(Qt::transparent);
        // The subfolder shows that the JPEG goes next to its source and not into the top of the
        // input folder.
        write_picture(cutout, work.input("sub/c.png"));
        LogCapture log;
        ImgsPress::change_img_type(work.input("sub/c.png"));
        QCOMPARE(log.lines(), QStringList {"图片格式修改为：jpg"});
        QCOMPARE(names_in(work.input("sub")), QStringList {"c.jpg"});
        const QImage result = decode(work.input("sub/c.jpg"));
        QCOMPARE(result.size(), QSize(300, 200));
        // A fully transparent source has to end as plain white. A flat area has no detail for JPEG
        // to lose, so the exact value can be expected.
        QCOMPARE(qRed(result.pixel(150, 100)), 255);
    }

    // Whatever the width and the extension; an earlier JPEG of its name is
    // replaced; a source that is a JPEG already keeps its own bytes.
    void change_img_type_converts_any_picture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("earlier_jpeg");
        QTest::addColumn<bool>("own_bytes");
        QTest::newRow("an earlier jpeg replaced") << "e.png" << png_of(500, 300) << true << false;
        // The file is called .bmp but holds PNG data, so the conversion has to go by the content.
        QTest::newRow("any extension") << "b.bmp" << png_of(500, 300) << false << false;
        QTest::newRow("a jpeg keeps its bytes") << "k.PNG" << jpeg_of(500, 300) << false << true;
    }

    void change_img_type_converts_any_picture()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, earlier_jpeg);
        QFETCH(bool, own_bytes);
        WorkFolder work;
        work.create_both();
        write_bytes(work.input(name), content);
        // completeBaseName cuts only the last extension, so k.PNG is expected to become k.jpg.
        const QString jpeg = work.input(QFileInfo(name).completeBaseName() + ".jpg");
        // The earlier JPEG measures 100 x 100 and the source 500 x 300, so the size checked below
        // tells which of the two survived.
        if (earlier_jpeg)
            write_bytes(jpeg, jpeg_of(100, 100));
        LogCapture log;
        ImgsPress::change_img_type(work.input(name));
        QCOMPARE(log.lines(), QStringList {"图片格式修改为：jpg"});
        QCOMPARE(names_in(work.input()), QStringList {QFileInfo(jpeg).fileName()});
        QCOMPARE(decode(jpeg).size(), QSize(500, 300));
        // Identical bytes prove that a source which is already a JPEG was not decoded and encoded
        // again, which would cost quality.
        if (own_bytes)
            QCOMPARE(read_bytes(jpeg), content);
    }

    void change_img_type_leaves_a_damaged_source_in_place()
    {
        WorkFolder work;
        work.create_both();
        // The first 100 bytes keep the PNG signature but not the whole picture, so the failure
        // comes from the content and not from a missing file.
        const QByteArray damaged = png_of(300, 200).left(100);
        write_bytes(work.input("d.png"), damaged);
        LogCapture log;
        ImgsPress::change_img_type(work.input("d.png"));
        QCOMPARE(log.error_lines().size(), 1);
        QVERIFY(log.error_lines().first().contains(work.input("d.png")));
        // The source may be removed only once its JPEG has been written. After a failure it has to
        // be there with its bytes unchanged, and no partial d.jpg may remain.
        QCOMPARE(names_in(work.input()), QStringList {"d.png"});
        QCOMPARE(read_bytes(work.input("d.png")), damaged);
    }

    void print_file_checks_renames_and_resizes_one_file()
    {
        WorkFolder work;
        work.create_both();
        write_bytes(work.input("x.png"), jpeg_of(1000, 500));
        LogCapture log;
        // Calls the step for a single file without the batch around it, so neither the folder line
        // nor the banner appears in the log.
        QVERIFY(ImgsPress::printFile(work.input("x.png")));
        QCOMPARE(log.lines(),
                 QStringList({"文件目录: " + work.input("x.png"), "修正文件格式为 jpg",
                              "输出目录：" + work.output("x.jpg"), "图片尺寸修改为：780"}));
        QCOMPARE(picture_size(work.output("x.jpg")), QSize(780, 390));
    }

    // clang-format off
    void damaged_pictures_give_an_error_line_and_no_output_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        const QByteArray jpeg = jpeg_of(400, 300);
        const QByteArray png = png_of(400, 300);
        // Keeps the first 60 percent of the bytes. Multiplying before dividing matters in integer
        // arithmetic, where 6 / 10 alone would be 0.
        QTest::newRow("truncated jpeg") << "t.jpg" << jpeg.left(jpeg.size() * 6 / 10);
        QTest::newRow("truncated png") << "t.png" << png.left(png.size() * 6 / 10);
        QTest::newRow("jpeg cut after its header") << "h.jpg" << jpeg.left(700);
        // This picture is sound, but its height at width 780 would be 3 * 780 / 5000, cut to 0.
        // That has to be reported like damage, not written as an empty picture.
        QTest::newRow("height of 0") << "thin.jpg" << jpeg_of(5000, 3);
    }
    // clang-format on

    void damaged_pictures_give_an_error_line_and_no_output()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        WorkFolder work;
        work.create_both();
        write_bytes(work.input(name), content);
        // The subfolder is visited after the top level, so an output for this picture proves that
        // the run carried on past the failure.
        write_bytes(work.input("sub/fine.jpg"), jpeg_of(1000, 500));
        const QStringList lines = run_batch_logged();
        const QStringList errors = records_for(lines, work.input(name));
        // One error line is the whole record: no resize or format line may come before it, as that
        // would report work that was not done.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith("error: ") && errors.first().contains(work.input(name)),
                 qPrintable(errors.first()));
        QCOMPARE(names_in(work.output()), QStringList {"fine.jpg"});  // the batch went on
        QCOMPARE(lines.last(), ImgsPress::completion_banner());
    }

    void in_place_conversion_keeps_the_users_jpeg()
    {
        WorkFolder work;
        work.create_both();
        // At 780 wide the PNG would be converted in place to a.jpg, a name that the user's own
        // picture already holds.
        write_bytes(work.input("a.png"), png_of(780, 60));
        const QByteArray mine = jpeg_of(780, 30);
        write_bytes(work.input("a.jpg"), mine);
        const QStringList lines = run_batch_logged();
        const QStringList records = records_for(lines, work.input("a.png"));
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.first(), QString("图片尺寸正确，正在修改图片格式"));
        // The batch refuses here and names the JPEG in the way. change_img_type, when called
        // directly, replaces such a file, as its own test expects.
        QVERIFY(records.last().startsWith("error: ") && records.last().contains(work.input("a.jpg")));
        QCOMPARE(read_bytes(work.input("a.jpg")), mine);
        QCOMPARE(picture_size(work.input("a.png")), QSize(780, 60));
    }

    void same_base_name_later_one_wins()
    {
        WorkFolder work;
        work.create_both();
        write_bytes(work.input("a.jpg"), jpeg_of(1000, 500));
        write_bytes(work.input("sub/a.jpg"), jpeg_of(1000, 800));  // visited after the top level
        run_batch_logged();
        QCOMPARE(names_in(work.output()), QStringList {"a.jpg"});
        // The output folder is flat, so both sources map to a.jpg. The heights tell them apart:
        // 500 gives 390 and 800 gives 624.
        QCOMPARE(picture_size(work.output("a.jpg")), QSize(780, 624));
    }

    void png_and_jpeg_of_one_stem_end_as_one_jpeg()
    {
        WorkFolder work;
        work.create_both();
        write_bytes(work.input("a.png"), png_of(1000, 500));
        write_bytes(work.input("a.jpg"), jpeg_of(1000, 800));
        const QStringList lines = run_batch_logged();
        QCOMPARE(names_in(work.output()), QStringList {"a.jpg"});
        // The test does not assume which of the two names in the folder is visited first. It takes
        // the order from the log and expects the picture visited last to win.
        const bool png_later = lines.indexOf("文件目录: " + work.input("a.png"))
            > lines.indexOf("文件目录: " + work.input("a.jpg"));
        QCOMPARE(picture_size(work.output("a.jpg")), png_later ? QSize(780, 390) : QSize(780, 624));
    }

    void second_run_replaces_and_copies_converted_pngs()
    {
        WorkFolder work;
        work.create_both();
        write_bytes(work.input("big.jpg"), jpeg_of(1600, 800));
        write_bytes(work.input("fit.png"), png_of(780, 80));
        run_batch_logged();
        // Text in place of the first result: the valid size checked at the end can only come from
        // a file written by the second run.
        write_bytes(work.output("big.jpg"), "stale");
        const QStringList second = run_batch_logged();
        // The first run turned fit.png into fit.jpg inside the input folder. The second run finds
        // a JPEG of the right width there, which is why fit.jpg now reaches the output.
        QCOMPARE(records_for(second, work.input("fit.jpg")), QStringList {"图片尺寸正确，未修改"});
        QCOMPARE(names_in(work.output()), QStringList({"big.jpg", "fit.jpg"}));
        QCOMPARE(picture_size(work.output("big.jpg")), QSize(780, 390));
    }

    void exif_orientation_is_applied()
    {
        const QString corpus = corpus_folder();
        // The sample pictures are optional, so their absence is reported as a skip and not as a
        // failure.
        if (corpus.isEmpty())
            QSKIP("no shared corpus beside the project");
        WorkFolder work;
        work.create_both();
        for (const char *name : {"Landscape_1.jpg", "Landscape_6.jpg", "Landscape_8.jpg"})
            QVERIFY(QFile::copy(corpus + "/exif/" + name, work.input(name)));
        run_batch_logged();
        const QImage upright = decode(work.output("Landscape_1.jpg"));
        QCOMPARE(upright.size(), QSize(780, 520));
        for (const char *name : {"Landscape_6.jpg", "Landscape_8.jpg"}) {
            const QImage turned = decode(work.output(name));
            QCOMPARE(turned.size(), QSize(780, 520));
            // The size cannot tell an upright picture from one turned upside down, so the pixels
            // are compared too. The limit of 12 out of 255 leaves room for resampling and JPEG
            // loss.
            QVERIFY2(mean_difference(turned, upright) < 12.0, qPrintable(name));
        }
    }

    void colour_profile_and_grey_are_kept()
    {
        WorkFolder work;
        work.create_both();
        QImage profiled = textured_picture(1000, 500);
        profiled.setColorSpace(QColorSpace::DisplayP3);
        write_picture(profiled, work.input("p3.jpg"));
        write_picture(textured_picture(1000, 500, QImage::Format_Grayscale8), work.input("grey.jpg"));
        QImage profiled_png = textured_picture(1000, 500, QImage::Format_ARGB32);
        profiled_png.setColorSpace(QColorSpace::DisplayP3);
        write_picture(profiled_png, work.input("p3png.png"));
        run_batch_logged();

        // Both routes have to carry the Display P3 profile along: JPEG to JPEG, and PNG through
        // resizing and format change.
        for (const char *name : {"p3.jpg", "p3png.jpg"}) {
            QImageReader reader(work.output(name));
            QCOMPARE(reader.read().colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        }
        QImageReader grey(work.output("grey.jpg"));
        // The pixel format shows that the grey picture was not written as a colour JPEG. The read
        // must not go through decode, which converts to RGB888.
        QCOMPARE(grey.read().format(), QImage::Format_Grayscale8);
    }

    void width_100_from_the_spin_box_range()
    {
        WorkFolder work;
        work.create_both();
        // 100 is the smallest width that the spin box accepts. The height follows it: 500 * 100 /
        // 1000 = 50.
        Settings::new_width = 100;
        write_bytes(work.input("a.jpg"), jpeg_of(1000, 500));
        run_batch_logged();
        QCOMPARE(picture_size(work.output("a.jpg")), QSize(100, 50));
    }

    // A resized PNG's JPEG comes from the resampled picture; the PNG shows
    // only where its conversion fails, and an earlier one goes with it.
    void resized_png_around_what_is_in_the_output_folder_data()
    {
        QTest::addColumn<QString>("in_the_way");  // a folder, or "file:" a file, in output_imgs
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("outputs");
        const QString out = "输出目录：{png}", resized = "图片尺寸修改为：780",
                      to_jpg = "图片格式修改为：jpg";
        QTest::newRow("nothing") << "" << QStringList {out, resized, to_jpg} << QStringList {"photo.jpg"};
        QTest::newRow("an earlier png")
            << "file:photo.png" << QStringList {out, resized, to_jpg} << QStringList {"photo.jpg"};
        // With a folder holding the PNG's name the resized picture cannot be written, so the
        // record stops there and no JPEG is made.
        QTest::newRow("a folder of the png's name")
            << "photo.png" << QStringList {out, "error: cannot write {png}"} << QStringList {"photo.png"};
        // Here the resize succeeds and only the conversion fails, so the resized photo.png stays
        // as the result beside the folder that blocks photo.jpg.
        QTest::newRow("a folder of the jpeg's name")
            << "photo.jpg" << QStringList {out, resized, "error: cannot write {jpg}"}
            << QStringList {"photo.jpg", "photo.png"};
    }

    void resized_png_around_what_is_in_the_output_folder()
    {
        QFETCH(QString, in_the_way);
        QFETCH(QStringList, records);
        QFETCH(QStringList, outputs);
        WorkFolder work;
        work.create_both();
        write_bytes(work.input("photo.png"), png_of(1200, 800));
        // mid(5) drops the five characters of "file:" and leaves the file name. A value without
        // the prefix becomes a folder, and an empty one leaves the output folder untouched.
        if (in_the_way.startsWith("file:"))
            write_bytes(work.output(in_the_way.mid(5)), "an earlier output");
        else if (!in_the_way.isEmpty())
            QVERIFY(QDir().mkdir(work.output(in_the_way)));
        const QStringList got = records_for(run_batch_logged(), work.input("photo.png"));
        // A failed QCOMPARE leaves the test, so the loop below cannot read past the end of got.
        QCOMPARE(got.size(), records.size());
        for (int i = 0; i < records.size(); ++i) {
            const QString expected = QString(records[i])
                                         .replace("{png}", work.output("photo.png"))
                                         .replace("{jpg}", work.output("photo.jpg"));
            // Only the start is compared, because an error line may go on with a reason after the
            // path.
            QVERIFY2(got[i].startsWith(expected), qPrintable(got[i]));
        }
        QCOMPARE(names_in(work.output()), outputs);
        // Picks the picture to measure: the PNG where a folder blocks the JPEG, otherwise the JPEG
        // if one is expected. When photo.png is itself the folder, there is no picture to open.
        const QString picture = in_the_way == "photo.jpg" ? "photo.png"
            : outputs.contains("photo.jpg")               ? "photo.jpg"
                                                          : "";
        if (!picture.isEmpty())
            QCOMPARE(picture_size(work.output(picture)), QSize(780, 520));
        QCOMPARE(names_in(work.input()), QStringList {"photo.png"});
    }
};

// The guiless main creates no GUI application, so these tests run without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ResizeImageTest)
#include "tst_resize_image.moc"
