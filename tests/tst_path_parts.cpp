/*
 * Checks, as pure text work, how paths are cut into stem and extension, turned into
 * extended-length Windows paths, reduced to their last component and compared without regard to
 * case. Qt Test runs a slot that has a _data twin once per row, and the QFETCH names must match
 * the column names. The current folder is an argument, so a row can place a relative path on any
 * drive or share.
 */
#include "batch/path_parts.h"
#include "batch/win32_path.h"

#include <QtTest>

class PathPartsTest : public QObject {
    Q_OBJECT

private slots:
    // clang-format off
    void split_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("extension");
        QTest::newRow("plain") << "/a/photo.png" << "/a/photo" << ".png";
        QTest::newRow("upper case kept") << "/a/photo.PNG" << "/a/photo" << ".PNG";
        QTest::newRow("last dot") << "/a/x.tar.jpg" << "/a/x.tar" << ".jpg";
        // A dot starts an extension only when the name has something other than dots before it:
        // ..png has none, .x.png has the x.
        QTest::newRow("leading dot only") << "/a/.png" << "/a/.png" << "";
        QTest::newRow("leading dots only") << "/a/..png" << "/a/..png" << "";
        QTest::newRow("hidden with extension") << "/a/.x.png" << "/a/.x" << ".png";
        QTest::newRow("dot in folder only") << "/a.b/photo" << "/a.b/photo" << "";
        QTest::newRow("trailing dot") << "/a/photo." << "/a/photo" << ".";
        QTest::newRow("no folder") << "photo.jpg" << "photo" << ".jpg";
    }
    // clang-format on

    void split()
    {
        QFETCH(QString, path);
        QFETCH(QString, stem);
        QFETCH(QString, extension);
        const ImgsPress::PathParts parts = ImgsPress::split_extension(path);
        QCOMPARE(parts.stem, stem);
        QCOMPARE(parts.extension, extension);
        // Splitting loses nothing, which is why the trailing dot above counts as an extension of
        // its own.
        QCOMPARE(parts.stem + parts.extension, path);
    }

    // clang-format off
    void extended_length_path_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("current");  // the current folder
        QTest::addColumn<QString>("expected");
        const QString work = R"(C:\work)";
        QTest::newRow("trailing blank kept") << R"(C:\work\imgs\trail.png )" << work << R"(\\?\C:\work\imgs\trail.png )";
        QTest::newRow("trailing dots kept") << R"(C:\work\imgs\x..)" << work << R"(\\?\C:\work\imgs\x..)";
        QTest::newRow("device names stay names") << "C:/work/imgs/con.png" << work << R"(\\?\C:\work\imgs\con.png)";
        QTest::newRow("folder ending in a dot") << R"(C:\work\imgs\sub.\aux.jpg)" << work << R"(\\?\C:\work\imgs\sub.\aux.jpg)";
        // Windows resolves nothing after the prefix, so it is done beforehand: the single dot and
        // the empty part drop out, and the double dot removes imgs.
        QTest::newRow("dots and doubled separators resolved") << R"(C:\work\.\imgs\\..\x.png)" << work << R"(\\?\C:\work\x.png)";
        QTest::newRow("not above the root") << R"(C:\..\..\x)" << work << R"(\\?\C:\x)";
        QTest::newRow("drive root") << "D:/" << work << R"(\\?\D:\)";
        QTest::newRow("UNC") << R"(\\server\share\imgs\a.jpg)" << work << R"(\\?\UNC\server\share\imgs\a.jpg)";
        QTest::newRow("UNC, not above the share") << "//server/share/../a." << work << R"(\\?\UNC\server\share\a.)";
        QTest::newRow("UNC share alone") << R"(\\server\share)" << work << R"(\\?\UNC\server\share)";
        // A path already prefixed comes back unchanged, double dot and trailing blank included.
        QTest::newRow("extended already") << R"(\\?\C:\a\..\b )" << work << R"(\\?\C:\a\..\b )";
        QTest::newRow("device namespace") << R"(\\.\pipe\x)" << work << R"(\\.\pipe\x)";
        QTest::newRow("relative") << R"(imgs\a.png)" << "C:/work/" << R"(\\?\C:\work\imgs\a.png)";
        QTest::newRow("relative, UNC current folder") << "a.png" << R"(\\server\share\w)" << R"(\\?\UNC\server\share\w\a.png)";
        QTest::newRow("from the current root") << R"(\imgs)" << R"(D:\w)" << R"(\\?\D:\imgs)";
        QTest::newRow("drive-relative, same drive") << "c:x" << work << R"(\\?\C:\work\x)";
        // The current folder given is on C:, so a path on E: starts from that drive's root.
        QTest::newRow("drive-relative, other drive") << "E:x" << work << R"(\\?\E:\x)";
        // 8 + 300 characters, beyond MAX_PATH's 260.
        const QString deep = R"(C:\work\)" + QString(300, 'n');
        QTest::newRow("past MAX_PATH the same") << deep << work << R"(\\?\)" + deep;
    }
    // clang-format on

    void extended_length_path()
    {
        QFETCH(QString, path);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        QCOMPARE(ImgsPress::extended_length_path(path, current), expected);
    }

    void base_name_is_final_component()
    {
        QCOMPARE(ImgsPress::base_name(QStringLiteral("/a/b/照片 1.PNG")), QStringLiteral("照片 1.PNG"));
    }

    void astrcmp_ignores_case()
    {
        // True means equal, unlike strcmp's zero.
        QVERIFY(ImgsPress::astrcmp(QStringLiteral(".PNG"), QStringLiteral(".png")));
        QVERIFY(ImgsPress::astrcmp(QStringLiteral(".Jpg"), QStringLiteral(".jPG")));
        QVERIFY(!ImgsPress::astrcmp(QStringLiteral(".jpeg"), QStringLiteral(".jpg")));
    }
};

QTEST_GUILESS_MAIN(PathPartsTest)
#include "tst_path_parts.moc"
