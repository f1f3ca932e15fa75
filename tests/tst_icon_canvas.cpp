// The tool that puts the window icon on the themed icon's canvas.
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Outcome {
    int exitCode;
    QString errors;
};

// Runs the tool to its end and gathers what it reported. A tool that fails to start or takes over
// 30 seconds yields -1, which matches neither the 0 nor the 1 the tests expect; leaving the
// function then kills one still running.
Outcome runIconCanvas(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(ICON_CANVAS), arguments);
    if (!tool.waitForFinished(30000))
        return {-1, QStringLiteral("did not finish")};
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardError())};
}

const QString windowIcon = QStringLiteral(ZELKORA_SOURCE_DIR "/resources/img.png");

}  // namespace

class TestIconCanvas : public QObject {
    Q_OBJECT

private slots:
    void window_icon_keeps_every_pixel_in_the_middle();
    void refusals_data();
    void refusals();
};

void TestIconCanvas::window_icon_keeps_every_pixel_in_the_middle()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("zelkora.png"));
    const Outcome outcome = runIconCanvas({windowIcon, QStringLiteral("96"), target});
    QCOMPARE(outcome.exitCode, 0);

    // Both pictures go to one format, so the pixels compare equal however each file stores them.
    const QImage source = QImage(windowIcon).convertToFormat(QImage::Format_ARGB32);
    const QImage canvas = QImage(target).convertToFormat(QImage::Format_ARGB32);
    // The rectangle below rests on these sizes, and a picture that failed to load has size 0 x 0
    // and stops here.
    QCOMPARE(source.size(), QSize(90, 90));
    QCOMPARE(canvas.size(), QSize(96, 96));
    // (96 - 90) / 2 leaves a border of 3, so canvas pixel (3, 3) must equal source pixel (0, 0),
    // and (92, 92) must equal (89, 89).
    const QRect middle(3, 3, 90, 90);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const QPoint at(x, y);
            if (middle.contains(at))
                QCOMPARE(canvas.pixel(at), source.pixel(at - middle.topLeft()));
            else
                QCOMPARE(qAlpha(canvas.pixel(at)), 0);
        }
    }
}

void TestIconCanvas::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    // The folder does not exist, so in the unwritable row, where picture and side are good, the
    // target is the only reason to refuse.
    const QString target = QStringLiteral("/nonexistent-folder/icon.png");
    QTest::newRow("canvas smaller than the picture") << QStringList {windowIcon, "64", target} << windowIcon;
    QTest::newRow("side not a number") << QStringList {windowIcon, "big", target} << "big";
    QTest::newRow("side zero") << QStringList {windowIcon, "0", target} << "0";
    QTest::newRow("missing picture") << QStringList {"/nonexistent.png", "96", target} << "/nonexistent.png";
    QTest::newRow("unwritable target") << QStringList {windowIcon, "96", target} << target;
    QTest::newRow("too few arguments") << QStringList {windowIcon} << "usage";
}

void TestIconCanvas::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    const Outcome outcome = runIconCanvas(arguments);
    // Exactly 1, so that a tool that never ran or hung, reported as -1, does not count as a
    // refusal.
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.errors.contains(named), qPrintable(outcome.errors));
}

QTEST_GUILESS_MAIN(TestIconCanvas)
#include "tst_icon_canvas.moc"
