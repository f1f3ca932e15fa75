// The resampler against its arithmetic, per batch: each file of FOLDER
// (at most FILES of them, spread over the folder) decoded as the program
// decodes it, untimed, then resampled to 780 wide on this thread (pin it),
// REPEATS times, its rows handed over from one buffer in the cache, as a
// decoder hands them. Each pass's count of 8-wide multiply-adds per
// output pixel:
//   across: the source rows times the taps of every output value, / 8
//   down:   the output rows times the taps of every output value, / 8
// (taps are the samples a position really weighs, whatever the passes'
// padding), against the cycles it takes per output pixel, timed around the
// program's own passes as the resampler calls them (across: widening,
// interleaving and filtering the rows; down: the vertical pass), and the
// whole resampling from the first row to the result. Cycles are the
// processor's: time-stamp ticks divided by the ticks of one cycle of a
// chain of dependent additions, read before and after each run; a run
// whose readings show the thread preempted is left out. Medians over the
// runs, and the least (the cost without the machine's other work); beside
// them what the first touch of a fresh result of the same size takes
// (allocating, faulting its pages in, writing it once), which the vertical
// pass pays as it writes. Prints
//   resampler FILES out_pixels across_madds across_cycles across_least
//             down_madds down_cycles down_least whole_cycles whole_least
//             touch_cycles ghz
//   resampler_cost FOLDER [FILES [REPEATS]]
#include "batch/codec/decode_memory.h"
#include "batch/codec/exif_orientation.h"
#include "batch/codec/jpeg_reader.h"
#include "batch/codec/picture_limits.h"
#include "batch/codec/png_reader.h"
#include "batch/process_setup.h"
#include "batch/resample/kernel_cache.h"
#include "batch/resample/lanczos.h"
#include "batch/resample/resample_passes.h"
#include "batch/resample/row_resampler.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>
#include <x86intrin.h>

namespace {

constexpr int width = 780;

// The rows the decoder hands the resampler, held whole, and the size it
// resamples them to.
struct Decoded {
    QImage rows;
    QSize target;
};

QImage drained(const ImgsPress::RowStream &stream)
{
    QImage rows(stream.size, stream.format);
    for (int y = 0; y < rows.height(); ++y)
        std::copy_n(stream.next_row(), rows.bytesPerLine(), rows.scanLine(y));
    return rows;
}

Decoded decoded(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (ImgsPress::has_jpeg_signature(file.peek(8))) {
        ImgsPress::JpegReader reader(path, &file);
        const QSize stored = reader.stored_size();
        const bool turned = ImgsPress::orientation_swaps_axes(reader.facts().orientation);
        const QSize upright = turned ? stored.transposed() : stored;
        const QSize target = ImgsPress::resized_size(path, upright, width);
        const QSize stored_target = turned ? target.transposed() : target;
        return {drained(reader.stream(ImgsPress::jpeg_scale_denominator(stored, stored_target))),
                stored_target};
    }
    ImgsPress::PngRowReader reader(path, &file);
    return {drained(reader.stream()), ImgsPress::resized_size(path, reader.size(), width)};
}

// Time-stamp ticks per processor cycle: eight dependent additions take
// eight cycles, whatever the clock (about 3 ms).
double ticks_per_cycle()
{
    const long long rounds = 1000000;
    long long value = 0, left = rounds;
    const unsigned long long start = __rdtsc();
    asm volatile(".p2align 4\n"
                 "1:\n\t"
                 "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                 "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                 "dec %1\n\t"
                 "jnz 1b"
                 : "+r"(value), "+r"(left));
    return double(__rdtsc() - start) / (8.0 * double(rounds));
}

// Ticks spent in each pass, summed by the wrappers below around the
// program's own fixed-point passes.
struct PassTicks {
    double across = 0, down = 0;
};
PassTicks pass_ticks;
const ImgsPress::FixedPasses *timed = nullptr;

template <typename Call>
void timed_call(double &sum, Call call)
{
    const unsigned long long start = __rdtsc();
    call();
    sum += double(__rdtsc() - start);
}

void timed_widen(const uint8_t *row, ImgsPress::RowLayout layout, int width, uint32_t *words)
{
    timed_call(pass_ticks.across, [&] { timed->widen(row, layout, width, words); });
}

void timed_interleave(const uint32_t *const *rows, int words, uint32_t *block)
{
    timed_call(pass_ticks.across, [&] { timed->interleave(rows, words, block); });
}

void timed_across(const uint32_t *block, const ImgsPress::PairTaps &taps, int width, int channels,
                  int16_t *out, size_t row_stride)
{
    timed_call(pass_ticks.across, [&] { timed->across(block, taps, width, channels, out, row_stride); });
}

void timed_down(const int16_t *const *rows, const int32_t *weights, int pairs, int bits, int values,
                int channels, uint8_t *out)
{
    timed_call(pass_ticks.down, [&] { timed->down(rows, weights, pairs, bits, values, channels, out); });
}

// The median and the least over runs, summed over pictures.
struct Cycles {
    double median = 0, least = 0;

    Cycles &operator+=(const Cycles &other)
    {
        median += other.median;
        least += other.least;
        return *this;
    }
};

Cycles spread_of(std::vector<double> cycles)
{
    std::sort(cycles.begin(), cycles.end());
    return {cycles[cycles.size() / 2], cycles.front()};
}

// One picture's figures, or a batch's sums.
struct Cost {
    double pixels = 0, across_madds = 0, down_madds = 0;
    Cycles across, down, whole, touch;

    Cost &operator+=(const Cost &other)
    {
        pixels += other.pixels;
        across_madds += other.across_madds;
        down_madds += other.down_madds;
        across += other.across;
        down += other.down;
        whole += other.whole;
        touch += other.touch;
        return *this;
    }
};

double taps_of(const ImgsPress::Kernel &kernel)
{
    double taps = 0;
    for (const int count : kernel.count)
        taps += count;
    return taps;
}

Cost cost_of(const Decoded &picture, int repeats)
{
    const QSize from = picture.rows.size(), to = picture.target;
    const int channels = picture.rows.format() == QImage::Format_Grayscale8 ? 1
        : picture.rows.hasAlphaChannel()                                    ? 4
                                                                            : 3;
    Cost cost;
    cost.pixels = double(to.width()) * to.height();
    cost.across_madds =
        from.height() * taps_of(*ImgsPress::planned_kernel(from.width(), to.width())) * channels / 8;
    cost.down_madds =
        double(to.width()) * channels * taps_of(*ImgsPress::planned_kernel(from.height(), to.height())) / 8;

    ImgsPress::ResamplePasses passes = ImgsPress::resample_passes();
    timed = &ImgsPress::resample_passes().fixed;
    passes.fixed = {timed_widen, timed_interleave, timed_across, timed_down};
    struct Run {
        double across, down, whole, touch, clock, slowest_clock;
    };
    std::vector<Run> runs;
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        pass_ticks = {};
        const double before = ticks_per_cycle();
        const unsigned long long start = __rdtsc();
        // A decoder hands every row in one buffer of its own, just written and
        // in the cache; so does this stream, whatever the rows hold.
        const ImgsPress::RowStream stream {from, picture.rows.format(), {}, [&] {
                                               return picture.rows.constScanLine(0);
                                           }};
        const QImage result = ImgsPress::resample_stream(stream, to.width(), to.height(), passes);
        const double whole = double(__rdtsc() - start);
        const unsigned long long touching = __rdtsc();
        {
            QImage fresh(result.size(), result.format());
            std::memset(fresh.bits(), 0, size_t(fresh.sizeInBytes()));
        }
        const double touch = double(__rdtsc() - touching), after = ticks_per_cycle();
        runs.push_back({pass_ticks.across, pass_ticks.down, whole, touch, (before + after) / 2,
                        std::max(before, after)});
        best = std::min({best, before, after});
    }
    // Preempted runs read a slow clock; every run counts when all do.
    const bool all = std::none_of(runs.begin(), runs.end(),
                                  [&](const Run &run) { return run.slowest_clock < 1.1 * best; });
    std::vector<double> across, down, whole, touch;
    for (const Run &run : runs)
        if (all || run.slowest_clock < 1.1 * best) {
            across.push_back(run.across / run.clock);
            down.push_back(run.down / run.clock);
            whole.push_back(run.whole / run.clock);
            touch.push_back(run.touch / run.clock);
        }
    cost.across = spread_of(across);
    cost.down = spread_of(down);
    cost.whole = spread_of(whole);
    cost.touch = spread_of(touch);
    return cost;
}

QStringList pictures_in(const QString &folder, int most)
{
    QStringList all;
    for (QDirIterator it(folder, {"*.jpg", "*.png"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        all << it.next();
    all.sort();
    if (all.size() <= most)
        return all;
    QStringList spread;
    for (int i = 0; i < most; ++i)
        spread << all[int(qint64(i) * all.size() / most)];
    return spread;
}

}  // namespace

int main(int argc, char *argv[])
{
    ImgsPress::set_up_process();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: resampler_cost FOLDER [FILES [REPEATS]]\n");
        return 2;
    }
    const QStringList paths = pictures_in(args[1], args.size() > 2 ? args[2].toInt() : 24);
    const int repeats = args.size() > 3 ? args[3].toInt() : 9;
    Cost total;
    try {
        for (const QString &path : paths)
            total += cost_of(decoded(path), repeats);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "resampler_cost: %s\n", error.what());
        return 1;
    }
    // The clock, from the time-stamp counter's rate over 50 ms.
    const double ticks = ticks_per_cycle();
    QElapsedTimer clock;
    clock.start();
    const unsigned long long start = __rdtsc();
    while (clock.nsecsElapsed() < 50000000) { }
    const double tsc_ghz = double(__rdtsc() - start) / double(clock.nsecsElapsed());
    const auto per_pixel = [&](double value) {
        return value / total.pixels;
    };
    std::printf("resampler %d %.0f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f\n", int(paths.size()),
                total.pixels, per_pixel(total.across_madds), per_pixel(total.across.median),
                per_pixel(total.across.least), per_pixel(total.down_madds), per_pixel(total.down.median),
                per_pixel(total.down.least), per_pixel(total.whole.median), per_pixel(total.whole.least),
                per_pixel(total.touch.median), tsc_ghz / ticks);
    return 0;
}
