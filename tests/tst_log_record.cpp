#include "batch/batch_run.h"
#include "batch/py_log.h"
#include "test_support.h"

#include <QProcess>
#include <QtTest>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace {

// The completion banner's bytes: its inner breaks are CR LF on every platform.
QByteArray banner_bytes()
{
    return "\r\n          **********\r\n*********" + QStringLiteral("图片处理完毕").toUtf8()
        + "*********\r\n          **********\r\n";
}

}  // namespace

class LogRecordTest : public QObject {
    Q_OBJECT

private slots:
    void record_bytes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray end = "----\r\n" + line_end();
        QTest::newRow("empty") << QString() << "---- " + end;
        QTest::newRow("plain") << QStringLiteral("a b") << "---- a b" + end;
        QTest::newRow("chinese, full-width colon")
            << QStringLiteral("输出目录：/x") << QStringLiteral("---- 输出目录：/x").toUtf8() + end;
        QTest::newRow("banner, framed once")
            << ImgsPress::completion_banner() << "---- " + banner_bytes() + end;
    }

    void record_bytes()
    {
        QFETCH(QString, message);
        QFETCH(QByteArray, expected);
        LogCapture capture;
        ImgsPress::Py_Log(message);
        QCOMPARE(capture.bytes(), expected);
    }

    void banner_has_72_characters() { QCOMPARE(ImgsPress::completion_banner().size(), 72); }

    void error_line_is_unframed()
    {
        LogCapture capture;
        ImgsPress::print_error_line(QStringLiteral("cannot read x"));
        QCOMPARE(capture.bytes(), "cannot read x" + line_end());
    }

    // Through a real standard output, where Windows would translate line ends.
    void records_keep_their_order_through_a_pipe()
    {
        QProcess writer;
        writer.start(QStringLiteral(LOG_WRITER), {QStringLiteral("3")});
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitCode(), 0);
        const QByteArray end = "----\r\n" + line_end();
        const QByteArray output = writer.readAllStandardOutput();
        QCOMPARE(output,
                 QStringLiteral("---- 记录 0").toUtf8() + end + QStringLiteral("---- 记录 1").toUtf8() + end
                     + QStringLiteral("---- 记录 2").toUtf8() + end + "---- " + banner_bytes() + end
                     + "a plain line" + line_end());
        QVERIFY(!output.contains("\r\r"));
    }

    void closed_or_broken_output_does_not_stop_the_writer_data()
    {
        QTest::addColumn<bool>("reader_quits");
        QTest::newRow("closed") << false;
        QTest::newRow("reader quits") << true;
    }

    void closed_or_broken_output_does_not_stop_the_writer()
    {
        QFETCH(bool, reader_quits);
        QProcess process;
#if defined(Q_OS_WIN)
        // Windows: no standard output handle at all, or a pipe whose reader closes it.
        if (!reader_quits)
            process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
                arguments->startupInfo->dwFlags |= STARTF_USESTDHANDLES;
                arguments->startupInfo->hStdOutput = nullptr;
            });
        process.start(QStringLiteral(LOG_WRITER),
                      {reader_quits ? QStringLiteral("100000") : QStringLiteral("100")});
        if (reader_quits) {
            QVERIFY(process.waitForReadyRead(60000));
            process.closeReadChannel(QProcess::StandardOutput);
        }
#else
        const QString command = reader_quits
            ? QStringLiteral("\"$0\" 100000 | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}")
            : QStringLiteral("\"$0\" 100 >&-");
        process.start(QStringLiteral("bash"), {QStringLiteral("-c"), command, QStringLiteral(LOG_WRITER)});
#endif
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(LogRecordTest)
#include "tst_log_record.moc"
