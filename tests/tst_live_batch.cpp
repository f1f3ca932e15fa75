#include "batch/batch_run.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// A real batch process paused through its seam before it moves a staged
// file into place, while it holds temporaries and its lock.
class LiveBatchTest : public QObject {
    Q_OBJECT

private:
    static QStringList temporaries_in(const QString &folder)
    {
        return names_in(folder).filter(QRegularExpression(QStringLiteral("^\\.zelkora-[0-9a-f]{16}\\.tmp$")));
    }

    // Temporaries and locks.
    static QStringList program_files_in(const QString &folder)
    {
        return names_in(folder).filter(
            QRegularExpression(QStringLiteral("^\\.zelkora-([0-9a-f]{16}\\.tmp|[0-9a-f]{8}\\.lock)$")));
    }

    static QStringList pictures_in(const QString &folder)
    {
        return names_in(folder).filter(QRegularExpression(QStringLiteral("^[^.].*\\.(jpg|png)$")));
    }

    static void put_pictures(const WorkFolder &work, const QString &layout)
    {
        if (layout == "beside") {  // at the width: converted beside itself, staged in imgs
            write_picture(textured_picture(780, 300, QImage::Format_ARGB32), work.input("at_width.png"));
            return;
        }
        for (int i = 0; i < 5; ++i)
            write_picture(textured_picture(1600, 1000, QImage::Format_RGB888, unsigned(i)),
                          work.input(QStringLiteral("p%1.jpg").arg(i)), "jpeg");
    }

    // Starts the batch over work, paused before its commit-th commit.
    static bool start_paused(QProcess &batch, const WorkFolder &work, int commit)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELKORA_PAUSE_BEFORE_COMMIT"), QString::number(commit));
        batch.setProcessEnvironment(environment);
        batch.setWorkingDirectory(work.path());
        batch.start(QStringLiteral(BATCH_RUNNER), QStringList());
        if (!batch.waitForStarted())
            return false;
        batch.setReadChannel(QProcess::StandardError);
        QByteArray said;
        while (!said.contains("paused")) {
            if (!batch.waitForReadyRead(120000))
                return false;
            said += batch.readAllStandardError();
        }
        return true;
    }

private slots:
    // A second batch started while the first holds staged outputs leaves
    // them, and a file of the user's that looks like one, alone.
    void a_second_batch_keeps_the_first_ones_temporaries()
    {
        WorkFolder work;
        work.create_both();
        put_pictures(work, "resized");
        const QString users = QStringLiteral(".zelkora-00000000000000aa.tmp.jpg");
        write_bytes(work.output(users), "the user's");
        QProcess first;
        QVERIFY(start_paused(first, work, 2));
        const QStringList held = temporaries_in(work.output());
        QVERIFY(!held.isEmpty());
        // One temporary per output, and the lock; besides them only what is committed and the user's file.
        QCOMPARE(program_files_in(work.output()).size(), held.size() + 1);
        QCOMPARE(names_in(work.output()).size(), held.size() + 1 + pictures_in(work.output()).size() + 1);
        for (const QString &name : program_files_in(work.output()))
            QVERIFY2(QFileInfo(work.output(name)).isHidden(), qPrintable(name));

        {
            LogCapture log;
            ImgsPress::run_batch();
            QCOMPARE(log.error_lines(), QStringList());
        }
        for (const QString &name : held)
            QVERIFY2(QFileInfo::exists(work.output(name)), qPrintable(name));

        first.write("\n");
        QVERIFY(first.waitForFinished(120000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(log_lines(first.readAllStandardOutput()).filter(QRegularExpression("^error: ")),
                 QStringList());
        QCOMPARE(program_files_in(work.output()), QStringList());
        QCOMPARE(read_bytes(work.output(users)), QByteArray("the user's"));
        const QStringList outputs = pictures_in(work.output());
        QCOMPARE(outputs.size(), 5);
        for (const QString &name : outputs) {
            QCOMPARE(picture_size(work.output(name)).width(), 780);
            QVERIFY2(!QFileInfo(work.output(name)).isHidden(), qPrintable(name));
        }
    }
};

QTEST_GUILESS_MAIN(LiveBatchTest)
#include "tst_live_batch.moc"
