/*
 * Runs the two folder actions, creating and clearing imgs and output_imgs, in a temporary working
 * folder and checks both the disk and the lines they log. The actions take no path, so a test
 * makes its WorkFolder before the call, lays out files, and starts the LogCapture last so that
 * only the action's own lines are compared. The clearing tests cover what makes removal hard:
 * read-only files, names that do not decode, links that lead outside, and entries the system
 * refuses to remove.
 */
#include "shell/folder_actions.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

class FolderActionsTest : public QObject {
    Q_OBJECT

private slots:
    void create_records_data()
    {
        QTest::addColumn<bool>("input_there");
        QTest::addColumn<bool>("output_there");
        QTest::addColumn<QStringList>("records");
        const QString made_input = "已创建图片输入目录（imgs）";
        const QString made_output = "已创建图片输出目录（output_imgs）";
        const QString fine = "目录状态正常-请将需要处理的图片放置在 imgs 文件夹";
        QTest::newRow("both missing") << false << false << QStringList {made_input, made_output};
        // The line saying all is well depends on the output folder alone: it follows when imgs has
        // just been made, but not when output_imgs has.
        QTest::newRow("input missing") << false << true << QStringList {made_input, fine};
        QTest::newRow("output missing") << true << false << QStringList {made_output};
        QTest::newRow("both there") << true << true << QStringList {fine};
    }

    void create_records()
    {
        QFETCH(bool, input_there);
        QFETCH(bool, output_there);
        QFETCH(QStringList, records);
        WorkFolder work;
        if (input_there)
            QDir().mkdir(work.input());
        if (output_there)
            QDir().mkdir(work.output());
        LogCapture log;
        create_working_folders();
        QCOMPARE(log.lines(), records);
        QVERIFY(QFileInfo(work.input()).isDir() && QFileInfo(work.output()).isDir());
    }

    // Only existence is tested, so a file in the folder's place is left alone and no line speaks
    // of it.
    void plain_file_named_imgs_counts_as_present()
    {
        WorkFolder work;
        write_bytes(work.input(), "a file");
        LogCapture log;
        create_working_folders();
        QCOMPARE(log.lines(), QStringList {"已创建图片输出目录（output_imgs）"});
        QVERIFY(QFileInfo(work.input()).isFile());
    }

    void clear_empties_both_and_keeps_them()
    {
        WorkFolder work;
        write_bytes(work.input("a.png"), "a");
        // Two levels down and hidden, so clearing has to go deep and list dot files.
        write_bytes(work.input("deep/er/.hidden"), "h");
        // Names that Win32 would clean up go too.
        for (const char *name : {"trail.png ", "con.png", "sub./x  /aux.jpg"})
            write_bytes(work.input(name), "w");
        write_bytes(work.output("b.jpg"), "b");
        LogCapture log;
        clear_working_folders();
        QCOMPARE(log.lines(), QStringList({"已清空图片输入目录", "已清空图片输出目录"}));
        QVERIFY(QFileInfo(work.input()).isDir() && names_in(work.input()).isEmpty());
        QVERIFY(QFileInfo(work.output()).isDir() && names_in(work.output()).isEmpty());
    }

    // Files copied from a card or a disc are often read-only; Windows
    // refuses to remove those unless their attribute is cleared first.
    void clear_removes_read_only_files()
    {
        WorkFolder work;
        write_bytes(work.input("a.jpg"), "a");
        write_bytes(work.input("sub/b.png"), "b");
        write_bytes(work.output("c.jpg"), "c");
        // On Unix removal depends on the folder's permissions, not the file's; the case bites on
        // Windows.
        for (const QString &path : {work.input("a.jpg"), work.input("sub/b.png"), work.output("c.jpg")})
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser));
        LogCapture log;
        clear_working_folders();
        QCOMPARE(log.lines(), QStringList({"已清空图片输入目录", "已清空图片输出目录"}));
        QVERIFY(QFileInfo(work.input()).isDir() && names_in(work.input()).isEmpty());
        QVERIFY(QFileInfo(work.output()).isDir() && names_in(work.output()).isEmpty());
    }

    // Removed by the names the system has, not by decoded look-alikes that are not there.
    void clear_removes_names_that_do_not_decode()
    {
#if !defined(Q_OS_UNIX)
        QSKIP("Windows names are UTF-16: every one decodes");
#else
        WorkFolder work;
        write_bytes(work.input("a.png"), "a");
        write_bytes(work.output("b.jpg"), "b");
        // 0xb2 cannot begin a character in UTF-8, so no QString gives this name back. The folder
        // and the file in it are therefore made with system calls on the raw bytes.
        const QByteArray folder = QFile::encodeName(work.input()) + "/\xb2\xe2";
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        const int file = ::open((folder + "/\xca\xd4.jpg").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(file >= 0);
        ::close(file);
        LogCapture log;
        clear_working_folders();
        QCOMPARE(log.lines(), QStringList({"已清空图片输入目录", "已清空图片输出目录"}));
        QVERIFY(QFileInfo(work.input()).isDir() && names_in(work.input()).isEmpty());
#endif
    }

    // One line replaces the usual two, and clearing does not go on to create what was never there.
    void clear_with_neither_folder_creates_nothing()
    {
        WorkFolder work;
        LogCapture log;
        clear_working_folders();
        QCOMPARE(log.lines(), QStringList {"目录不存在"});
        QVERIFY(!QFileInfo::exists(work.input()) && !QFileInfo::exists(work.output()));
    }

    void links_are_removed_never_followed_data()
    {
        QTest::addColumn<bool>("link_is_the_folder");
        QTest::newRow("link inside imgs") << false;
        QTest::newRow("imgs itself a link") << true;
    }

    void links_are_removed_never_followed()
    {
        QFETCH(bool, link_is_the_folder);
#if defined(Q_OS_WIN)
        QSKIP("QFile::link makes .lnk shortcuts on Windows, plain files rather than links");
#endif
        QTemporaryDir outside;
        write_bytes(outside.path() + "/keep/precious.jpg", "precious");
        WorkFolder work;
        QDir().mkdir(work.output());
        if (link_is_the_folder) {
            QVERIFY(QFile::link(outside.path(), work.input()));
        } else {
            QDir().mkdir(work.input());
            // One link leads to a folder and one to a file; a walk that entered the first would
            // delete the picture behind it.
            QVERIFY(QFile::link(outside.path() + "/keep", work.input("link")));
            QVERIFY(QFile::link(outside.path() + "/keep/precious.jpg", work.input("file-link.jpg")));
        }
        LogCapture log;
        clear_working_folders();
        QCOMPARE(read_bytes(outside.path() + "/keep/precious.jpg"), QByteArray("precious"));
        // An imgs that was a link ends as a real folder: the link goes, its target stays, and a
        // folder takes its place.
        QVERIFY(QFileInfo(work.input()).isDir() && !QFileInfo(work.input()).isSymLink());
        QVERIFY(names_in(work.input()).isEmpty());
        QCOMPARE(log.lines(), QStringList({"已清空图片输入目录", "已清空图片输出目录"}));
    }

    void refusal_is_reported_and_the_rest_goes_on()
    {
        WorkFolder work;
        write_bytes(work.input("locked/a.png"), "a");
        write_bytes(work.output("b.jpg"), "b");
#if defined(Q_OS_WIN)
        // Windows refuses to remove a file that is open without delete sharing.
        QFile in_use(work.input("locked/a.png"));
        // Stays open until clearing is over; closing it earlier would let the removal succeed.
        QVERIFY(in_use.open(QIODevice::ReadOnly));
        const bool refused = true;
        LogCapture log;
        clear_working_folders();
        in_use.close();
#else
        // A folder without write permission refuses removal of its entries (not for root).
        QFile::setPermissions(work.input("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Finds out whether the permissions bind this user: root can still copy into the folder,
        // and then no refusal can be provoked and the test is skipped.
        const bool refused = !QFile(work.input("locked/a.png")).copy(work.input("locked/probe"));
        LogCapture log;
        clear_working_folders();
        // Given back before the skip and the checks, so the temporary folder can be deleted on
        // every way out.
        QFile::setPermissions(work.input("locked"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
        if (!refused)
            QSKIP("root may remove anything");
        const QStringList lines = log.lines();
        // A refusal costs the closing line of that folder only: the file's path and a reason are
        // logged, imgs gets no line of success, and output_imgs is still emptied.
        QVERIFY(lines.first().startsWith("cannot remove " + work.input("locked/a.png") + ": "));
        QVERIFY(!lines.contains("已清空图片输入目录"));
        QCOMPARE(lines.last(), QString("已清空图片输出目录"));
        QVERIFY(QFile::exists(work.input("locked/a.png")));
    }
};

QTEST_GUILESS_MAIN(FolderActionsTest)
#include "tst_folder_actions.moc"
