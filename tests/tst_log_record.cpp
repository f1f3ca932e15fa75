#include "batch/batch_run.h"
#include "batch/py_log.h"
#include "test_support.h"

#include <QProcess>
#include <QtTest>

class LogRecordTest : public QObject {
    Q_OBJECT

private slots:
    void record_bytes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QString() << QByteArray("---- ----\r\n\n");
        QTest::newRow("plain") << QStringLiteral("a b") << QByteArray("---- a b----\r\n\n");
        QTest::newRow("chinese, full-width colon")
            << QStringLiteral("输出目录：/x") << QStringLiteral("---- 输出目录：/x----\r\n\n").toUtf8();
        QTest::newRow("banner, framed once") << ImgsPress::completion_banner()
                                             << QByteArray("---- \r\n          **********\r\n*********")
                + QStringLiteral("图片处理完毕").toUtf8()
                + QByteArray("*********\r\n          **********\r\n----\r\n\n");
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
        QCOMPARE(capture.bytes(), QByteArray("cannot read x\n"));
    }

    void records_keep_their_order_through_a_pipe()
    {
        QProcess writer;
        writer.start(QStringLiteral(LOG_WRITER), {QStringLiteral("3")});
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitCode(), 0);
        QCOMPARE(
            writer.readAllStandardOutput(),
            QStringLiteral("---- 记录 0----\r\n\n---- 记录 1----\r\n\n---- 记录 2----\r\n\na plain line\n")
                .toUtf8());
    }

#if defined(Q_OS_UNIX)
    void closed_or_broken_output_does_not_stop_the_writer_data()
    {
        QTest::addColumn<QString>("shell_command");
        QTest::newRow("closed") << QStringLiteral("\"$0\" 100 >&-");
        QTest::newRow("reader quits")
            << QStringLiteral("\"$0\" 100000 | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}");
    }

    void closed_or_broken_output_does_not_stop_the_writer()
    {
        QFETCH(QString, shell_command);
        QProcess shell;
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"), shell_command, QStringLiteral(LOG_WRITER)});
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell.exitCode(), 0);
    }
#endif
};

QTEST_GUILESS_MAIN(LogRecordTest)
#include "tst_log_record.moc"
