/*
 * Checks that preparing a picture yields exactly the JPEG bytes that decoding, resampling and
 * encoding the same file step by step yields, and that a JPEG that cannot be written is reported
 * at the right stage. The tests write an input into one shared work folder, plan it, then hand the
 * plan to prepare_picture. A data row picks the picture and whether the decoder is granted its
 * fastest or its least memory, and the reference is built with the same choice. The last test
 * passes a failed preparation on to resize_prepared and checks the log and the folder.
 */
#include "batch/codec/jpeg_writer.h"
#include "batch/codec/picture_io.h"
#include "batch/codec/picture_limits.h"
#include "batch/failure_line.h"
#include "batch/file_plan.h"
#include "batch/prepared_picture.h"
#include "batch/resize_image.h"
#include "exif_inputs.h"
#include "hostile_inputs.h"
#include "test_support.h"

#include <QColorSpace>
#include <QtTest>

#include <optional>

namespace {

constexpr int width = 780;

// The JPEG a resized picture makes when it is decoded whole first: the
// result resampled, grey made colour for a PNG, encoded with the metadata
// the source tells once decoded.
QByteArray jpeg_of_the_whole_result(const ImgsPress::FilePlan &plan, bool least)
{
    ImgsPress::PictureSource source(plan.path);
    // Set before decoding, so the reference goes through the same decoder path as a preparation
    // granted its least cost; otherwise the two could differ for reasons other than streaming.
    if (least)
        source.hold_least();
    const QSize target = ImgsPress::resized_size(plan.path, source.size(), width);
    QImage pixels = source.decode_resized(target);
    const bool png = plan.kind == ImgsPress::PictureKind::Png;
    // Only a PNG's grey is widened to RGB; a grey JPEG stays grey, and the two would not match
    // byte for byte if it were converted here.
    if (png && pixels.format() == QImage::Format_Grayscale8)
        pixels = pixels.convertToFormat(QImage::Format_RGB888);
    // metadata() is asked after the decode on purpose: an eXIf chunk behind the image data is
    // reached only once the rows have been read.
    return ImgsPress::encode_jpeg(pixels, png ? std::nullopt : std::optional<int>(100), source.metadata());
}

ImgsPress::Admission granting(bool least)
{
    ImgsPress::Admission admit;
    // The callback gets both estimates and returns the one to grant. It captures by value because
    // it is called after this function has returned.
    admit.cost = [least](qint64 fastest, qint64 fewest) {
        return least ? fewest : fastest;
    };
    return admit;
}

const ImgsPress::PreparationFailure *failure_of(const ImgsPress::PreparedPicture &prepared)
{
    // Null when the output holds something other than a failure. The pointer leads into the given
    // picture, so it is good only as long as that picture lives.
    return std::get_if<ImgsPress::PreparationFailure>(&prepared.output);
}

}  // namespace

class PreparedPictureTest : public QObject {
    Q_OBJECT

    // Made when the tests start: listing them (-functions) ends the program
    // without destroying this object, which would leave the folders behind.
    std::optional<WorkFolder> work_;

private slots:
    void initTestCase()
    {
        work_.emplace();
        work_->create_both();
    }

    void streamed_jpeg_is_the_whole_results_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("least");  // the decoder holds the least it can: libpng streams
        const QImage photo = textured_picture(1600, 1200);
        const QImage alpha = textured_picture(1200, 800, QImage::Format_ARGB32);
        QImage profiled = textured_picture(1000, 700);
        // The colour space travels inside the encoded file, so the JPEG and PNG rows made from
        // this image both carry a profile for the result to keep.
        profiled.setColorSpace(QColorSpace::DisplayP3);
        const QByteArray late_exif = Hostile::camera_exif(Hostile::CameraExif {}).tiff;
        Hostile::CameraExif mirror_options;
        // Orientation 2 mirrors left to right: columns swap but rows keep their order, so the
        // picture can still be written row by row.
        mirror_options.orientation = 2;
        const QByteArray mirror_exif = Hostile::camera_exif(mirror_options).tiff;
        const QByteArray plain_png = Hostile::encode_png(textured_picture(1000, 600));

        QTest::newRow("jpeg") << "photo.jpg" << Hostile::encode_jpeg(photo) << false;
        // 3200 is more than four times 780, so a decoder that quarters the picture still leaves
        // 800 columns to resample from.
        QTest::newRow("jpeg scaled by the decoder")
            << "large.jpg" << Hostile::encode_jpeg(textured_picture(3200, 2400)) << false;
        QTest::newRow("grey jpeg") << "grey.jpg"
                                   << Hostile::encode_jpeg(
                                          textured_picture(1200, 900, QImage::Format_Grayscale8))
                                   << false;
        QTest::newRow("jpeg enlarged")
            << "small.jpg" << Hostile::encode_jpeg(textured_picture(500, 300)) << false;
        QTest::newRow("jpeg mirrored, with a camera's Exif")
            << "mirrored.jpg"
            << Hostile::with_segment_after_start(Hostile::encode_jpeg(photo), 0xE1,
                                                 Hostile::camera_exif_segment(2))
            << false;
        QTest::newRow("jpeg with a colour profile")
            << "profiled.jpg" << encode_picture(profiled, "jpeg") << false;
        QTest::newRow("alpha png") << "alpha.png" << encode_picture(alpha, "png") << false;
        // Same file as the row before; only the memory granted differs, which sends it through the
        // other PNG path.
        QTest::newRow("alpha png through libpng") << "alpha.png" << encode_picture(alpha, "png") << true;
        QTest::newRow("grey png") << "grey.png"
                                  << encode_picture(textured_picture(1200, 900, QImage::Format_Grayscale8),
                                                    "png")
                                  << false;
        QTest::newRow("png mirrored")
            << "mirrored.png" << Hostile::with_png_chunk(encode_picture(alpha, "png"), "eXIf", mirror_exif)
            << false;
        QTest::newRow("png with a colour profile")
            << "profiled.png" << encode_picture(profiled, "png") << false;
        for (bool least : {false, true})
            QTest::addRow("png with an eXIf after its image data%s", least ? ", through libpng" : "")
                << "late.png" << Hostile::with_png_chunk(plain_png, "eXIf", late_exif, true) << least;
        QTest::newRow("png with a density, through libpng")
            << "dense.png" << Hostile::with_png_chunk(plain_png, "pHYs", Hostile::phys_data(11811, 11811, 1))
            << true;
        // The frame covers columns 20 to 319 and rows 30 to 229 of a 500 by 400 screen, so the
        // result must include the area around it. The content, not the name, has to pick the
        // decoder.
        QTest::newRow("gif named .png")
            << "screen.png" << Hostile::gif_of(textured_picture(300, 200), QSize(500, 400), QPoint(20, 30))
            << false;
        QTest::newRow("bitmap named .jpg") << "bitmap.jpg" << encode_picture(photo, "bmp") << false;
    }

    // The rows go into the JPEG as they are made, never whole, and the
    // file comes out byte for byte as from the whole result.
    void streamed_jpeg_is_the_whole_results()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, least);
        write_bytes(work_->input(name), content);
        const std::optional<ImgsPress::FilePlan> plan =
            ImgsPress::plan_file(work_->input(name), width, work_->output());
        QVERIFY(plan.has_value());
        const ImgsPress::PreparedPicture prepared = ImgsPress::prepare_picture(*plan, granting(least));
        const auto *staged = std::get_if<ImgsPress::StagedFile>(&prepared.output);
        // The output may hold neither a staged file nor a failure, so the message tests for a
        // failure before reading its error.
        QVERIFY2(staged != nullptr,
                 failure_of(prepared) != nullptr
                     ? qPrintable(ImgsPress::failure_line(failure_of(prepared)->error, "resize", name))
                     : "no staged file");
        // The staged file belongs to the prepared picture, which must stay alive until its bytes
        // are read.
        const QByteArray streamed = read_bytes(staged->path());
        const QByteArray whole = jpeg_of_the_whole_result(*plan, least);
        // Two empty arrays would compare equal, so a reference that failed to encode must not pass
        // as a match.
        QVERIFY(!whole.isEmpty());
        QVERIFY2(streamed == whole,
                 qPrintable(QString("%1 against %2 bytes").arg(streamed.size()).arg(whole.size())));
    }

    // A JPEG that cannot be written fails where writing fails, unless the
    // picture cannot be decoded either, which comes first in the records.
    void failing_to_write_takes_the_decodes_stage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("stage");
        const QByteArray png = Hostile::encode_png(textured_picture(1200, 800));
        QTest::newRow("intact") << png << int(ImgsPress::FailedStage::Output);
        // Half of the file still holds the header, so the picture opens and its size is known; the
        // decode breaks only partway through the rows.
        QTest::newRow("cut in its image data")
            << png.left(png.size() / 2) << int(ImgsPress::FailedStage::Decode);
    }

    void failing_to_write_takes_the_decodes_stage()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, stage);
        write_bytes(work_->input("unwritten.png"), content);
        // The output folder is not there: no staged file can be made.
        const std::optional<ImgsPress::FilePlan> plan =
            ImgsPress::plan_file(work_->input("unwritten.png"), width, work_->output("missing"));
        const ImgsPress::PreparedPicture prepared = ImgsPress::prepare_picture(*plan);
        QVERIFY(failure_of(prepared) != nullptr);
        QCOMPARE(int(failure_of(prepared)->stage), stage);
        // The failure carries no pixels along, whichever stage it names.
        QVERIFY(failure_of(prepared)->pixels.isNull());
    }

    // Its PNG is then decoded again at the file's turn and kept.
    void a_png_whose_jpeg_cannot_be_written_is_kept()
    {
        write_bytes(work_->input("kept.png"), Hostile::encode_png(textured_picture(1200, 800)));
        // Only named here. It must not exist until prepare_picture has failed to write into it,
        // and must exist before resize_prepared runs.
        const QString folder = work_->output("later");
        const std::optional<ImgsPress::FilePlan> plan =
            ImgsPress::plan_file(work_->input("kept.png"), width, folder);
        ImgsPress::PreparedPicture prepared = ImgsPress::prepare_picture(*plan);
        QVERIFY(QDir().mkdir(folder));
        // Started after the preparation, so the three lines counted below come from
        // resize_prepared alone.
        LogCapture log;
        ImgsPress::resize_prepared(*plan, std::move(prepared));
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], "输出目录：" + plan->output_path);
        QCOMPARE(lines[1], QString("图片尺寸修改为：780"));
        QVERIFY2(lines[2].startsWith("error: cannot write " + plan->output_jpeg_path), qPrintable(lines[2]));
        // Neither a JPEG nor a leftover staged file may lie beside the PNG.
        QCOMPARE(names_in(folder), QStringList {"kept.png"});
        // 1200 by 800 at width 780 gives a height of 800 * 780 / 1200 = 520.
        QCOMPARE(picture_size(plan->output_path), QSize(780, 520));
    }
};

QTEST_GUILESS_MAIN(PreparedPictureTest)
#include "tst_prepared_picture.moc"
