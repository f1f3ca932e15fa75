/*
 * Gives is_imgs() files whose name and content agree or disagree and checks the path it returns,
 * its log records, the folder listing and the bytes on disk. The remaining tests hold the rename
 * to its main rule, that an existing entry is never replaced, first through is_imgs() and then by
 * calling the renaming functions directly. Every refusal has to arrive as a BatchError and leave
 * the source file where it was.
 */
#include "batch/batch_error.h"
#include "batch/content_check.h"
#include "batch/fs_ops.h"
#include "hostile_inputs.h"
#include "test_support.h"

#include <QtTest>

class ContentCheckTest : public QObject {
    Q_OBJECT

private slots:
    // clang-format off
    void kinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("result_name");
        const QByteArray jpeg = encode_picture(textured_picture(16, 8), "jpeg");
        const QByteArray png = encode_picture(textured_picture(16, 8), "png");
        const QByteArray gif = tiny_gif();
        // The record expected whenever the content is of no known kind; the name then stays as it
        // is, even one ending in .jpg.
        const QStringList none{"未检测到格式"};
        QTest::newRow("empty file") << "empty.png" << QByteArray() << none << "empty.png";
        QTest::newRow("text file") << "notes.txt" << QByteArray("some notes\n") << none << "notes.txt";
        QTest::newRow("unknown binary") << "blob.jpg" << QByteArray("\x01\x02\x03\x04\xfe\xfd", 6) << none
                                        << "blob.jpg";
        QTest::newRow("jpeg named .png") << "x.png" << jpeg << QStringList{"修正文件格式为 jpg"} << "x.jpg";
        QTest::newRow("png named .jpg") << "y.jpg" << png << QStringList{"修正文件格式 png"} << "y.png";
        // Only the exact endings .png and .jpg are corrected. Here and in the next three rows the
        // name stays and nothing is logged, even where the content is of the other kind.
        QTest::newRow("jpeg named .PNG: exact match only") << "z.PNG" << jpeg << QStringList() << "z.PNG";
        QTest::newRow("png named .JPG") << "q.JPG" << png << QStringList() << "q.JPG";
        QTest::newRow("jpeg named .jpeg") << "w.jpeg" << jpeg << QStringList() << "w.jpeg";
        QTest::newRow("jpeg without extension") << "photo" << jpeg << QStringList() << "photo";
        QTest::newRow("png as png") << "p.png" << png << QStringList() << "p.png";
        // A GIF is recognised but not supported, so it gets a record of its own and keeps its
        // name, also under .png in the next row.
        QTest::newRow("gif") << "a.gif" << gif << QStringList{"不受支持的格式"} << "a.gif";
        QTest::newRow("gif named .png") << "g.png" << gif << QStringList{"不受支持的格式"} << "g.png";
        QTest::newRow("chinese name with blank") << "照片 一.png" << jpeg << QStringList{"修正文件格式为 jpg"}
                                                 << "照片 一.jpg";
    }
    // clang-format on

    void kinds()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, records);
        QFETCH(QString, result_name);
        WorkFolder work;
        write_bytes(work.input(name), content);
        LogCapture log;
        // The returned path is the one valid after a possible rename; the path passed in may no
        // longer exist.
        QCOMPARE(ImgsPress::is_imgs(work.input(name)), work.input(result_name));
        QCOMPARE(log.lines(), records);
        // Exactly one entry proves that the file was moved and that no copy stayed under the old
        // name.
        QCOMPARE(names_in(work.input()), QStringList {result_name});
        QCOMPARE(read_bytes(work.input(result_name)), content);
    }

    // Whatever holds the new name keeps it: a file, a folder, a link that
    // leads nowhere. Nothing is written through a link.
    void rename_never_replaces_data()
    {
        // Each entry describes one thing to create, with = for a file of some kind and -> for a
        // link.
        QTest::addColumn<QStringList>("holder");  // x.jpg, laid out by Hostile::lay_out
        QTest::newRow("file") << QStringList {"x.jpg=photo"};
        // An empty list stands for the folder case: the test makes a folder named x.jpg itself.
        QTest::newRow("folder") << QStringList();
#if defined(Q_OS_UNIX)
        QTest::newRow("dangling link") << QStringList {"x.jpg->{elsewhere}/F"};
        QTest::newRow("link to a file") << QStringList {"{elsewhere}/F=png", "x.jpg->{elsewhere}/F"};
#endif
    }

    void rename_never_replaces()
    {
        QFETCH(QStringList, holder);
        WorkFolder work;
        const QString elsewhere = work.path() + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        const QByteArray jpeg = encode_picture(textured_picture(16, 8), "jpeg");
        write_bytes(work.input("x.png"), jpeg);
        if (holder.isEmpty())
            QVERIFY(QDir().mkdir(work.input("x.jpg")));
        Hostile::lay_out(work.input(), elsewhere, holder);
        const QFileInfo before(work.input("x.jpg"));
        const QStringList elsewhere_before = names_in(elsewhere);

        LogCapture log;
        try {
            ImgsPress::is_imgs(work.input("x.png"));
            // QFAIL returns from the test rather than throwing, so the handler below sees only
            // what is_imgs() throws.
            QFAIL("the rename replaced x.jpg");
        } catch (const ImgsPress::BatchError &error) {
            QCOMPARE(error.kind(), ImgsPress::ErrorKind::Rename);
            QCOMPARE(error.message(),
                     "cannot rename " + work.input("x.png") + " to " + work.input("x.jpg")
                         + ": a file of that name exists");
        }
        // A correction is recorded only once it has happened, so a refused rename leaves no
        // record.
        QVERIFY(log.lines().isEmpty());
        QCOMPARE(read_bytes(work.input("x.png")), jpeg);
        const QFileInfo after(work.input("x.jpg"));
        QCOMPARE(after.symLinkTarget(), before.symLinkTarget());
        QCOMPARE(after.size(), before.size());
        // A rename that wrote through the dangling link would have created F in this folder.
        QCOMPARE(names_in(elsewhere), elsewhere_before);
        // Only the row with a link to a file has two entries. The file it leads to must still hold
        // its PNG bytes, not the JPEG.
        if (holder.size() == 2)
            QCOMPARE(read_bytes(elsewhere + "/F"), Hostile::bytes_of_kind("png"));
    }

    // The system's no-replace rename and the fallback by a second name.
    void both_ways_of_renaming_data()
    {
        QTest::addColumn<bool>("by_link");
        QTest::addColumn<QString>("holder");  // what holds b.jpg first
        QStringList holders {"nothing", "file", "folder"};
#if defined(Q_OS_UNIX)
        // Worth a case of its own because an existence check that follows links reports such a
        // name as free.
        holders << "dangling link";
#endif
        for (bool by_link : {false, true}) {
#if !defined(Q_OS_UNIX)
            // Without the link fallback only the rows for the system's rename remain; false comes
            // first in the list, so breaking off here keeps them.
            if (by_link)
                break;
#endif
            for (const QString &holder : holders)
                QTest::addRow("%s, %s", by_link ? "link fallback" : "system", qPrintable(holder))
                    << by_link << holder;
        }
    }

    void both_ways_of_renaming()
    {
        QFETCH(bool, by_link);
        QFETCH(QString, holder);
        Q_UNUSED(by_link)  // only Unix has the link fallback
        WorkFolder work;
        QVERIFY(QDir().mkpath(work.input()));
        write_bytes(work.input("a.jpg"), "the picture");
        if (holder == "file")
            write_bytes(work.input("b.jpg"), "another picture");
        else if (holder == "folder")
            QVERIFY(QDir().mkdir(work.input("b.jpg")));
        else if (holder == "dangling link")
            QVERIFY(QFile::link(work.path() + "/F", work.input("b.jpg")));
        const QStringList before = names_in(work.input());

        // Stays empty when the rename goes through, so one string tells success from refusal and
        // carries the message.
        QString refusal;
        try {
#if defined(Q_OS_UNIX)
            // The else stands right before the #endif so that the call after it is its branch on
            // Unix and a plain unconditional statement elsewhere. Nothing may be put between them.
            if (by_link)
                ImgsPress::rename_by_link(work.input("a.jpg"), work.input("b.jpg"));
            else
#endif
                ImgsPress::rename_without_replacing(work.input("a.jpg"), work.input("b.jpg"));
        } catch (const ImgsPress::BatchError &error) {
            refusal = error.message();
        }
        if (holder == "nothing") {
            QCOMPARE(refusal, QString());
            // For the fallback this also shows that the first name is removed once the second
            // exists; otherwise both would be listed.
            QCOMPARE(names_in(work.input()), QStringList {"b.jpg"});
            QCOMPARE(read_bytes(work.input("b.jpg")), QByteArray("the picture"));
            return;
        }
        QCOMPARE(refusal,
                 "cannot rename " + work.input("a.jpg") + " to " + work.input("b.jpg")
                     + ": a file of that name exists");
        // After a refusal neither name may be missing and no temporary entry may be left behind.
        QCOMPARE(names_in(work.input()), before);
        QCOMPARE(read_bytes(work.input("a.jpg")), QByteArray("the picture"));
        if (holder == "file")
            QCOMPARE(read_bytes(work.input("b.jpg")), QByteArray("another picture"));
        // Checked for every refused row, though only the dangling link points at this path: the
        // rename must not have created its target.
        QVERIFY(!QFileInfo::exists(work.path() + "/F"));
    }

    void unreadable_file_throws()
    {
        WorkFolder work;
        QVERIFY_EXCEPTION_THROWN(ImgsPress::is_imgs(work.input("gone.png")), ImgsPress::BatchError);
    }
};

QTEST_GUILESS_MAIN(ContentCheckTest)
#include "tst_content_check.moc"
