/*
 * Checks how a path, a target width and an output folder turn into a plan, and which step the plan
 * picks for a picture's size. plan_file judges the name and gives no plan for one it passes over;
 * step_for then compares the measured width with the planned one. No file is created, so the paths
 * need not exist.
 */
#include "batch/file_plan.h"
#include "batch/path_parts.h"

#include <QDir>
#include <QtTest>

Q_DECLARE_METATYPE(ImgsPress::FileStep)

using ImgsPress::FileStep;

namespace {

// Lets one table with forward slashes serve every platform: inputs and expected paths go through
// the same conversion.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

}  // namespace

class FilePlanTest : public QObject {
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("planned");
        QTest::addColumn<bool>("png");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("output_jpeg");
        QTest::addColumn<QString>("beside");
        // clang-format off
        QTest::newRow("png") << "/in/sub/photo.png" << true << true << "/out/photo.png" << "/out/photo.jpg" << "/in/sub/photo.jpg";
        QTest::newRow("upper-case png") << "/in/photo.PNG" << true << true << "/out/photo.PNG" << "/out/photo.jpg" << "/in/photo.jpg";
        QTest::newRow("jpg") << "/in/a.b.jpg" << true << false << "/out/a.b.jpg" << "/out/a.b.jpg" << "/in/a.b.jpg";
        // The output keeps the spelling of the name, while both JPEG paths get a lower-case .jpg.
        QTest::newRow("mixed-case jpg") << "/in/x.JpG" << true << false << "/out/x.JpG" << "/out/x.jpg" << "/in/x.jpg";
        QTest::newRow("jpeg is passed over") << "/in/x.jpeg" << false << false << "" << "" << "";
        QTest::newRow("gif is passed over") << "/in/x.gif" << false << false << "" << "" << "";
        // A name that is only a leading dot and letters has no extension, so nothing is planned.
        QTest::newRow("leading dot only") << "/in/.png" << false << false << "" << "" << "";
        QTest::newRow("no extension") << "/in/png" << false << false << "" << "" << "";
        // clang-format on
    }

    void names()
    {
        QFETCH(QString, path);
        QFETCH(bool, planned);
        QFETCH(bool, png);
        QFETCH(QString, output);
        QFETCH(QString, output_jpeg);
        QFETCH(QString, beside);
        const auto plan = ImgsPress::plan_file(native(path), 640, native("/out"));
        QCOMPARE(plan.has_value(), planned);
        // A missing plan has just been compared with the expectation; there is nothing more to
        // read from it.
        if (!plan)
            return;
        QCOMPARE(plan->path, native(path));
        QCOMPARE(plan->kind == ImgsPress::PictureKind::Png, png);
        QCOMPARE(plan->target_width, 640);
        QCOMPARE(plan->output_path, native(output));
        QCOMPARE(plan->output_jpeg_path, native(output_jpeg));
        QCOMPARE(plan->jpeg_beside_path, native(beside));
    }

    void steps_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<FileStep>("step");
        QTest::newRow("wider png") << "a.png" << 1200 << FileStep::Resize;
        QTest::newRow("narrower jpg") << "a.jpg" << 500 << FileStep::Resize;
        // At the target width only the format counts: a PNG still has to become a JPEG, a JPEG is
        // copied as it is.
        QTest::newRow("png at the width") << "a.PNG" << 780 << FileStep::ConvertInPlace;
        QTest::newRow("jpg at the width") << "a.JPG" << 780 << FileStep::CopyToOutput;
    }

    void steps()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(FileStep, step);
        const auto plan = ImgsPress::plan_file(name, 780, QStringLiteral("out"));
        QVERIFY(plan);
        QCOMPARE(plan->step_for(QSize(width, 300)), step);
    }
};

QTEST_APPLESS_MAIN(FilePlanTest)
#include "tst_file_plan.moc"
