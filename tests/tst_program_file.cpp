#include "test_support.h"

#include <QFile>
#include <QtEndian>
#include <QtTest>

namespace {

// The subsystem field of a Windows program's PE header, or -1.
int pe_subsystem(const QByteArray &image)
{
    if (image.size() < 0x40 || !image.startsWith("MZ"))
        return -1;
    const qint64 pe = qFromLittleEndian<quint32>(image.constData() + 0x3c);
    const qint64 field = pe + 4 + 20 + 68;  // signature, file header, then into the optional header
    if (field + 2 > image.size() || image.mid(static_cast<int>(pe), 4) != QByteArray("PE\0\0", 4))
        return -1;
    return qFromLittleEndian<quint16>(image.constData() + field);
}

}  // namespace

class ProgramFileTest : public QObject {
    Q_OBJECT

private slots:
    // A double click must open a console that shows the records.
    void windows_program_is_a_console_program()
    {
#if !defined(Q_OS_WIN)
        QSKIP("only a Windows program has a subsystem");
#endif
        constexpr int console_subsystem = 3;  // IMAGE_SUBSYSTEM_WINDOWS_CUI; 2 is the GUI one
        QFile program(QStringLiteral(ZELKORA_PROGRAM));
        QVERIFY(program.open(QIODevice::ReadOnly));
        QCOMPARE(pe_subsystem(program.read(4096)), console_subsystem);
    }
};

QTEST_GUILESS_MAIN(ProgramFileTest)
#include "tst_program_file.moc"
