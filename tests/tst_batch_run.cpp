/*
 * Runs the whole batch on real folders and compares its records, in order, with the files it
 * leaves behind. Tests set up a WorkFolder first, fill it, and create the LogCapture just before
 * run_batch(). Going out of scope in reverse order, the log is released before the folder is
 * removed. Tests that withdraw permissions give them back before any check that could leave the
 * function early.
 */
#include "batch/batch_run.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QtTest>

class BatchRunTest : public QObject {
    Q_OBJECT

private slots:
    void both_folders_missing()
    {
        WorkFolder work;
        LogCapture log;
        ImgsPress::run_batch();
        // The same record appears twice because one is written for each of the two folders
        // created.
        QCOMPARE(log.lines(),
                 QStringList({"已创建图片目录", "已创建图片目录", "处理目录: " + work.input(),
                              ImgsPress::completion_banner()}));
        QVERIFY(QFileInfo(work.input()).isDir());
        QVERIFY(QFileInfo(work.output()).isDir());
    }

    void empty_input_folder()
    {
        WorkFolder work;
        work.create_both();
        LogCapture log;
        ImgsPress::run_batch();
        // Both folders exist already, so no creation record comes first.
        QCOMPARE(log.lines(), QStringList({"处理目录: " + work.input(), ImgsPress::completion_banner()}));
    }

    void file_named_imgs_is_the_only_file()
    {
        WorkFolder work;
        write_bytes(work.input(), "just text");
        LogCapture log;
        ImgsPress::run_batch();
        // Just the output folder is created: the input path is taken by a file, which the batch
        // then treats as its single input.
        QCOMPARE(log.lines(),
                 QStringList({"已创建图片目录", "文件目录: " + work.input(), "未检测到格式",
                              ImgsPress::completion_banner()}));
        QVERIFY(QFileInfo(work.input()).isFile());
    }

    void records_name_subfolders_with_full_paths()
    {
        WorkFolder work;
        work.create_both();
        // write_bytes() makes "sub" on the way to the file.
        write_bytes(work.input("sub/notes.txt"), "hello");
        LogCapture log;
        ImgsPress::run_batch();
        QCOMPARE(log.lines(),
                 QStringList({"处理目录: " + work.input(), "处理目录: " + work.input("sub"),
                              "文件目录: " + work.input("sub/notes.txt"), "未检测到格式",
                              ImgsPress::completion_banner()}));
    }

    void failed_rename_stops_the_run_with_one_record()
    {
        WorkFolder work;
        work.create_both();
        // JPEG data under a .png name makes the batch want to rename it to x.jpg, a name the next
        // line occupies.
        write_picture(textured_picture(40, 30), work.input("x.png"), "jpeg");
        write_bytes(work.input("x.jpg"), "the user's own file");
        LogCapture log;
        ImgsPress::run_batch();

        const QStringList lines = log.lines();
        // A failed rename ends the run before the banner, and the checks below make sure that
        // neither file was overwritten or lost.
        QVERIFY(!lines.contains(ImgsPress::completion_banner()));
        QCOMPARE(lines.filter("Unexpected error:").size(), 1);
        QVERIFY(lines.last().startsWith("Unexpected error: RenameError: "));
        QVERIFY(lines.last().contains(work.input("x.png")));
        QCOMPARE(read_bytes(work.input("x.jpg")), QByteArray("the user's own file"));
        QVERIFY(QFile::exists(work.input("x.png")));
    }

    // The read-ahead must have let go of a file before the content check
    // renames it: Windows refuses to rename an open file. Large pictures
    // keep the workers busy while each file's turn comes.
    void misnamed_pictures_are_renamed_while_others_are_read_ahead()
    {
        WorkFolder work;
        work.create_both();
        // Encoded once and stored six times, as encoding 12 megapixels is the slow part of the
        // setup.
        const QByteArray jpeg = encode_picture(textured_picture(4000, 3000), "jpeg", 90);
        for (int i = 1; i <= 6; ++i)
            write_bytes(work.input(QString("j%1.png").arg(i)), jpeg);
        QStringList stems;  // in the walk's order, which is the listing's
        // Listed before the run, because the run renames these very files; unsorted, to get the
        // same order as the walk.
        for (const QString &name : QDir(work.input()).entryList(QDir::Files, QDir::Unsorted))
            stems << QFileInfo(name).completeBaseName();
        LogCapture log;
        ImgsPress::run_batch();

        QStringList expected = {"处理目录: " + work.input()};
        // Four records per picture, with no mixing between pictures: reading ahead must not change
        // the order of the log.
        for (const QString &stem : stems)
            expected << "文件目录: " + work.input(stem + ".png") << "修正文件格式为 jpg"
                     << "输出目录：" + work.output(stem + ".jpg") << "图片尺寸修改为：780";
        expected << ImgsPress::completion_banner();
        QCOMPARE(log.lines(), expected);
        for (const QString &stem : stems) {
            QVERIFY(QFile::exists(work.input(stem + ".jpg")));
            // 4000 x 3000 brought to a width of 780 gives a height of 780 * 3000 / 4000 = 585.
            QCOMPARE(picture_size(work.output(stem + ".jpg")), QSize(780, 585));
        }
    }

    void unlistable_folder_stops_the_run()
    {
#if !defined(Q_OS_UNIX)
        QSKIP("refuses through Unix permission bits");
#else
        WorkFolder work;
        work.create_both();
        QDir().mkdir(work.input("locked"));
        // Without the read bit, the folder's names cannot be listed.
        QFile::setPermissions(work.input("locked"), QFileDevice::WriteOwner);
        // Root is not held back by permission bits, so whether they bite is found out before the
        // run and acted on after it.
        const bool refused = !QFileInfo(work.input("locked")).isReadable();
        LogCapture log;
        ImgsPress::run_batch();
        // Given back before QSKIP or a failed check can return, so that ~WorkFolder can list and
        // remove the folder.
        QFile::setPermissions(work.input("locked"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!refused)
            QSKIP("root lists every folder");
        const QStringList lines = log.lines();
        QVERIFY(!lines.contains(ImgsPress::completion_banner()));
        QVERIFY(lines.last().startsWith("Unexpected error: ListError: "));
        QVERIFY(lines.last().contains(work.input("locked")));
#endif
    }

    void uncreatable_folders_are_reported_and_the_run_goes_on()
    {
#if !defined(Q_OS_UNIX)
        QSKIP("refuses through Unix permission bits");
#else
        WorkFolder work;
        // Without the write bit nothing can be created inside, so both of the batch's folders are
        // refused.
        QFile::setPermissions(work.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Tries the very operation the batch will need; where it succeeds, the probe folder has to
        // be removed again below.
        const bool refused = !QDir().mkdir(work.path() + "/probe");
        LogCapture log;
        ImgsPress::run_batch();
        QDir().rmdir(work.path() + "/probe");
        QFile::setPermissions(work.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!refused)
            QSKIP("root creates folders anywhere");
        const QStringList lines = log.lines();
        // One record for each refused folder and then the banner: unlike a failed listing, this
        // does not end the run early, and no folder is reported as processed.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith("cannot create " + work.input() + ": "), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith("cannot create " + work.output() + ": "), qPrintable(lines[1]));
        QCOMPARE(lines[2], ImgsPress::completion_banner());
#endif
    }

    // Outputs written ahead that a killed run left under their temporary
    // names go at the next run; those of a batch still at work stay, and so
    // do files of the user's that look alike.
    void temporaries_left_by_a_killed_run_are_removed()
    {
        WorkFolder work;
        work.create_both();
        // A live process holds the lock that its batch's temporaries are named after.
        QLockFile live(work.output(".zelkora-0123abcd.lock"));
        // Zero means the lock does not go stale by age. The object lives until the end of the test
        // and so holds the lock during the run.
        live.setStaleLockTime(0);
        QVERIFY(live.tryLock(0));
        // To be removed, a name needs exactly 16 lower-case hex digits between ".zelkora-" and
        // ".tmp", and no live lock named after its first eight.
        const QStringList left = {".zelkora-0123456789abcdef.tmp", ".zelkora-fedcba9876543210.tmp"};
        // The first belongs to the live lock 0123abcd. The others each miss the pattern: something
        // after ".tmp", capitals, 15 digits, no hex digits, no leading dot, or another name
        // altogether.
        const QStringList kept = {".zelkora-0123abcd00000001.tmp",        ".zelkora-00000000000000aa.tmp.jpg",
                                  ".zelkora-fedcba9876543210.tmp.Ab12Cd", ".zelkora-ABCDEF0123456789.tmp",
                                  ".zelkora-0123456789abcde.tmp",         ".zelkora-notes.tmp",
                                  "zelkora-0123456789abcdef.tmp",         "a.tmp"};
        for (const QString &name : left + kept)
            write_bytes(work.output(name), "x");
        QDir().mkdir(work.output(".zelkora-00000000000000aa.tmp"));  // not a file: not ours
        // One a conversion beside its source left is no picture: passed over without a record.
        write_bytes(work.input(".zelkora-0123456789abcdef.tmp"), "x");
        LogCapture log;
        ImgsPress::run_batch();
        QCOMPARE(log.lines(), QStringList({"处理目录: " + work.input(), ImgsPress::completion_banner()}));
        QStringList expected = kept + QStringList {".zelkora-00000000000000aa.tmp", ".zelkora-0123abcd.lock"};
        // names_in() returns sorted names, so the expected ones are put in order too.
        expected.sort();
        QCOMPARE(names_in(work.output()), expected);
    }

    // A killed run's process id given to a process that began since (the
    // next run, as Windows soon hands ids on) keeps nothing of it alive.
    void a_lock_whose_process_id_went_to_another_is_removed()
    {
        WorkFolder work;
        work.create_both();
        const QString left = work.output(".zelkora-0badf00d.lock");
        {
            // Taking a real lock gives a file in QLockFile's own format with this process's id in
            // it. The copy keeps that content, while mine.lock goes when the block ends and
            // releases it.
            QLockFile mine(work.output("mine.lock"));
            QVERIFY(mine.tryLock(0));
            QVERIFY(QFile::copy(work.output("mine.lock"), left));
        }
        // Written before this process began, so the id in it is another's.
        QFile lock(left);
        // ReadWrite keeps the copied content, where WriteOnly alone would empty the file;
        // setFileTime() needs the file open.
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(
            lock.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
        lock.close();
        // Its first eight digits, 0badf00d, tie it to the lock above, so it may go only if that
        // lock counts as dead.
        write_bytes(work.output(".zelkora-0badf00d00000001.tmp"), "x");
        LogCapture log;
        ImgsPress::run_batch();
        QCOMPARE(log.lines(), QStringList({"处理目录: " + work.input(), ImgsPress::completion_banner()}));
        // Both the lock and its temporary must be gone.
        QCOMPARE(names_in(work.output()), QStringList());
    }
};

// Provides a main with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(BatchRunTest)
#include "tst_batch_run.moc"
