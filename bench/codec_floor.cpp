// The codec floor: the work no tool can skip for the same outputs. Every
// .jpg and .png under FOLDER is decoded at the scale Zelkora decodes it at
// (libjpeg's 1/2, 1/4 or 1/8 while a shrink by 2 remains; PNG whole) and a
// picture of the result's size is encoded at the result's quality (100 for
// resized JPEGs, the encoder's default for PNG results and pictures of the
// width). No resampling: result rows and columns are picked from the
// decoded rows. THREADS workers in one process (default: usable cores).
//   codec_floor FOLDER [THREADS]
#include "batch/codec/jpeg_reader.h"
#include "batch/codec/jpeg_writer.h"
#include "batch/codec/picture_io.h"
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

int bytes_per_pixel(QImage::Format format)
{
    return format == QImage::Format_Grayscale8 ? 1 : format == QImage::Format_RGB888 ? 3 : 4;
}

// Drains the stream, keeping the nearest source pixel of every result pixel.
QImage picked(const ImgsPress::RowStream &stream, const QSize &result)
{
    QImage image(result, stream.format);
    const int bytes = bytes_per_pixel(stream.format);
    std::vector<int> columns(size_t(result.width()));
    for (int x = 0; x < result.width(); ++x)
        columns[size_t(x)] = int((x + 0.5) * stream.size.width() / result.width());
    int next = 0;
    for (int y = 0; y < stream.size.height(); ++y) {
        const uchar *row = stream.next_row();
        while (next < result.height() && int((next + 0.5) * stream.size.height() / result.height()) == y) {
            uchar *to = image.scanLine(next++);
            for (int x = 0; x < result.width(); ++x)
                std::copy(row + columns[size_t(x)] * bytes, row + (columns[size_t(x)] + 1) * bytes,
                          to + x * bytes);
        }
    }
    return image;
}

QSize result_size(const QSize &source)
{
    return QSize(width, std::max(1, int(qint64(source.height()) * width / source.width())));
}

qint64 floor_of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray signature = file.peek(8);
    QImage result;
    bool resized = false;
    if (ImgsPress::has_jpeg_signature(signature)) {
        ImgsPress::JpegReader reader(path, &file);
        const QSize stored = reader.stored_size();
        resized = stored.width() != width;
        if (!resized) {
            result = reader.decode(1);
        } else {
            const QSize target = result_size(stored);
            result = picked(reader.stream(ImgsPress::jpeg_scale_denominator(stored, target)), target);
        }
    } else if (ImgsPress::has_png_signature(signature)) {
        ImgsPress::PngRowReader reader(path, &file);
        const ImgsPress::RowStream stream = reader.stream();
        result = picked(stream, stream.size.width() == width ? stream.size : result_size(stream.size));
    } else {
        return 0;
    }
    const bool best = resized && path.endsWith(".jpg", Qt::CaseInsensitive);
    return ImgsPress::encode_jpeg(result, best ? 100 : -1, path).size();
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: codec_floor FOLDER [THREADS]\n");
        return 2;
    }
    QStringList paths;
    for (QDirIterator it(args[1], {"*.jpg", "*.png"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        paths << it.next();
    const int threads = args.size() > 2 ? args[2].toInt() : ImgsPress::usable_core_count();
    std::atomic<int> next {0};
    std::atomic<qint64> bytes {0};
    std::atomic<bool> failed {false};
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&] {
            for (int index; (index = next++) < paths.size();) {
                try {
                    bytes += floor_of(paths[index]);
                } catch (const std::exception &error) {
                    std::fprintf(stderr, "codec_floor: %s\n", error.what());
                    failed = true;
                }
            }
        });
    for (std::thread &worker : workers)
        worker.join();
    std::fprintf(stderr, "wall_ms %lld files %d encoded_bytes %lld\n", clock.elapsed(), int(paths.size()),
                 static_cast<long long>(bytes));
    return failed ? 1 : 0;
}
