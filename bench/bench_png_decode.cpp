// The PNG decoder alone, one picture at a time on one thread: each file
// decoded through libpng and zlib and through the program's own way
// (inflated at once by libdeflate, unfiltered with vector code), the two
// interleaved ROUNDS times. Per file the medians in ms: libpng's whole
// decode, and the program's, split into reading and inflating (up to the
// first row) and unfiltering (the rows).
//   bench_png_decode ROUNDS FILE...
#include "batch/codec/png_reader.h"
#include "batch/process_setup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Timing {
    double start_ms = 0;  // header, and for the fast way the image data read and inflated
    double rows_ms = 0;
    bool inflated_whole = false;
};

Timing decode(const QString &path, ImgsPress::PngDecoding decoding)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QElapsedTimer clock;
    clock.start();
    ImgsPress::PngRowReader reader(path, &file, decoding);
    const ImgsPress::RowStream stream = reader.stream();
    Timing timing;
    timing.start_ms = clock.nsecsElapsed() / 1e6;
    timing.inflated_whole = reader.inflates_whole();
    for (int y = 0; y < stream.size.height(); ++y)
        stream.next_row();
    timing.rows_ms = clock.nsecsElapsed() / 1e6 - timing.start_ms;
    return timing;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char *argv[])
{
    ImgsPress::set_up_process();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_png_decode ROUNDS FILE...\n");
        return 2;
    }
    const int rounds = std::max(1, args[1].toInt());
    std::printf("file libpng_ms ours_ms ours_inflate_ms ours_unfilter_ms inflated_whole\n");
    for (const QString &path : args.mid(2)) {
        std::vector<double> libpng, ours, inflate, unfilter;
        bool inflated_whole = false;
        for (int round = 0; round < rounds; ++round) {
            const Timing plain = decode(path, ImgsPress::PngDecoding::LibpngOnly);
            libpng.push_back(plain.start_ms + plain.rows_ms);
            const Timing fast = decode(path, ImgsPress::PngDecoding::Fastest);
            ours.push_back(fast.start_ms + fast.rows_ms);
            inflate.push_back(fast.start_ms);
            unfilter.push_back(fast.rows_ms);
            inflated_whole = fast.inflated_whole;
        }
        std::printf("%s %.1f %.1f %.1f %.1f %s\n", qPrintable(QFileInfo(path).fileName()), median(libpng),
                    median(ours), median(inflate), median(unfilter), inflated_whole ? "yes" : "no");
    }
    return 0;
}
