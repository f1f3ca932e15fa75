// The tool that makes Explorer's icon file from the window icon.
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

const QString window_icon = QStringLiteral(ZELKORA_SOURCE_DIR "/resources/img.png");

// The tool's exit code; -1 when it did not start, crashed or outran the
// wait, with the reason logged, so that a failure says which it was.
int run_tool(const QStringList &arguments)
{
    QProcess tool;
    QElapsedTimer clock;
    clock.start();
    tool.start(QStringLiteral(WINDOWS_ICON), arguments);
    // waitForFinished() is false both when the tool never started and when 60 seconds ran out; a
    // crash does finish, and only exitStatus() tells it apart. A tool still running is killed when
    // the QProcess is destroyed.
    if (tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit)
        return tool.exitCode();
    qWarning("windows_icon %s: %s after %lld ms (exit code %#x); its errors: %s",
             qPrintable(arguments.join(' ')), qPrintable(tool.errorString()), clock.elapsed(),
             unsigned(tool.exitCode()), tool.readAllStandardError().constData());
    return -1;
}

// Every image of an icon file, in file order, as ARGB32.
QList<QImage> images_of(const QString &path)
{
    QList<QImage> images;
    QImageReader reader(path, "ico");
    // A file the reader cannot open or parse yields no images, so callers get an empty list.
    for (int i = 0; i < reader.imageCount(); ++i) {
        reader.jumpToImage(i);
        images << reader.read().convertToFormat(QImage::Format_ARGB32);
    }
    return images;
}

QByteArray read_whole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class WindowsIconTest : public QObject {
    Q_OBJECT

private slots:
    void icon_file_holds_the_sizes_and_the_artwork_unscaled()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("zelkora.ico");
        QCOMPARE(run_tool({window_icon, target}), 0);
        const QList<QImage> images = images_of(target);
        QList<int> sides;
        for (const QImage &image : images)
            sides << image.width();
        QCOMPARE(sides, QList<int>({16, 24, 32, 48, 96}));

        // The stored bytes of the last image: Qt's reader would premultiply.
        const QByteArray file = read_whole(target);
        // The directory follows a 6-byte header with 16 bytes per image, and an entry keeps its
        // data offset at byte 12. For the fifth image that is 6 + 64 + 12 = 82. The check of the
        // sides above has already established that five entries exist.
        const quint32 offset = qFromLittleEndian<quint32>(file.constData() + 6 + 16 * 4 + 12);
        const char *rows = file.constData() + offset + 40;  // after the bitmap header
        // Must precede the loop, which reads 96 x 96 x 4 = 36864 bytes straight from the buffer.
        QVERIFY(offset + 40 + 96 * 96 * 4 <= quint32(file.size()));
        const QImage source = QImage(window_icon).convertToFormat(QImage::Format_ARGB32);
        // Covers 3 to 92 on both axes, so the artwork's pixel 0, 0 sits at 3, 3 with a transparent
        // border of 3 around it.
        const QRect middle(3, 3, 90, 90);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                // Bitmap rows are stored bottom up: y = 0 is the last row, starting at byte 95 *
                // 96 * 4 = 36480. Each pixel is stored as blue, green, red, alpha, hence the
                // reversed indices below.
                const auto *stored = reinterpret_cast<const uchar *>(rows + ((95 - y) * 96 + x) * 4);
                const QRgb pixel = qRgba(stored[2], stored[1], stored[0], stored[3]);
                const QPoint at(x, y);
                if (middle.contains(at))
                    QCOMPARE(pixel, source.pixel(at - middle.topLeft()));
                else
                    QCOMPARE(qAlpha(pixel), 0);
            }
    }

    // The reduced sizes keep the artwork's shape: opaque where it is opaque.
    void reduced_sizes_follow_the_artwork()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("zelkora.ico");
        QCOMPARE(run_tool({window_icon, target}), 0);
        const QImage source = QImage(window_icon).convertToFormat(QImage::Format_ARGB32);
        for (const QImage &image : images_of(target)) {
            // The largest image holds the artwork unscaled inside a border, so a plain scaling of
            // the source would not match it; the test above compares it pixel by pixel.
            if (image.width() == 96)
                continue;
            const QImage expected =
                source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Counts pixels whose alpha differs by more than 8 of 255, leaving room for another
            // smoothing method: 200 against 208 passes, 200 against 209 does not. Colours are not
            // compared.
            int far_off = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    far_off += qAbs(qAlpha(image.pixel(x, y)) - qAlpha(expected.pixel(x, y))) > 8;
            QVERIFY2(far_off == 0, qPrintable(QString::number(image.width())));
        }
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList();
        QTest::newRow("unreadable source") << QStringList({"/no/such/picture.png", "x.ico"});
        // The source here is the real artwork, so only writing the target can fail.
        QTest::newRow("unwritable target") << QStringList({window_icon, "/no/such/folder/x.ico"});
    }

    void refusals()
    {
        QFETCH(QStringList, arguments);
        // Exactly 1, the tool's own refusal: a crash or a timeout comes back from run_tool() as -1
        // and fails the row.
        QCOMPARE(run_tool(arguments), 1);
    }
};

// Images and processes need no window system, so a core application is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(WindowsIconTest)
#include "tst_windows_icon.moc"
