#include "batch/batch_run.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <csignal>
#elif defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace {

#if defined(Q_OS_WIN)
BOOL WINAPI swallow_console_event(DWORD)
{
    return TRUE;
}

// Sends event (a CTRL_ event, or WM_CLOSE to the console's window) to
// every process of the console that process has, this one joining it for
// the moment and passing the event over. Empty when sent, else why not.
QString send_console_event(qint64 process, int event)
{
    FreeConsole();
    if (!AttachConsole(DWORD(process)))
        return QStringLiteral("cannot join its console");
    SetConsoleCtrlHandler(swallow_console_event, TRUE);
    const HWND window = GetConsoleWindow();
    const bool sent = event == WM_CLOSE ? window != nullptr : GenerateConsoleCtrlEvent(DWORD(event), 0) != 0;
    FreeConsole();
    if (sent && event == WM_CLOSE)
        PostMessageW(window, WM_CLOSE, 0, 0);
    return sent ? QString() : QStringLiteral("the console sends no such event");
}
#endif

}  // namespace

// A real batch process paused through its seam before it moves a staged
// file into place, while it holds temporaries and its lock: a second batch
// in the same folders, or a signal that ends it.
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
    static bool start_paused(QProcess &batch, const WorkFolder &work, int commit, bool hangup_ignored = false)
    {
#if defined(Q_OS_WIN)
        // A console of its own, for the console's events.
        batch.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
            arguments->flags = (arguments->flags & ~DWORD(CREATE_NO_WINDOW)) | CREATE_NEW_CONSOLE;
        });
#endif
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELKORA_PAUSE_BEFORE_COMMIT"), QString::number(commit));
        batch.setProcessEnvironment(environment);
        batch.setWorkingDirectory(work.path());
        if (hangup_ignored)  // as nohup starts it
            batch.start(QStringLiteral("sh"), {"-c", "trap '' HUP; exec \"$0\"", BATCH_RUNNER});
        else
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

    void an_ending_signal_removes_the_temporaries_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("layout");  // resized into output_imgs, or converted beside the source
        QTest::addColumn<int>("pause_at");  // the commit the batch is paused before
        QTest::addColumn<bool>("ignored");  // ignored from the start: the batch goes on
#if defined(Q_OS_UNIX)
        QTest::newRow("SIGTERM") << int(SIGTERM) << "resized" << 2 << false;
        QTest::newRow("SIGINT") << int(SIGINT) << "resized" << 2 << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << "resized" << 2 << false;
        QTest::newRow("SIGTERM, staged beside the source") << int(SIGTERM) << "beside" << 1 << false;
        QTest::newRow("SIGHUP ignored from the start") << int(SIGHUP) << "resized" << 2 << true;
#else
        QTest::newRow("no signals here") << 0 << "resized" << 2 << false;
#endif
    }

    // The batch's temporaries and its lock go; what it committed stays.
    void an_ending_signal_removes_the_temporaries()
    {
#if !defined(Q_OS_UNIX)
        QSKIP("signals: Unix only; the console's events are tested apart");
#else
        QFETCH(int, signal);
        QFETCH(QString, layout);
        QFETCH(int, pause_at);
        QFETCH(bool, ignored);
        WorkFolder work;
        work.create_both();
        put_pictures(work, layout);
        const QStringList inputs = names_in(work.input());
        QProcess batch;
        QVERIFY(start_paused(batch, work, pause_at, ignored));
        const QString staged_in = layout == "beside" ? work.input() : work.output();
        QVERIFY(!temporaries_in(staged_in).isEmpty());
        QCOMPARE(program_files_in(work.output()).filter(".lock").size(), 1);

        QCOMPARE(::kill(pid_t(batch.processId()), signal), 0);
        if (ignored)
            batch.write("\n");
        QVERIFY(batch.waitForFinished(120000));
        QCOMPARE(batch.exitStatus(), ignored ? QProcess::NormalExit : QProcess::CrashExit);
        QCOMPARE(program_files_in(work.input()), QStringList());
        QCOMPARE(program_files_in(work.output()), QStringList());
        if (ignored) {
            QCOMPARE(pictures_in(work.output()).size(), 5);
            return;
        }
        QCOMPARE(names_in(work.input()), inputs);
        const QStringList committed = pictures_in(work.output());
        QCOMPARE(committed.size(), pause_at - 1);
        for (const QString &name : committed)
            QCOMPARE(picture_size(work.output(name)).width(), 780);
#endif
    }

    void a_console_event_removes_the_temporaries_data()
    {
        QTest::addColumn<int>("event");
#if defined(Q_OS_WIN)
        QTest::newRow("Ctrl+C") << int(CTRL_C_EVENT);
        QTest::newRow("Ctrl+Break") << int(CTRL_BREAK_EVENT);
        QTest::newRow("console closed") << int(WM_CLOSE);
#else
        QTest::newRow("no console here") << 0;
#endif
    }

    // On Windows the console's handler, on a thread of its own, removes
    // the batch's temporaries and its lock before the process ends.
    void a_console_event_removes_the_temporaries()
    {
#if !defined(Q_OS_WIN)
        QSKIP("the console's events: Windows only; signals are tested apart");
#else
        QFETCH(int, event);
        WorkFolder work;
        work.create_both();
        put_pictures(work, "resized");
        QProcess batch;
        QVERIFY(start_paused(batch, work, 2));
        QVERIFY(!temporaries_in(work.output()).isEmpty());
        const QString refused = send_console_event(batch.processId(), event);
        if (!refused.isEmpty()) {
            batch.kill();
            batch.waitForFinished();
            QSKIP(qPrintable(refused));  // Wine sends Ctrl+C only
        }
        QVERIFY(batch.waitForFinished(60000));
        SetConsoleCtrlHandler(swallow_console_event, FALSE);
        QCOMPARE(program_files_in(work.output()), QStringList());
        const QStringList committed = pictures_in(work.output());
        QCOMPARE(committed.size(), 1);
        QCOMPARE(picture_size(work.output(committed.first())).width(), 780);
#endif
    }
};

QTEST_GUILESS_MAIN(LiveBatchTest)
#include "tst_live_batch.moc"
