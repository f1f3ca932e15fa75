// What Explorer and the loader read from zelkora.exe itself: the icon
// group (14), the version information and the application manifest (24).
#include <QtTest>
#include <qt_windows.h>
#include <shellapi.h>

namespace {

const std::wstring program = QDir::toNativeSeparators(QStringLiteral(ZELKORA_PROGRAM)).toStdWString();

// The program's resource of the given type and id, as bytes.
QByteArray resource(LPCWSTR type, int id)
{
    // Mapped as data, the program's code is not run and its imports are not loaded; only its
    // resources can be read.
    const HMODULE module =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr)
        return QByteArray();
    QByteArray bytes;
    if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type)) {
        const HGLOBAL loaded = LoadResource(module, found);
        // The bytes are copied here because LockResource points into the mapped module, which
        // FreeLibrary takes away. A resource that is not found leaves the array empty, and the
        // callers' checks then fail.
        bytes =
            QByteArray(static_cast<const char *>(LockResource(loaded)), int(SizeofResource(module, found)));
    }
    FreeLibrary(module);
    return bytes;
}

QString version_value(const QByteArray &info, const QString &name)
{
    void *value = nullptr;
    UINT length = 0;
    // The block's name is a language and a code page in hexadecimal: 0409 is US English and 04B0
    // is 1200, Unicode. Strings stored under another pair are not found and come back empty.
    const std::wstring key = (QStringLiteral("\\StringFileInfo\\040904B0\\") + name).toStdWString();
    if (!VerQueryValueW(info.constData(), key.c_str(), &value, &length) || length == 0)
        return QString();
    return QString::fromWCharArray(static_cast<const wchar_t *>(value)).trimmed();
}

// The notice the Debian package states, which the program carries too.
QString copyright_notice()
{
    QFile file(QStringLiteral(ZELKORA_SOURCE_DIR "/packaging/linux/copyright"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1String("Copyright ")))
            return line;
    }
    return QString();
}

}  // namespace

class ProgramResourcesTest : public QObject {
    Q_OBJECT

private slots:
    void icon_group_has_every_size_and_explorer_extracts_it()
    {
        const QByteArray group = resource(MAKEINTRESOURCEW(14), 1);
        QVERIFY(group.size() >= 6);
        // The group starts with three 16-bit words, the type and the count being the second and
        // third. Entries of 14 bytes follow, so five icons make 6 + 14 * 5 = 76 bytes.
        const auto *header = reinterpret_cast<const quint16 *>(group.constData());
        QCOMPARE(int(header[1]), 1);  // icons
        const int count = header[2];
        QCOMPARE(group.size(), 6 + 14 * count);
        QList<int> sides;
        for (int i = 0; i < count; ++i)
            sides << quint8(group[6 + 14 * i]);
        QCOMPARE(sides, QList<int>({16, 24, 32, 48, 96}));

        HICON large = nullptr, small = nullptr;
        // Index -1 extracts nothing and returns how many icons the file has; a group counts as
        // one, whatever sizes it holds.
        QCOMPARE(ExtractIconExW(program.c_str(), -1, nullptr, nullptr, 0), UINT(1));
        QVERIFY(ExtractIconExW(program.c_str(), 0, &large, &small, 1) >= 1);
        QVERIFY(large != nullptr);
        QVERIFY(small != nullptr);
        DestroyIcon(large);
        DestroyIcon(small);
    }

    void version_information_names_the_product()
    {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
        QVERIFY(size > 0);
        QByteArray info(int(size), '\0');
        QVERIFY(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
        QCOMPARE(version_value(info, "ProductName"), QString("Zelkora"));
        QCOMPARE(version_value(info, "ProductVersion"), QString("1.7"));
        QCOMPARE(version_value(info, "FileVersion"), QString("1.7"));
        QCOMPARE(version_value(info, "OriginalFilename"), QString("zelkora.exe"));
        // A missing version string also reads as empty, so without this check a missing notice and
        // a missing LegalCopyright would agree.
        QVERIFY(!copyright_notice().isEmpty());
        QCOMPARE(version_value(info, "LegalCopyright"), copyright_notice());
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT length = 0;
        QVERIFY(VerQueryValueW(info.constData(), L"\\", reinterpret_cast<void **>(&fixed), &length));
        // The high word is the major version and the low word the minor one, so 1.7 is 65536 + 7 =
        // 65543.
        QCOMPARE(fixed->dwProductVersionMS, DWORD((1 << 16) | 7));
        QCOMPARE(fixed->dwFileType, DWORD(VFT_APP));
    }

    void manifest_declares_dpi_long_paths_systems_and_controls_data()
    {
        QTest::addColumn<QString>("text");
        // Matching from the value to the closing tag leaves out the opening tag, whose attributes
        // may vary.
        QTest::newRow("per-monitor DPI") << ">true/pm</dpiAware>";
        QTest::newRow("long paths") << ">true</longPathAware>";
        QTest::newRow("Windows 7") << "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}";
        QTest::newRow("Windows 8") << "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}";
        QTest::newRow("Windows 8.1") << "{1f676c76-80e1-4239-95bb-83d0f6d0da78}";
        QTest::newRow("Windows 10 and 11") << "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}";
        QTest::newRow("common controls 6")
            << "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"";
    }

    void manifest_declares_dpi_long_paths_systems_and_controls()
    {
        QFETCH(QString, text);
        // Line breaks and indentation shrink to single spaces, so attributes set on separate lines
        // still match a row that has one space between them.
        const QString manifest = QString::fromUtf8(resource(MAKEINTRESOURCEW(24), 1)).simplified();
        QVERIFY2(manifest.contains(text), qPrintable(manifest.left(200)));
    }
};

QTEST_GUILESS_MAIN(ProgramResourcesTest)
#include "tst_program_resources.moc"
