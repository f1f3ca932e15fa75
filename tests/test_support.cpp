/*
 * Gives the tests a captured log, a working folder of their own, links, pictures and raw files to
 * feed the batch, and ways to read back what it left. LogCapture and WorkFolder redirect state
 * outside themselves, the log stream and the folders in Settings, and so have to outlive the run
 * they observe. Captured bytes pass through log_lines(), which turns the framed output into the
 * strings tests compare. Platform differences are settled here, with separate branches for Unix,
 * Windows and Wine.
 */
#include "test_support.h"

#include "batch/fs_ops.h"
#include "batch/process_setup.h"
#include "batch/py_log.h"
#include "shell/settings.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#if defined(Q_OS_WIN)
#include <fcntl.h>
#include <io.h>
#include <qt_windows.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(Q_OS_WIN)
#include "batch/win32_path.h"

#include <windows.h>
#endif

// Every test program is set up as the program is, before its main runs.
static const bool process_set_up = (ImgsPress::set_up_process(), true);

QByteArray line_end()
{
#if defined(Q_OS_WIN)
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

namespace {

#if defined(Q_OS_WIN)
// The C runtime's tmpfile() picks a free name, then opens it in a second
// step: test programs running side by side can pick the same name, and one
// of them gets no file. A random name, created exclusively, cannot clash.
std::FILE *temporary_stream()
{
    const QString path =
        QDir::temp().filePath(QStringLiteral("log-capture-%1.tmp")
                                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
    // _O_TEMPORARY deletes the file when its descriptor is closed, so the fclose() in ~LogCapture
    // also cleans up. _O_BINARY keeps line ends as written, which log_lines() and the byte counts
    // in bytes() depend on.
    const int descriptor =
        _wopen(reinterpret_cast<const wchar_t *>(native(path).utf16()),
               _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    return descriptor >= 0 ? _fdopen(descriptor, "w+b") : nullptr;
}
#else
std::FILE *temporary_stream()
{
    return std::tmpfile();
}
#endif

}  // namespace

LogCapture::LogCapture() : stream_(temporary_stream())
{
    // Stops the whole test program, since each later use of the stream needs a real file.
    if (stream_ == nullptr)
        qFatal("LogCapture: no temporary file for the records");
    ImgsPress::set_log_stream(stream_);
}

LogCapture::~LogCapture()
{
    // The log is turned away from the stream before it is closed; the other way round, a record
    // could go to a closed FILE.
    ImgsPress::set_log_stream(nullptr);
    std::fclose(stream_);
}

// Reads the capture back through the very stream that is being written. The position on entry is
// the end of the data and so gives its length. The closing fseek() puts it back there, so later
// records are appended, and it is also the positioning call C requires between reading a stream
// and writing to it again.
QByteArray LogCapture::bytes() const
{
    std::fflush(stream_);
    const long end = std::ftell(stream_);
    QByteArray data(static_cast<int>(end), '\0');
    std::rewind(stream_);
    const size_t got = std::fread(data.data(), 1, static_cast<size_t>(end), stream_);
    std::fseek(stream_, 0, SEEK_END);
    data.resize(static_cast<int>(got));
    return data;
}

QStringList LogCapture::lines() const
{
    return log_lines(bytes());
}

// Splits the output by scanning from the front: at each position there is either a framed record
// or a plain line. On Unix "---- done----\r\n\n" becomes "done", while "bad\n" becomes "error:
// bad".
QStringList log_lines(const QByteArray &data)
{
    static const QByteArray open("---- ");
    // The frame's own CR LF is fixed on each platform; the line end after it is the platform's.
    static const QByteArray close = "----\r\n" + line_end();
    QStringList result;
    int at = 0;
    while (at < data.size()) {
        if (data.mid(at, open.size()) == open) {
            // The search is for the closing mark and not for a line end, so a message may itself
            // span several lines.
            const int end = data.indexOf(close, at + open.size());
            // Without a closing mark there is no telling where the next record starts, so the rest
            // is kept as one marked entry and the scan ends.
            if (end < 0) {
                result << QStringLiteral("unterminated: ") + QString::fromUtf8(data.mid(at));
                break;
            }
            result << QString::fromUtf8(data.mid(at + open.size(), end - at - open.size()));
            at = end + close.size();
        } else {
            int end = data.indexOf(line_end(), at);
            // A last line without a line end is still reported; at then moves past the end of the
            // data, which ends the loop.
            if (end < 0)
                end = data.size();
            result << QStringLiteral("error: ") + QString::fromUtf8(data.mid(at, end - at));
            at = end + line_end().size();
        }
    }
    return result;
}

QStringList LogCapture::error_lines() const
{
    QStringList errors;
    for (const QString &line : lines()) {
        if (line.startsWith(QLatin1String("error: ")))
            errors << line;
    }
    return errors;
}

// The thread is always joined before returning, so the references it captures stay valid. Work
// must not throw, as an exception leaving a std::thread ends the program, and it must be able to
// finish once its FIFOs are released, or this call does not return.
bool finishes_unblocked(const std::function<void()> &work, const QStringList &fifos, int deadline_seconds)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        work();
        done.set_value();
    });
    // The verdict is taken before any FIFO is touched, so work that finishes only with help still
    // counts as late.
    const bool in_time =
        finished.wait_for(std::chrono::seconds(deadline_seconds)) == std::future_status::ready;
    // Repeated every 100 ms, because work freed from one FIFO may go on to block on another, or on
    // the same one again.
    while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
#if defined(Q_OS_UNIX)
        for (const QString &fifo : fifos) {
            // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody is reading, so
            // this loop cannot block itself. When a reader is waiting, the open lets it through
            // and the close gives it end of file.
            const int descriptor = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (descriptor >= 0)
                ::close(descriptor);
        }
#else
        Q_UNUSED(fifos);
#endif
    }
    worker.join();
    return in_time;
}

#if defined(Q_OS_WIN)
namespace {

// The Unix path of a Windows path under Wine; "" elsewhere.
QByteArray unix_path_under_wine(const QString &path)
{
    using UnixFileName = char *(CDECL *)(LPCWSTR);
    // Wine's kernel32 exports this function and that of Windows does not, so looking it up also
    // tells the two apart.
    const auto unix_file_name = reinterpret_cast<UnixFileName>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_file_name == nullptr)
        return QByteArray();
    char *name =
        unix_file_name(reinterpret_cast<LPCWSTR>(native(QFileInfo(path).absoluteFilePath()).utf16()));
    if (name == nullptr)
        return QByteArray();
    const QByteArray result(name);
    // Wine allocates the name on the process heap and leaves it to the caller to free; result
    // already holds a copy.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

}  // namespace
#endif

#if defined(Q_OS_WIN)
namespace {

// Runs a Unix program under Wine, which starts it but cannot wait for it:
// done is waited for instead, at most 10 s.
bool run_unix_program(const QString &program, const QStringList &arguments, const std::function<bool()> &done)
{
    // Wine maps drive Z: to the Unix root by default, so "/bin/ln" is started as "Z:\bin\ln".
    if (!QProcess::startDetached(QStringLiteral("Z:") + native(program), arguments))
        return false;
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QThread::msleep(5);
    // Asked once more, so that a result arriving just as the deadline passes still counts.
    return done();
}

}  // namespace
#endif

bool make_link(const QString &target, const QString &link)
{
#if defined(Q_OS_WIN)
    const QByteArray unix_target = unix_path_under_wine(target);
    if (!unix_target.isEmpty())
        return run_unix_program(QStringLiteral("/bin/ln"),
                                {QStringLiteral("-s"), QString::fromLocal8Bit(unix_target),
                                 QString::fromLocal8Bit(unix_path_under_wine(link))},
                                [&] { return QFileInfo::exists(link); });
    // A junction can point to a folder but not to a file.
    if (!QFileInfo(target).isDir())
        return false;
    // mklink is built into cmd and is no program of its own. Its exit code is not looked at; the
    // check after it decides.
    QProcess::execute(
        QStringLiteral("cmd"),
        {QStringLiteral("/c"), QStringLiteral("mklink"), QStringLiteral("/J"), native(link), native(target)});
    return QFileInfo(link).isDir();
#else
    return QFile::link(target, link);
#endif
}

void remove_link(const QString &link)
{
#if defined(Q_OS_WIN)
    // Under Wine, rm takes away the link itself. Elsewhere QFile::remove() is tried first and
    // rmdir() second, which removes a junction without touching the folder it points to.
    const QByteArray unix_link = unix_path_under_wine(link);
    if (!unix_link.isEmpty())
        run_unix_program(QStringLiteral("/bin/rm"), {QString::fromLocal8Bit(unix_link)},
                         [&] { return !QFileInfo::exists(link); });
    else if (!QFile::remove(link))
        QDir().rmdir(link);
#else
    QFile::remove(link);
#endif
}

bool make_hard_link(const QString &existing, const QString &link)
{
#if defined(Q_OS_WIN)
    // CreateHardLinkW takes the new name first, the reverse of link() on Unix.
    return CreateHardLinkW(reinterpret_cast<LPCWSTR>(native(link).utf16()),
                           reinterpret_cast<LPCWSTR>(native(existing).utf16()), nullptr);
#else
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(link).constData()) == 0;
#endif
}

WorkFolder::WorkFolder()
{
    // dir_ is a member and so already exists here. input() and output() take their paths from
    // Settings and not from dir_, so they name whatever folders Settings holds when they are
    // called.
    Settings::use_working_folder(dir_.path());
}

WorkFolder::~WorkFolder()
{
    // Runs before dir_ is destroyed, as a destructor's body comes before its members' destructors,
    // so QTemporaryDir then finds little or nothing left.
    ImgsPress::remove_tree(dir_.path(), [](const QString &, const QString &) {});
}

QString WorkFolder::input(const QString &relative) const
{
    return relative.isEmpty() ? Settings::inputdir : native(Settings::inputdir + '/' + relative);
}

QString WorkFolder::output(const QString &relative) const
{
    return relative.isEmpty() ? Settings::outputdir : native(Settings::outputdir + '/' + relative);
}

void WorkFolder::create_both() const
{
    QDir().mkpath(Settings::inputdir);
    QDir().mkpath(Settings::outputdir);
}

QVector<QByteArray> made_in_parallel(const QVector<std::function<QByteArray()>> &makers)
{
    // Sized before the threads start: each one then writes to different elements of a vector that
    // neither grows nor is shared, so no lock is needed.
    QVector<QByteArray> made(makers.size());
    std::atomic<int> next {0};
    const auto work = [&] {
        // The atomic counter hands out each index once, so a slow maker holds up its own thread
        // while the others take the rest. Makers must not throw on these threads.
        for (int i = next++; i < makers.size(); i = next++)
            made[i] = makers[i]();
    };
    // One thread fewer than there are cores, as the calling thread works too: 8 cores give 7
    // threads. hardware_concurrency() may return 0, which counts as 1 and leaves all the work to
    // the caller.
    std::vector<std::thread> threads(std::max(1u, std::thread::hardware_concurrency()) - 1);
    for (std::thread &thread : threads)
        thread = std::thread(work);
    work();
    for (std::thread &thread : threads)
        thread.join();
    return made;
}

QImage textured_picture(int width, int height, QImage::Format format, unsigned seed)
{
    // Painted in one fixed format and converted at the end, so a seed gives the same grain
    // whatever format is asked for.
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // From -20 to 19, and the same for all three channels, so the grain changes brightness
            // more than hue.
            const int grain = static_cast<int>(random.bounded(40)) - 20;
            // qMax keeps a picture one pixel wide from dividing by zero; the height is guarded
            // likewise.
            const int r = qBound(0, 255 * x / qMax(1, width - 1) + grain, 255);
            const int g = qBound(0, 255 * y / qMax(1, height - 1) + grain, 255);
            // A chequerboard of cells 7 wide and 5 high, 128 or 188 before the grain: x = 8, y = 0
            // gives 188.
            const int b = qBound(0, 128 + ((x / 7 + y / 5) % 2) * 60 + grain, 255);
            row[x] = qRgb(r, g, b);
        }
    }
    return image.convertToFormat(format);
}

void write_picture(const QImage &image, const QString &path, const char *format, int quality)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // An empty format lets the writer go by the file's suffix. A given one wins over the suffix,
    // which is how a JPEG named "x.png" is made.
    QImageWriter writer(path, format != nullptr ? QByteArray(format) : QByteArray());
    writer.setQuality(quality);
    // On failure QVERIFY2 marks the test as failed but returns from this helper only; the calling
    // test goes on.
    QVERIFY2(writer.write(image), qPrintable(path + ": " + writer.errorString()));
}

QByteArray encode_picture(const QImage &image, const char *format, int quality)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return data;
}

#if defined(Q_OS_WIN)

// Through the extended-length form, as the program does, so that names
// which Win32 would clean up ("trail.png ", "sub.", "con.png") are made and
// read as they are.
void write_bytes(const QString &path, const QByteArray &bytes)
{
    const std::wstring native = ImgsPress::win32_path(path);
    // Every folder on the way, after the drive's root ("\\?\C:\").
    for (size_t separator = native.find(L'\\', 7); separator != std::wstring::npos;
         separator = native.find(L'\\', separator + 1))
        CreateDirectoryW(native.substr(0, separator).c_str(), nullptr);
    // The results of CreateDirectoryW are passed over, since it also fails for folders that exist;
    // a folder truly missing shows up here.
    const HANDLE file =
        CreateFileW(native.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY2(file != INVALID_HANDLE_VALUE, qPrintable(path));
    DWORD written = 0;
    const bool wrote = WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    QVERIFY(wrote);
    QCOMPARE(int(written), bytes.size());
}

QByteArray read_bytes(const QString &path)
{
    // Sharing read, write and delete lets the file be read while another handle to it is still
    // open for these.
    const HANDLE file = CreateFileW(ImgsPress::win32_path(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return QByteArray();
    QByteArray bytes;
    char buffer[65536];
    DWORD read = 0;
    // At the end of a file ReadFile succeeds with 0 bytes, so both conditions are needed to stop.
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, int(read));
    CloseHandle(file);
    return bytes;
}

#else

void write_bytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened and an empty one both give an empty array; tests that care must
// check existence as well.
QByteArray read_bytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

#endif

QSize picture_size(const QString &path)
{
    QImageReader reader(path);
    // Tests store pictures under wrong suffixes on purpose, so the suffix must not choose the
    // decoder.
    reader.setDecideFormatFromContent(true);
    return reader.size();
}

QByteArray picture_format(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() ? reader.format() : QByteArray();
}

QStringList names_in(const QString &folder)
{
    // Hidden brings in names that begin with a dot, such as the batch's temporaries. On Unix,
    // System adds broken links and FIFOs.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString corpus_folder()
{
    // The macro must expand to a string literal, as it is joined to the next one by the compiler.
    const QString folder = QStringLiteral(ZELKORA_SOURCE_DIR "/../shared/corpus");
    return QDir(folder).exists() ? QDir(folder).canonicalPath() : QString();
}

QByteArray tiny_gif()
{
    // The length is given because the data holds zero bytes, at the first of which a plain C
    // string would end.
    return QByteArray(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
        "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        43);
}
