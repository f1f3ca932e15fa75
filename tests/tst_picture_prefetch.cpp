#include "batch/batch_callbacks.h"
#include "batch/batch_run.h"
#include "batch/content_check.h"
#include "batch/dir_walk.h"
#include "batch/failure_line.h"
#include "batch/picture_prefetch.h"
#include "batch/usable_cores.h"
#include "hostile_inputs.h"
#include "shell/settings.h"
#include "test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#if defined(__linux__)
#include <sched.h>
#endif
#include <optional>

namespace {

// What a batch leaves: its records, with the working folder as WORK, and
// every file in both folders, read.
struct BatchResult {
    QStringList records;
    QMap<QString, QByteArray> files;
};

// Pictures of every step, misnamed ones, failures at each place in the
// records, damage, and outputs whose name a folder holds.
void lay_out(const WorkFolder &work, const QString &layout)
{
    const QImage wide = textured_picture(1200, 300, QImage::Format_ARGB32);
    if (layout == "every step") {
        write_picture(textured_picture(1560, 200), work.input("wide.jpg"), "jpeg");
        write_picture(textured_picture(780, 90), work.input("fits.jpg"), "jpeg");
        write_picture(textured_picture(1000, 300, QImage::Format_ARGB32), work.input("cutout.png"));
        write_picture(textured_picture(780, 60, QImage::Format_Grayscale8), work.input("grey.png"));
        write_picture(textured_picture(900, 200), work.input("misnamed.png"), "jpeg");
        write_picture(textured_picture(780, 70), work.input("at_width.png"), "jpeg");
        write_picture(wide, work.input("sub/png_named.jpg"), "png");
    } else if (layout == "failures and damage") {
        for (const Hostile::Input &input : Hostile::inputs_of_the_run())
            if (QStringList {"cut_file.jpg", "cut_in_image_data.png", "wrong_restart_marker.jpg",
                             "no_eoi.jpg", "zero_size_gif.jpg", "progressive_over_budget.jpg"}
                    .contains(input.name))
                write_bytes(work.input(input.name), input.bytes);
        write_picture(textured_picture(5000, 3), work.input("height_0.jpg"), "jpeg");
        const QByteArray fits = encode_picture(textured_picture(780, 300, QImage::Format_ARGB32), "png");
        write_bytes(work.input("fits_cut.png"), fits.left(fits.size() / 2));
        write_bytes(work.input("no_picture.png"), "\x89PNG\r\n\x1a\n and then nothing");
    } else if (layout == "in the way") {
        write_picture(textured_picture(780, 60, QImage::Format_ARGB32), work.input("mine.png"));
        write_picture(textured_picture(780, 30), work.input("mine.jpg"), "jpeg");
        for (const char *name : {"photo.png", "cover.png", "big.jpg"})
            write_picture(wide, work.input(name), QByteArray(name).endsWith("png") ? "png" : "jpeg");
        QVERIFY(QDir().mkdir(work.output("photo.jpg")));
        QVERIFY(QDir().mkdir(work.output("cover.png")));
        QVERIFY(QDir().mkdir(work.output("big.jpg")));
    }
}

BatchResult batch_over(const QString &layout, bool read_ahead)
{
    WorkFolder work;
    work.create_both();
    lay_out(work, layout);
    LogCapture log;
    if (read_ahead)
        ImgsPress::run_batch();
    else
        ImgsPress::BFS_Dir(work.input(), ImgsPress::printDir, ImgsPress::printFile);
    BatchResult result;
    for (const QString &line : log.lines())
        if (line != ImgsPress::completion_banner())
            result.records << QString(line).replace(native(work.path()), "WORK").replace(work.path(), "WORK");
    QDirIterator files(work.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        result.files[QDir(work.path()).relativeFilePath(path)] = read_bytes(path);
    }
    return result;
}

}  // namespace

class PicturePrefetchTest : public QObject {
    Q_OBJECT

private:
    // Made when the tests start: listing them (-functions) ends the program
    // without destroying this object, which would leave the folders behind.
    std::optional<QTemporaryDir> dir_, out_;
    QString at(const QString &name) const { return dir_->path() + "/" + name; }
    QString output_folder() const { return out_->path(); }

    // The batch's order: withdraw at the file's turn, then look at it again.
    static std::optional<ImgsPress::PreparedPicture> take(ImgsPress::PicturePrefetch &prefetch,
                                                          const QString &announced, const QString &current)
    {
        std::optional<ImgsPress::ReadAhead> ahead = prefetch.withdraw(announced);
        if (!ahead)
            return std::nullopt;
        return ImgsPress::picture_if_unchanged(std::move(*ahead), current);
    }

    // Once the file's read-ahead has finished, before its turn looks at it:
    // the change a row names, or a check that it was only read.
    static void change_once_read_ahead(const QString &change, const QByteArray &old_bytes,
                                       const QByteArray &new_bytes, const QByteArray &format)
    {
        ImgsPress::set_read_ahead_finished_hook([=](const QString &path) {
            if (change == "read")
                QCOMPARE(read_bytes(path), old_bytes);
            else if (change == "other size")
                write_picture(textured_picture(2000, 100), path, format.constData());
            else
                Hostile::swap_keeping_size_and_time(path, new_bytes,
                                                    change == "moved over" ? Hostile::Swap::CopyMovedOver
                                                                           : Hostile::Swap::RewrittenInPlace);
        });
    }

private slots:
    void initTestCase()
    {
        dir_.emplace();
        out_.emplace();
    }

    void init()
    {
        write_picture(textured_picture(1560, 200), at("a.jpg"), "jpeg");
        write_picture(textured_picture(1000, 500), at("b.jpg"), "jpeg");
        write_picture(textured_picture(780, 90, QImage::Format_ARGB32), at("c.png"));
        write_bytes(at("notes.txt"), "not read ahead");
    }

    void prepares_in_order_what_was_announced()
    {
        ImgsPress::PicturePrefetch prefetch(780, output_folder());
        prefetch.announce({at("a.jpg"), at("notes.txt"), at("b.jpg"), at("c.png")});
        const auto a = take(prefetch, at("a.jpg"), at("a.jpg"));
        QVERIFY(a.has_value());
        QCOMPARE(a->size, QSize(1560, 200));
        // Written ahead, synced, not yet in place.
        QCOMPARE(picture_size(std::get<ImgsPress::StagedFile>(a->output).path()), QSize(780, 100));
        QVERIFY(!take(prefetch, at("notes.txt"), at("notes.txt")).has_value());
        const auto c = take(prefetch, at("c.png"), at("c.png"));  // b is skipped and dropped
        QVERIFY(c.has_value());
        // Converted beside itself: nothing written ahead there.
        QCOMPARE(QImage::fromData(std::get<ImgsPress::EncodedJpeg>(c->output).bytes).size(), QSize(780, 90));
        QVERIFY(!take(prefetch, at("b.jpg"), at("b.jpg")).has_value());
    }

    void a_file_changed_after_reading_ahead_is_prepared_again_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");  // the picture read ahead is used
        QTest::newRow("only read again") << "read" << true;
        QTest::newRow("another picture of another size") << "other size" << false;
        QTest::newRow("a copy of its size and time moved over it") << "moved over" << false;
        QTest::newRow("rewritten in place, its time put back") << "in place" << false;
    }

    // Changed once its job has finished, at the file's turn: what was made
    // from the old bytes is dropped with what it staged.
    void a_file_changed_after_reading_ahead_is_prepared_again()
    {
        QFETCH(QString, change);
        QFETCH(bool, kept);
        QByteArray old_bytes = encode_picture(textured_picture(1000, 500, QImage::Format_RGB888, 1), "jpeg");
        QByteArray new_bytes = encode_picture(textured_picture(1000, 500, QImage::Format_RGB888, 2), "jpeg");
        Hostile::pad_to_one_size(&old_bytes, &new_bytes);
        write_bytes(at("b.jpg"), old_bytes);
        Hostile::set_plain_time(at("b.jpg"));
        change_once_read_ahead(change, old_bytes, new_bytes, "jpeg");
        const auto unhook = qScopeGuard([] { ImgsPress::set_read_ahead_finished_hook({}); });
        const QTemporaryDir output;
        ImgsPress::PicturePrefetch prefetch(780, output.path());
        prefetch.announce({at("b.jpg")});
        auto b = take(prefetch, at("b.jpg"), at("b.jpg"));
        QCOMPARE(b.has_value(), kept);
        QCOMPARE(names_in(output.path()).size(), kept ? 1 : 0);
        b.reset();
        QCOMPARE(names_in(output.path()), QStringList());  // what was staged goes with it
    }

    // clang-format off
    void a_misnamed_file_is_read_ahead_under_its_new_name_data()
    {
        QTest::addColumn<QString>("format");  // of the content, named as the other
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a JPEG named .png") << "jpeg" << "read" << true;
        QTest::newRow("a PNG named .jpg") << "png" << "read" << true;
        QTest::newRow("a JPEG named .png, then another picture") << "jpeg" << "other size" << false;
        QTest::newRow("a JPEG named .png, then a copy moved over") << "jpeg" << "moved over" << false;
        QTest::newRow("a JPEG named .png, then rewritten in place") << "jpeg" << "in place" << false;
    }
    // clang-format on

    // Prepared for the plan of the name the content check gives it, it is
    // used at its turn when the file the check renamed is the one read.
    void a_misnamed_file_is_read_ahead_under_its_new_name()
    {
        QFETCH(QString, format);
        QFETCH(QString, change);
        QFETCH(bool, kept);
        const QString named = at(format == "jpeg" ? "m.png" : "m.jpg");
        const QString renamed = at(format == "jpeg" ? "m.jpg" : "m.png");
        QByteArray old_bytes =
            encode_picture(textured_picture(1000, 500, QImage::Format_RGB888, 1), qPrintable(format));
        QByteArray new_bytes =
            encode_picture(textured_picture(1000, 500, QImage::Format_RGB888, 2), qPrintable(format));
        Hostile::pad_to_one_size(&old_bytes, &new_bytes);
        write_bytes(named, old_bytes);
        Hostile::set_plain_time(named);
        change_once_read_ahead(change, old_bytes, new_bytes, format.toLatin1());
        const auto unhook = qScopeGuard([] { ImgsPress::set_read_ahead_finished_hook({}); });
        const QTemporaryDir output;
        ImgsPress::PicturePrefetch prefetch(780, output.path());
        prefetch.announce({named});
        std::optional<ImgsPress::ReadAhead> ahead = prefetch.withdraw(named);
        QVERIFY(ahead.has_value());
        QCOMPARE(ahead->plan.path, renamed);
        ImgsPress::FileIdentity checked;
        QCOMPARE(ImgsPress::is_imgs(named, &checked), renamed);
        const auto picture = ImgsPress::picture_if_unchanged(std::move(*ahead), renamed, checked);
        QCOMPARE(picture.has_value(), kept);
        if (kept)
            QCOMPARE(picture->size, QSize(1000, 500));
        QCOMPARE(names_in(output.path()).size(), kept ? 1 : 0);  // staged for the new name, or removed
        QFile::remove(renamed);
    }

    // The content check renames it: made for the old name's plan, it is
    // not used, and what was staged for it is gone.
    void a_renamed_file_is_prepared_again()
    {
        const QTemporaryDir output;
        ImgsPress::PicturePrefetch prefetch(780, output.path());
        prefetch.announce({at("b.jpg")});
        QTRY_COMPARE(prefetch.finished_count(), quint64(1));
        QCOMPARE(names_in(output.path()).size(), 1);  // staged
        QVERIFY(QFile::rename(at("b.jpg"), at("b2.jpg")));
        QVERIFY(!take(prefetch, at("b.jpg"), at("b2.jpg")).has_value());
        QCOMPARE(names_in(output.path()), QStringList());
    }

    void errors_are_kept_for_the_files_turn()
    {
        write_bytes(at("broken.png"), "\x89PNG\r\n\x1a\n and then nothing");
        ImgsPress::PicturePrefetch prefetch(780, output_folder());
        prefetch.announce({at("broken.png")});
        const auto broken = take(prefetch, at("broken.png"), at("broken.png"));
        QVERIFY(broken.has_value());
        const auto &failure = std::get<ImgsPress::PreparationFailure>(broken->output);
        QVERIFY(failure.stage == ImgsPress::FailedStage::Open);  // reported before any record
        QVERIFY(
            ImgsPress::failure_line(failure.error, "resize", at("broken.png")).contains(at("broken.png")));
    }

    // With or without the read-ahead, every file gets the same records in
    // the same places, failures and damage included, and the same bytes.
    void batch_is_the_same_without_read_ahead_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("files");  // left in both folders
        QTest::newRow("every step") << "every step" << 13;
        QTest::newRow("failures and damage") << "failures and damage" << 11;
        QTest::newRow("in the way") << "in the way" << 7;
    }

    void batch_is_the_same_without_read_ahead()
    {
        QFETCH(QString, layout);
        QFETCH(int, files);
        const BatchResult ahead = batch_over(layout, true);
        const BatchResult at_turn = batch_over(layout, false);
        QCOMPARE(ahead.records, at_turn.records);
        QCOMPARE(ahead.files.keys(), at_turn.files.keys());
        QCOMPARE(ahead.files.size(), files);
        for (const QString &name : ahead.files.keys())
            QVERIFY2(ahead.files[name] == at_turn.files[name], qPrintable(name));
    }

    // Windows refuses to rename a file that is open; Linux does not, so
    // there this checks only that the withdrawn files come out whole.
    void a_withdrawn_file_is_held_by_no_worker()
    {
        const QByteArray jpeg = encode_picture(textured_picture(3000, 2000), "jpeg");
        QStringList paths;
        for (int i = 0; i < 6; ++i) {
            paths << at(QString("big%1.png").arg(i));
            write_bytes(paths.last(), jpeg);
        }
        ImgsPress::PicturePrefetch prefetch(780, output_folder());
        prefetch.announce(paths);
        for (const QString &path : paths) {
            std::optional<ImgsPress::ReadAhead> ahead = prefetch.withdraw(path);
            QVERIFY(ahead.has_value());
            const QString renamed = path.left(path.size() - 4) + ".jpg";
            QVERIFY2(QFile::rename(path, renamed), qPrintable(path));
            QCOMPARE(ahead->prepared.size, QSize(3000, 2000));
            QVERIFY(std::holds_alternative<ImgsPress::StagedFile>(ahead->prepared.output));
        }
    }

    void an_error_is_kept_only_under_the_name_it_names()
    {
        write_bytes(at("broken.png"), "\x89PNG\r\n\x1a\n and then nothing");
        ImgsPress::PicturePrefetch prefetch(780, output_folder());
        prefetch.announce({at("broken.png")});
        std::optional<ImgsPress::ReadAhead> ahead = prefetch.withdraw(at("broken.png"));
        QVERIFY(ahead.has_value());
        QVERIFY(QFile::rename(at("broken.png"), at("broken.jpg")));
        QVERIFY(!ImgsPress::picture_if_unchanged(std::move(*ahead), at("broken.jpg")).has_value());
    }

    // The read-ahead runs a thread for each core the process may run on.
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

QTEST_GUILESS_MAIN(PicturePrefetchTest)
#include "tst_picture_prefetch.moc"
