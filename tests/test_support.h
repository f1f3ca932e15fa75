#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <cstdio>
#include <functional>

// Defined in a build with AddressSanitizer, whose allocator and shadow memory add to
// every figure of time and memory.
#if defined(__SANITIZE_ADDRESS__)
#define ZELKORA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKORA_SANITIZED 1
#endif
#endif

// The line end of standard output: CR LF on Windows, LF elsewhere.
QByteArray line_end();

// The batch's standard output as lines: framed records as their messages,
// plain error lines prefixed "error: ".
QStringList log_lines(const QByteArray &output);

// Collects what the batch writes to standard output while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QByteArray bytes() const;
    // Framed records as their messages; plain error lines prefixed "error: ".
    QStringList lines() const;
    QStringList error_lines() const;

private:
    std::FILE *stream_;
};

// Runs work on a thread of its own. Should it still run after the
// deadline, each FIFO named is opened for writing until it ends, which
// lets a reader blocked on one go on. False when it had to be let go.
bool finishes_unblocked(const std::function<void()> &work, const QStringList &fifos,
                        int deadline_seconds = 60);

// A symbolic link at link to target, a file or folder. Under Wine, which
// makes none itself, it is made on the Unix side; on Windows a folder gets
// a junction. False where no link can be made.
bool make_link(const QString &target, const QString &link);
// Removes a link made so (Qt cannot remove those that Wine sees as folders).
void remove_link(const QString &link);
// A second name for the file existing.
bool make_hard_link(const QString &existing, const QString &link);

// A fresh working folder for one test, made the program's working folder.
class WorkFolder {
public:
    WorkFolder();
    // Removes what Win32 cannot name either ("con.png", "sub."), which
    // QTemporaryDir leaves behind on Windows.
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    QString path() const { return dir_.path(); }
    QString input(const QString &relative = QString()) const;
    QString output(const QString &relative = QString()) const;
    // Creates "imgs" and "output_imgs".
    void create_both() const;

private:
    QTemporaryDir dir_;
};

// A textured test picture: smooth gradients with a fixed pseudo-random grain.
QImage textured_picture(int width, int height, QImage::Format format = QImage::Format_RGB888,
                        unsigned seed = 1);

// Writes a picture in the format its name's extension says, or in format.
void write_picture(const QImage &image, const QString &path, const char *format = nullptr, int quality = 90);
// The picture encoded in memory in the given format.
QByteArray encode_picture(const QImage &image, const char *format, int quality = 90);
void write_bytes(const QString &path, const QByteArray &bytes);
QByteArray read_bytes(const QString &path);

// What each maker makes, in order, made on every core at once: fixtures too
// large to make one after the other. The makers run on other threads.
QVector<QByteArray> made_in_parallel(const QVector<std::function<QByteArray()>> &makers);

// The size of the picture stored at path, read by content; invalid if unreadable.
QSize picture_size(const QString &path);
// The picture's format by its content: "png", "jpeg", or "" when none.
QByteArray picture_format(const QString &path);

// A valid 1 x 1 GIF (Qt writes no GIF).
QByteArray tiny_gif();

// Names in a folder, sorted.
QStringList names_in(const QString &folder);

// Joined with the platform's separator, as the program writes paths.
QString native(const QString &path);

// The shared corpus folder, or "" when it is not beside the project.
QString corpus_folder();
