// The codec floor: the work no tool can skip for the same outputs, as a
// process of its own, timed like the tools: in one process on THREADS
// threads (default: usable cores), every .jpg and .png under FOLDER is
// read and decoded at the scale Zelkora decodes it at (libjpeg's 1/2, 1/4
// or 1/8 while a shrink by 2 remains; PNG whole, through libpng and zlib), and a ready 780-wide
// picture, the very result Zelkora makes of it, is encoded at Zelkora's
// quality and subsampling (100 for resized JPEGs, the encoder's default
// for PNG results and pictures of the width, or DEFAULT_QUALITY in their
// place). No resampling, no writing.
//
// The ready pictures are made beforehand by another run (prepare) and
// stored whole, uncompressed, under READY: the floor reads each one like
// a picture in memory, so that nothing warms its caches, heap or clocks
// before it starts, as nothing does for the tools.
//   codec_floor prepare FOLDER READY
//   codec_floor FOLDER READY [THREADS [DEFAULT_QUALITY]]
// Prints "floor_ms MS files N encoded_bytes B" (MS from the process's start).
#include "batch/codec/jpeg_reader.h"
#include "batch/codec/jpeg_writer.h"
#include "batch/codec/picture_io.h"
#include "batch/codec/picture_limits.h"
#include "batch/codec/png_reader.h"
#include "batch/usable_cores.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int width = 780;

void drain(const ImgsPress::RowStream &stream)
{
    for (int y = 0; y < stream.size.height(); ++y)
        stream.next_row();
}

QSize result_size(const QSize &source)
{
    return ImgsPress::resized_size(QString(), source, width);
}

// The result as Zelkora makes it, for the encoder.
QImage result_of(const QString &path)
{
    ImgsPress::PictureSource source(path);
    if (source.size().width() == width)
        return source.decode_full();
    return source.decode_resized(result_size(source.size()));
}

// A ready picture on disk: its width, height and format, then its bytes.
bool store_ready(const QImage &picture, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    const qint32 header[3] = {picture.width(), picture.height(), qint32(picture.format())};
    return file.open(QIODevice::WriteOnly)
        && file.write(reinterpret_cast<const char *>(header), sizeof header) > 0
        && file.write(reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes())
        == picture.sizeInBytes();
}

QImage ready_picture(const QString &path)
{
    QFile file(path);
    qint32 header[3];
    if (!file.open(QIODevice::ReadOnly)
        || file.read(reinterpret_cast<char *>(header), sizeof header) != sizeof header)
        return {};
    QImage picture(header[0], header[1], QImage::Format(header[2]));
    if (picture.isNull()
        || file.read(reinterpret_cast<char *>(picture.bits()), picture.sizeInBytes())
            != picture.sizeInBytes())
        return {};
    return picture;
}

// Reading and decoding at Zelkora's scale, then encoding the ready picture.
qint64 floor_of(const QString &path, const QString &ready_path, std::optional<int> default_quality)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray signature = file.peek(8);
    bool resized = false;
    if (ImgsPress::has_jpeg_signature(signature)) {
        ImgsPress::JpegReader reader(path, &file);
        const QSize stored = reader.stored_size();
        resized = stored.width() != width;
        if (resized)
            drain(reader.stream(ImgsPress::jpeg_scale_denominator(stored, result_size(stored))));
        else
            reader.decode();
    } else if (ImgsPress::has_png_signature(signature)) {
        // The floor is libpng and zlib's: what the program decodes faster is its own gain.
        ImgsPress::PngRowReader reader(path, &file, ImgsPress::PngDecoding::LibpngOnly);
        resized = reader.size().width() != width;
        drain(reader.stream());
    } else {
        return 0;
    }
    const QImage ready = ready_picture(ready_path);
    if (ready.isNull())
        throw std::runtime_error(qPrintable(ready_path + ": no ready picture (run codec_floor prepare)"));
    // A JPEG resized into the output folder is written at quality 100.
    const bool resized_jpeg = resized && path.endsWith(".jpg", Qt::CaseInsensitive);
    return ImgsPress::encode_jpeg(ready, resized_jpeg ? std::optional<int>(100) : default_quality).size();
}

// Runs work(index) for every index below count on the threads.
template <typename Work>
void on_threads(int threads, int count, Work work)
{
    std::atomic<int> next {0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&] {
            for (int index; (index = next++) < count;)
                work(index);
        });
    for (std::thread &worker : workers)
        worker.join();
}

QStringList pictures_in(const QString &folder)
{
    QStringList paths;
    for (QDirIterator it(folder, {"*.jpg", "*.png"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        paths << it.next();
    paths.sort();
    return paths;
}

}  // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer clock;
    clock.start();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool prepare = args.size() == 4 && args[1] == "prepare";
    if (args.size() < 3 || (args[1] == "prepare" && !prepare)) {
        std::fprintf(stderr,
                     "usage: codec_floor prepare FOLDER READY | codec_floor FOLDER READY [THREADS "
                     "[DEFAULT_QUALITY]]\n");
        return 2;
    }
    const QDir folder {QFileInfo(args[prepare ? 2 : 1]).absoluteFilePath()};
    const QString ready = args[prepare ? 3 : 2];
    const QStringList paths = pictures_in(folder.path());
    const auto ready_path = [&](int i) {
        return ready + "/" + folder.relativeFilePath(paths[i]) + ".ready";
    };
    const int threads = !prepare && args.size() > 3 ? args[3].toInt() : ImgsPress::usable_core_count();
    const std::optional<int> default_quality =
        !prepare && args.size() > 4 ? std::optional<int>(args[4].toInt()) : std::nullopt;
    std::atomic<qint64> bytes {0};
    std::atomic<bool> failed {false};
    const auto guarded = [&](auto step) {
        try {
            step();
        } catch (const std::exception &error) {
            std::fprintf(stderr, "codec_floor: %s\n", error.what());
            failed = true;
        }
    };
    if (prepare) {
        on_threads(threads, paths.size(), [&](int i) {
            guarded([&] {
                if (!store_ready(result_of(paths[i]), ready_path(i)))
                    throw std::runtime_error(qPrintable(ready_path(i) + ": not written"));
            });
        });
        return failed ? 1 : 0;
    }
    on_threads(threads, paths.size(),
               [&](int i) { guarded([&] { bytes += floor_of(paths[i], ready_path(i), default_quality); }); });
    std::fprintf(stderr, "floor_ms %lld files %d encoded_bytes %lld\n", clock.elapsed(), int(paths.size()),
                 static_cast<long long>(bytes));
    return failed ? 1 : 0;
}
