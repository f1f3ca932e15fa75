/*
 * Resamples a picture in two passes and measures how far two pictures differ. A table of weights
 * is built per axis; the horizontal pass writes unrounded doubles, one row per source row, and the
 * vertical pass blends those rows and rounds once at the end. Both the resampler and the PSNR work
 * on raw bytes, so they share the same count of channels per pixel.
 */
#include "reference_lanczos.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

double lanczos3(double x)
{
    // Zero divided by zero would give NaN, so the limit 1 is returned there.
    auto sinc = [](double v) {
        return v == 0.0 ? 1.0 : std::sin(pi * v) / (pi * v);
    };
    return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// The input samples one output sample draws on: weights from first on.
struct Taps {
    int first = 0;
    std::vector<double> weights;
};

// How much each input sample j (centre j + 0.5) gives to output sample i
// (centre (i + 0.5) * in / out, in input units): the filter taken at every
// input sample, stretched when shrinking, normalised over the samples that
// exist. Only the zeros at both ends are left out, to keep it quick.
std::vector<Taps> weights_for(int in, int out)
{
    // Scale is source samples per output sample. Going from 100 to 50 gives a stretch of 2, so the
    // filter reaches 6 samples to either side; when enlarging, the stretch stays 1 and the reach
    // stays 3.
    const double scale = double(in) / out, stretch = std::max(1.0, scale);
    std::vector<Taps> all(static_cast<size_t>(out));
    std::vector<double> row(static_cast<size_t>(in));
    for (int i = 0; i < out; ++i) {
        const double center = (i + 0.5) * scale;
        double sum = 0.0;
        for (int j = 0; j < in; ++j)
            sum += row[size_t(j)] = lanczos3((j + 0.5 - center) / stretch);
        // The trimmed weights are exact zeros, so sum still holds. From 100 samples to 50, output
        // 25 has its centre at 51 and keeps inputs 45 to 56.
        int first = 0, last = in - 1;
        while (first < last && row[size_t(first)] == 0.0)
            ++first;
        while (last > first && row[size_t(last)] == 0.0)
            --last;
        Taps &taps = all[size_t(i)];
        taps.first = first;
        for (int j = first; j <= last; ++j)
            taps.weights.push_back(row[size_t(j)] / sum);
    }
    return all;
}

}  // namespace

int channels_of(QImage::Format format)
{
    return format == QImage::Format_Grayscale8 ? 1 : format == QImage::Format_RGB888 ? 3 : 4;
}

QImage reference_lanczos(const QImage &source, int width, int height)
{
    const int channels = channels_of(source.format());
    const auto across = weights_for(source.width(), width);
    const auto down = weights_for(source.height(), height);
    const size_t row_values = size_t(width) * channels;
    // Left unclamped on purpose of the arithmetic: the filter's negative lobes can push values
    // below 0 or above 255, and cutting them here would change the second pass.
    std::vector<double> between(size_t(source.height()) * row_values);
    for (int y = 0; y < source.height(); ++y) {
        const uchar *row = source.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const Taps &taps = across[size_t(x)];
            for (int c = 0; c < channels; ++c) {
                double sum = 0.0;
                for (size_t k = 0; k < taps.weights.size(); ++k)
                    sum += taps.weights[k] * row[(taps.first + int(k)) * channels + c];
                between[size_t(y) * row_values + size_t(x) * channels + c] = sum;
            }
        }
    }
    QImage result(width, height, source.format());
    for (int y = 0; y < height; ++y) {
        const Taps &taps = down[size_t(y)];
        uchar *out = result.scanLine(y);
        // Vertically, the same channel of the same pixel lies row_values further on, so the bytes
        // need no grouping into pixels.
        for (size_t i = 0; i < row_values; ++i) {
            double sum = 0.0;
            for (size_t k = 0; k < taps.weights.size(); ++k)
                sum += taps.weights[k] * between[size_t(taps.first + int(k)) * row_values + i];
            // Clamped before narrowing, as uchar(-3) would wrap to 253.
            out[i] = uchar(std::clamp(std::lround(sum), 0L, 255L));
        }
        // Each channel overshoots and rounds by itself, so a colour can end above its alpha in
        // byte 3, which a premultiplied pixel may not have.
        if (channels == 4)
            for (size_t i = 0; i < row_values; i += 4)
                for (int c = 0; c < 3; ++c)
                    out[i + c] = std::min(out[i + c], out[i + 3]);
    }
    return result;
}

double psnr(const QImage &a, const QImage &b)
{
    // Counts the pixel bytes and so leaves out the padding at the end of a scan line.
    const int values = a.width() * channels_of(a.format());
    double squared = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < values; ++i) {
            const double d = double(a.constScanLine(y)[i]) - b.constScanLine(y)[i];
            squared += d * d;
        }
    const double mean = squared / (double(values) * a.height());
    // Equal pictures would give an infinite ratio, so 99 is returned. A mean squared error of 1
    // gives about 48.13 dB.
    return mean == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}
