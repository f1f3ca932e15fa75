#include "batch/path_parts.h"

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
        QCOMPARE(parts.stem + parts.extension, path);
    }

    void base_name_is_final_component()
    {
        QCOMPARE(ImgsPress::base_name(QStringLiteral("/a/b/照片 1.PNG")), QStringLiteral("照片 1.PNG"));
    }

    void astrcmp_ignores_case()
    {
        QVERIFY(ImgsPress::astrcmp(QStringLiteral(".PNG"), QStringLiteral(".png")));
        QVERIFY(ImgsPress::astrcmp(QStringLiteral(".Jpg"), QStringLiteral(".jPG")));
        QVERIFY(!ImgsPress::astrcmp(QStringLiteral(".jpeg"), QStringLiteral(".jpg")));
    }
};

QTEST_GUILESS_MAIN(PathPartsTest)
#include "tst_path_parts.moc"
