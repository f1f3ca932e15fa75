#include "batch/batch_lock.h"
#include "batch/codec/picture_io.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>
#include <optional>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

// Kills the real batch at random moments: afterwards every picture under a
// real name decodes fully and every input still stands, as itself or as
// its converted JPEG.
class InterruptedBatchTest : public QObject {
    Q_OBJECT

private:
    // Made when the tests start: listing them (-functions) ends the program
    // without destroying this object, which would leave the folders behind.
    std::optional<QTemporaryDir> originals_;
    QStringList stems_;

    QStringList pictures_under(const QString &folder) const
    {
        QStringList found;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(".png") || path.endsWith(".jpg"))
                found << path;
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        originals_.emplace();
        QVector<std::function<QByteArray()>> makers;
        for (int i = 0; i < 6; ++i) {
            stems_ << QString("photo%1").arg(i);
            makers.append([i] {
                return encode_picture(textured_picture(3000, 2000, QImage::Format_RGB888, i), "jpeg");
            });
        }
        for (int i = 0; i < 4; ++i) {
            stems_ << QString("shot%1").arg(i);
            const QSize size = i % 2 ? QSize(780, 2400) : QSize(2400, 1600);  // in place, or resized
            makers.append([i, size] {
                return encode_picture(
                    textured_picture(size.width(), size.height(), QImage::Format_ARGB32, 10 + i), "png");
            });
        }
        const QVector<QByteArray> made = made_in_parallel(makers);
        for (int i = 0; i < stems_.size(); ++i)
            write_bytes(originals_->path() + "/" + stems_[i] + (i < 6 ? ".jpg" : ".png"), made[i]);
    }

    void kill_at_random_moments()
    {
        QRandomGenerator random(2026);
        for (int round = 0; round < 8; ++round) {
            QTemporaryDir work;
            QDir().mkpath(work.path() + "/imgs");
            QDir().mkpath(work.path() + "/output_imgs");
            for (const QString &name : QDir(originals_->path()).entryList(QDir::Files))
                QVERIFY(QFile::copy(originals_->path() + "/" + name, work.path() + "/imgs/" + name));

            QProcess batch;
            batch.setWorkingDirectory(work.path());
            batch.setStandardOutputFile(QProcess::nullDevice());
#if defined(Q_OS_WIN)
            // Without a console of its own: a killed console process can leave
            // Wine's console host holding the test's output open.
            batch.setCreateProcessArgumentsModifier(
                [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= DETACHED_PROCESS; });
#endif
            batch.start(QStringLiteral(BATCH_RUNNER), QStringList());
            QVERIFY(batch.waitForStarted());
            QThread::msleep(50 + random.bounded(1200));
            batch.kill();  // a hard kill: SIGKILL, or TerminateProcess on Windows
            batch.waitForFinished();

            // What a kill leaves in the output folder besides pictures is
            // staged outputs and the batch's lock, which the next run removes.
            const QDir output(work.path() + "/output_imgs");
            for (const QString &name : output.entryList(QDir::Files | QDir::Hidden))
                if (!name.endsWith(".jpg") && !name.endsWith(".png"))
                    QVERIFY2(ImgsPress::is_program_file_name(name), qPrintable(name));
            if (round == 7) {
                batch.start(QStringLiteral(BATCH_RUNNER), QStringList());
                QVERIFY(batch.waitForFinished(120000));
                for (const QString &name : output.entryList(QDir::Files | QDir::Hidden))
                    QVERIFY2(!ImgsPress::is_program_file_name(name), qPrintable(name));
            }

            // Decoded on every core at once: the full-size pictures take most of a round.
            const QStringList pictures = pictures_under(work.path());
            QVector<std::function<QByteArray()>> decodes;
            for (const QString &path : pictures)
                decodes.append([path] {
                    try {
                        return ImgsPress::PictureSource(path).decode_full().isNull() ? QByteArray("null")
                                                                                     : QByteArray();
                    } catch (const std::exception &error) {
                        return QByteArray(error.what());
                    }
                });
            const QVector<QByteArray> failures = made_in_parallel(decodes);
            for (int i = 0; i < pictures.size(); ++i)
                QVERIFY2(failures[i].isEmpty(), qPrintable(pictures[i] + ": " + failures[i]));
            for (const QString &stem : stems_) {
                const QString base = work.path() + "/imgs/" + stem;
                QVERIFY2(QFile::exists(base + ".png") || QFile::exists(base + ".jpg"), qPrintable(stem));
            }
        }
    }
};

QTEST_GUILESS_MAIN(InterruptedBatchTest)
#include "tst_interrupted_batch.moc"
