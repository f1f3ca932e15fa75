/*
 * Copies the shared picture corpus into a work folder, runs the whole batch over it once and
 * checks the outcome for every picture. Inputs are split by name into broken ones, which must each
 * yield one error line, and readable ones, which must each yield a JPEG of the default width. The
 * corpus itself is only read, since the batch changes files in place.
 */
#include "batch/batch_run.h"
#include "batch/codec/picture_io.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

namespace {

// Stops at the first entry that cannot be copied and leaves what was copied so far. QFile::copy()
// does not overwrite, so the target should start without files of the same names.
bool copy_tree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + '/' + entry.fileName();
        if (entry.isDir() ? !copy_tree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Decides which files are counted as inputs. Others, such as .jpeg files, are copied too but not
// checked one by one.
bool is_picture_name(const QString &name)
{
    return name.endsWith(".png", Qt::CaseInsensitive) || name.endsWith(".jpg", Qt::CaseInsensitive);
}

}  // namespace

class CorpusRunTest : public QObject {
    Q_OBJECT

private slots:
    void whole_corpus()
    {
        const QString corpus = corpus_folder();
        if (corpus.isEmpty())
            QSKIP("no shared corpus beside the project");
        WorkFolder work;
        work.create_both();
        QStringList inputs;
        for (const char *part : {"pngsuite", "jpeg", "exif"}) {
            QVERIFY(copy_tree(corpus + '/' + part, work.input(part)));
            for (const QString &name : QDir(corpus + '/' + part).entryList(QDir::Files))
                if (is_picture_name(name))
                    inputs << QString(part) + '/' + name;
        }

        QElapsedTimer clock;
        clock.start();
        // Has to exist before the batch starts, because both the closing banner and the error
        // lines are read from it.
        LogCapture log;
        ImgsPress::run_batch();
        const QStringList lines = log.lines();
        qInfo("corpus run: %d pictures in %lld ms", int(inputs.size()), clock.elapsed());

        QCOMPARE(lines.last(), ImgsPress::completion_banner());
        QStringList broken;
        // PngSuite gives its deliberately corrupt files names starting with x; monkey12.jpg is the
        // one other picture expected to fail.
        for (const QString &input : inputs)
            if (QFileInfo(input).fileName().startsWith('x') || input.endsWith("monkey12.jpg"))
                broken << input;
        const QStringList errors = log.error_lines();
        // Equal totals together with one match for each broken input rule out an error for any
        // readable picture.
        QCOMPARE(errors.size(), broken.size());
        for (const QString &input : broken)
            QVERIFY2(errors.filter(work.input(input)).size() == 1, qPrintable(input));

        int converted = 0;
        for (const QString &input : inputs) {
            if (broken.contains(input))
                continue;
            const QFileInfo info(input);
            // Only the last suffix is replaced, so a.b.png is looked for as a.b.jpg.
            const QString jpeg_name = info.completeBaseName() + ".jpg";
            // Readable pictures come out 780 wide, in the output folder or in place.
            const QString in_output = work.output(jpeg_name);
            // The path within the corpus is kept here, while the output folder is searched by bare
            // file name.
            const QString in_place = work.input(info.path() + '/' + jpeg_name);
            const QString result = QFileInfo::exists(in_output) ? in_output : in_place;
            ImgsPress::PictureSource source(result);
            QVERIFY2(source.size().width() == 780, qPrintable(input));
            QVERIFY(!source.decode_full().isNull());
            // No input is lost without its JPEG in its place.
            QVERIFY2(QFileInfo::exists(work.input(input)) || QFileInfo::exists(in_place), qPrintable(input));
            ++converted;
        }
        qInfo("corpus run: %d converted, %d error lines", converted, int(errors.size()));
    }
};

QTEST_GUILESS_MAIN(CorpusRunTest)
#include "tst_corpus_run.moc"
