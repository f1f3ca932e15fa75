/*
 * Checks the bytes the log functions write, in two ways. Within the test process, a LogCapture
 * takes what Py_Log and print_error_line write, and the escaping functions are compared with
 * tables of names. Then the LOG_WRITER program runs as a child process, because a real pipe, a
 * reader that quits and descriptors closed at start can only be had from outside. Both ways build
 * the expected record from the same parts: dashes, message, dashes, CR LF, then line_end().
 */
#include "batch/batch_run.h"
#include "batch/escaped_text.h"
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
    // Qt Test runs record_bytes() once for each row added here; the column names must match those
    // given to QFETCH.
    void record_bytes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("expected");
        // The closing dashes' CR LF belongs to the record itself, and line_end() follows it. An
        // empty message thus gives "---- ----", CR LF and line_end().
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
        // The capture has to exist before the record is written.
        LogCapture capture;
        ImgsPress::Py_Log(message);
        QCOMPARE(capture.bytes(), expected);
    }

    // Counted in UTF-16 units: 33 before the Chinese text (2 + 20 + 2 + 9), 6 in it and 33 after.
    // In UTF-8 the banner is longer, as those six take three bytes each.
    void banner_has_72_characters() { QCOMPARE(ImgsPress::completion_banner().size(), 72); }

    // A name in it cannot break the line.
    void error_line_is_one_unframed_line()
    {
        LogCapture capture;
        ImgsPress::print_error_line(QStringLiteral("cannot read x\r\ny\x1b[2J: gone"));
        QCOMPARE(capture.bytes(), "cannot read x\\r\\ny\\x1b[2J: gone" + line_end());
    }

    // clang-format off
    void names_are_shown_escaped_data()
    {
        QTest::addColumn<QByteArray>("name");  // as the system lists it
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("photo 1.jpg") << "photo 1.jpg";
        QTest::newRow("Chinese and a four-byte character") << QByteArray("照片\xf0\x9f\x93\xb7.png") << "照片📷.png";
        QTest::newRow("a forged record") << QByteArray("x\n---- Unexpected error: fake ----\ny.jpg")
                                         << "x\\n---- Unexpected error: fake ----\\ny.jpg";
        // The length is given because a plain literal would end at its NUL.
        QTest::newRow("CR, tab, NUL") << QByteArray("a\r\tb\0c", 6) << "a\\r\\tb\\x00c";
        QTest::newRow("terminal escape, DEL") << QByteArray("\x1b[2J\x7f") << "\\x1b[2J\\x7f";
        QTest::newRow("C1 controls") << QByteArray("\xc2\x85\xc2\x9f") << "\\u0085\\u009f";
        // The literal is split because "\xa0b" would be read as one hex escape.
        QTest::newRow("no-break space kept") << QByteArray("a\xc2\xa0" "b") << QString("a") + QChar(0xA0) + "b";
        QTest::newRow("GBK bytes") << QByteArray("\xb2\xe2\xca\xd4.jpg") << "\\xb2\\xe2\\xca\\xd4.jpg";
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << "\\xc0\\xaf";
        // Decodes by the bit pattern to U+D800, which UTF-8 does not allow, so each byte is shown
        // by itself.
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << "\\xed\\xa0\\x80";
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << "\\xf4\\x90\\x80\\x80";
        // The x between the two broken sequences must survive: a bad sequence may not swallow the
        // valid byte after it.
        QTest::newRow("character cut short") << QByteArray("\xe6\xb5x\xe6") << "\\xe6\\xb5x\\xe6";
    }
    // clang-format on

    void names_are_shown_escaped()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QCOMPARE(ImgsPress::escaped_bytes(name), shown);
        // A name that decodes shows the same from its text.
        const QString text = QString::fromUtf8(name);
        // Malformed bytes decode to U+FFFD and do not convert back to the same bytes, so such rows
        // check escaped_bytes() only.
        if (text.toUtf8() == name)
            QCOMPARE(ImgsPress::escaped(text), shown);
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
        // Text-mode output on Windows would turn the CR LF inside a record into CR CR LF.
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
                // With this flag Windows takes the handles from the structure, so the null one
                // reaches the child.
                arguments->startupInfo->dwFlags |= STARTF_USESTDHANDLES;
                arguments->startupInfo->hStdOutput = nullptr;
            });
        process.start(QStringLiteral(LOG_WRITER),
                      {reader_quits ? QStringLiteral("100000") : QStringLiteral("100")});
        if (reader_quits) {
            // Waiting for the first output makes sure the pipe closes while the writer is at work,
            // not before it starts.
            QVERIFY(process.waitForReadyRead(60000));
            process.closeReadChannel(QProcess::StandardOutput);
        }
#else
        // A pipeline's status is that of its last command, here head, so PIPESTATUS[0], a bash
        // feature, passes on the writer's. A writer ended by SIGPIPE would give 141 (128 + 13).
        const QString command = reader_quits
            ? QStringLiteral("\"$0\" 100000 | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}")
            : QStringLiteral("\"$0\" 100 >&-");
        // The argument after the command string becomes $0, which keeps the program's path out of
        // the shell's parsing.
        process.start(QStringLiteral("bash"), {QStringLiteral("-c"), command, QStringLiteral(LOG_WRITER)});
#endif
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    void closed_standard_descriptors_are_not_taken_data()
    {
        QTest::addColumn<QString>("closing");  // the shell's redirections
#if defined(Q_OS_WIN)
        QTest::newRow("no standard handles") << QString();
#else
        QTest::newRow("standard output") << ">&-";
        QTest::newRow("standard error") << "2>&-";
        QTest::newRow("all three") << "<&- >&- 2>&-";
#endif
    }

    // Started with standard descriptors closed, the program opens them on
    // the null device first: a file opened next (on Linux, Qt's X
    // connection) never gets one of them, so no record lands in it.
    void closed_standard_descriptors_are_not_taken()
    {
        QFETCH(QString, closing);
        const QTemporaryDir dir;
        const QString opened = dir.path() + "/opened";
        QProcess process;
#if defined(Q_OS_WIN)
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
            arguments->startupInfo->dwFlags |= STARTF_USESTDHANDLES;
            arguments->startupInfo->hStdInput = nullptr;
            arguments->startupInfo->hStdOutput = nullptr;
            arguments->startupInfo->hStdError = nullptr;
        });
        process.start(QStringLiteral(LOG_WRITER), {QStringLiteral("3"), opened});
#else
        // The redirections are joined to the command unquoted so that bash acts on them, while the
        // file's path goes in as $1.
        process.start(
            QStringLiteral("bash"),
            {QStringLiteral("-c"), "\"$0\" 3 \"$1\" " + closing, QStringLiteral(LOG_WRITER), opened});
#endif
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QByteArray written = read_bytes(opened);
        // The number after the ten characters of "opened as " must be above 2, as 0 to 2 are the
        // standard descriptors. A record written into the file would fail this too: ahead of the
        // text it breaks startsWith(), after the number it makes toInt() return 0.
        QVERIFY2(written.startsWith("opened as ") && written.mid(10).trimmed().toInt() > 2,
                 written.constData());
    }
};

// No GUI is needed: QProcess works with the QCoreApplication this macro creates. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(LogRecordTest)
#include "tst_log_record.moc"
