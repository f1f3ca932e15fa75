// The codec floor: the work no tool can skip for the same outputs. Every
// .jpg and .png under FOLDER is decoded at the scale Zelkora decodes it at
// (libjpeg's 1/2, 1/4 or 1/8 while a shrink by 2 remains; PNG whole) and
// the 780-wide result is encoded at its quality (100 for resized JPEGs, the
// encoder's default for PNG results and pictures of the width, or
// DEFAULT_QUALITY in their place). The results are made beforehand, untimed
// and held in memory, so that the encoder sees the very pictures Zelkora
// encodes. THREADS workers in one process (default: usable cores).
//   codec_floor FOLDER [THREADS [DEFAULT_QUALITY]]
#include "batch/codec/jpeg_reader.h"
#include "batch/codec/jpeg_writer.h"
#include "batch/codec/picture_io.h"
#include "batch/codec/picture_limits.h"
#include "batch/codec/png_reader.h"
#include "batch/usable_cores.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <cstdio>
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

// Decoding at Zelkora's scale, then encoding the result.
qint64 floor_of(const QString &path, const QImage &result, int default_quality)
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
            reader.decode(1);
    } else if (ImgsPress::has_png_signature(signature)) {
        ImgsPress::PngRowReader reader(path, &file);
        resized = reader.size().width() != width;
        drain(reader.stream());
    } else {
        return 0;
    }
    const bool best = resized && path.endsWith(".jpg", Qt::CaseInsensitive);
    return ImgsPress::encode_jpeg(result, best ? 100 : default_quality, path).size();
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

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: codec_floor FOLDER [THREADS [DEFAULT_QUALITY]]\n");
        return 2;
    }
    QStringList paths;
    for (QDirIterator it(args[1], {"*.jpg", "*.png"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        paths << it.next();
    const int threads = args.size() > 2 ? args[2].toInt() : ImgsPress::usable_core_count();
    const int default_quality = args.size() > 3 ? args[3].toInt() : -1;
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
    std::vector<QImage> results(size_t(paths.size()));
    on_threads(threads, paths.size(),
               [&](int i) { guarded([&] { results[size_t(i)] = result_of(paths[i]); }); });
    QElapsedTimer clock;
    clock.start();
    on_threads(threads, paths.size(), [&](int i) {
        guarded([&] { bytes += floor_of(paths[i], results[size_t(i)], default_quality); });
    });
    std::fprintf(stderr, "floor_ms %lld files %d encoded_bytes %lld\n", clock.elapsed(), int(paths.size()),
                 static_cast<long long>(bytes));
    return failed ? 1 : 0;
}
