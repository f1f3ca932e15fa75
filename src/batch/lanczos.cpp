/*
 * Resizes pictures with a three-lobed Lanczos filter in two passes, first across the rows and then
 * down the columns. make_kernel works out the weights for each axis once, and every row or column
 * reuses them. Between the passes the values stay as floats in one shared buffer, so rounding and
 * clamping happen a single time, at the end. parallel_rows gets each pass as a function over a
 * range of rows that writes only those rows, and the first pass must be complete before the second
 * reads. The channel count is a template argument that has to match the bytes per pixel of the
 * format.
 */
#include "batch/lanczos.h"

#include "batch/parallel_rows.h"

#include <QColorSpace>

#include <algorithm>
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define ZELKORA_SSE2 1
#endif
#include <cmath>
#include <memory>
#include <vector>

namespace ImgsPress {

namespace {

constexpr double lobes = 3.0;
constexpr double pi = 3.14159265358979323846;

double sinc(double x)
{
    // The limit at zero; without it the division would be 0 / 0.
    if (x == 0.0)
        return 1.0;
    x *= pi;
    return std::sin(x) / x;
}

double lanczos(double x)
{
    return std::abs(x) < lobes ? sinc(x) * sinc(x / lobes) : 0.0;
}

// For each output position, the first input index and its weights.
struct Kernel {
    int taps = 0;                // weights per output position (stride)
    std::vector<int> first;      // first input index
    std::vector<int> count;      // weights used
    std::vector<float> weights;  // taps per output position
};

// Both sizes must be at least 1. Reducing stretches the filter so that it covers all the input:
// 400 to 100 gives scale 4, support 12 and 25 taps. Enlarging leaves the stretch at 1, so 100 to
// 200 has support 3 and 7 taps.
Kernel make_kernel(int in_size, int out_size)
{
    const double scale = static_cast<double>(in_size) / out_size;
    const double stretch = std::max(1.0, scale);
    const double support = lobes * stretch;

    Kernel kernel;
    kernel.taps = std::min(in_size, static_cast<int>(std::ceil(support)) * 2 + 1);
    kernel.first.resize(static_cast<size_t>(out_size));
    kernel.count.resize(static_cast<size_t>(out_size));
    kernel.weights.assign(static_cast<size_t>(out_size) * kernel.taps, 0.0f);

    std::vector<double> folded;
    for (int i = 0; i < out_size; ++i) {
        // Pixel centres lie at half positions. For 400 to 100, output 0 is centred at 2.0 and
        // reaches from low = -10 to high = 13.
        const double center = (i + 0.5) * scale;
        const int low = static_cast<int>(std::ceil(center - support - 0.5));
        const int high = static_cast<int>(std::floor(center + support - 0.5));
        const int first = std::clamp(low, 0, in_size - 1);
        const int last = std::clamp(high, 0, in_size - 1);
        folded.assign(static_cast<size_t>(last - first + 1), 0.0);
        double sum = 0.0;
        for (int j = low; j <= high; ++j) {
            const double weight = lanczos((j + 0.5 - center) / stretch);
            // Positions outside the picture add their weight to the nearest edge pixel, as if the
            // edge were repeated. In the example, -10 to -1 all fold onto input 0, leaving 14
            // weights for inputs 0 to 13.
            folded[static_cast<size_t>(std::clamp(j, 0, in_size - 1) - first)] += weight;
            sum += weight;
        }
        // Bounded by the stride, so that one output's weights cannot run into the next one's.
        const int used = std::min(static_cast<int>(folded.size()), kernel.taps);
        kernel.first[static_cast<size_t>(i)] = first;
        kernel.count[static_cast<size_t>(i)] = used;
        float *weights = &kernel.weights[static_cast<size_t>(i) * kernel.taps];
        for (int k = 0; k < used; ++k)
            weights[k] = static_cast<float>(folded[static_cast<size_t>(k)] / sum);
    }
    return kernel;
}

// Colour pixels are widened to four float lanes so that each tap is one
// vector multiply-add; grey stays one lane.
template <int Channels>
constexpr int lanes_for()
{
    return Channels == 3 ? 4 : Channels;
}

// sum = the weighted sum of count pixels of Lanes floats each.
template <int Lanes>
void accumulate_taps(const float *pixel, const float *weights, int count, float *sum)
{
#if defined(ZELKORA_SSE2)
    if constexpr (Lanes == 4) {
        __m128 total = _mm_setzero_ps();
        // The loads are unaligned, since a pixel may start at any float of the buffer.
        for (int k = 0; k < count; ++k, pixel += 4)
            total = _mm_add_ps(total, _mm_mul_ps(_mm_set1_ps(weights[k]), _mm_loadu_ps(pixel)));
        _mm_storeu_ps(sum, total);
        return;
    }
#endif
    for (int c = 0; c < Lanes; ++c)
        sum[c] = 0.0f;
    for (int k = 0; k < count; ++k, pixel += Lanes)
        for (int c = 0; c < Lanes; ++c)
            sum[c] += weights[k] * pixel[c];
}

template <int Channels>
void horizontal_rows(const QImage &source, const Kernel &kernel, int out_width, float *target,
                     int begin, int end)
{
    constexpr int Lanes = lanes_for<Channels>();
    const int in_width = source.width();
    // Zeroed because RGB fills only three of its four lanes, and the fourth is still read and
    // summed. Each range of rows has its own buffer, so ranges do not disturb one another.
    std::unique_ptr<float[]> wide(new float[static_cast<size_t>(in_width) * Lanes]());
    for (int y = begin; y < end; ++y) {
        const uchar *row = source.constScanLine(y);
        for (int x = 0; x < in_width; ++x)
            for (int c = 0; c < Channels; ++c)
                wide[static_cast<size_t>(x) * Lanes + c] = row[x * Channels + c];

        // Rows in the shared buffer are packed without padding, unlike the scan lines of a QImage.
        // Values may be below 0 or above 255 here.
        float *out = target + static_cast<size_t>(y) * out_width * Channels;
        for (int x = 0; x < out_width; ++x) {
            const float *pixel = &wide[static_cast<size_t>(kernel.first[static_cast<size_t>(x)]) * Lanes];
            const float *weights = &kernel.weights[static_cast<size_t>(x) * kernel.taps];
            const int count = kernel.count[static_cast<size_t>(x)];
            float sum[Lanes];
            accumulate_taps<Lanes>(pixel, weights, count, sum);
            for (int c = 0; c < Channels; ++c)
                out[x * Channels + c] = sum[c];
        }
    }
}

uchar to_byte(float value)
{
    // Adding 0.5 before the cast cuts off the fraction rounds to nearest: 127.6 becomes 128. The
    // clamp takes the filter's overshoot, so -3.2 gives 0 and 260 gives 255.
    return static_cast<uchar>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

template <int Channels>
void vertical_rows(const float *source, int row_values, const Kernel &kernel, QImage &target,
                   int begin, int end)
{
    std::vector<float> sum(static_cast<size_t>(row_values));
    for (int y = begin; y < end; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float *weights = &kernel.weights[static_cast<size_t>(y) * kernel.taps];
        const int first = kernel.first[static_cast<size_t>(y)];
        // Whole source rows are added one after another, rather than each column being gathered by
        // itself, so memory is read in sequence.
        for (int k = 0; k < kernel.count[static_cast<size_t>(y)]; ++k) {
            const float weight = weights[k];
            const float *row = source + static_cast<size_t>(first + k) * row_values;
            for (int i = 0; i < row_values; ++i)
                sum[static_cast<size_t>(i)] += weight * row[i];
        }
        uchar *out = target.scanLine(y);
        for (int i = 0; i < row_values; ++i)
            out[i] = to_byte(sum[static_cast<size_t>(i)]);
        if (Channels == 4) {
            // Ringing may push a colour above its alpha, which premultiplied data cannot hold.
            for (int i = 0; i < row_values; i += 4) {
                // With alpha 100, a colour that came out as 104 is cut to 100.
                const uchar alpha = out[i + 3];
                out[i] = std::min(out[i], alpha);
                out[i + 1] = std::min(out[i + 1], alpha);
                out[i + 2] = std::min(out[i + 2], alpha);
            }
        }
    }
}

template <int Channels>
QImage resize_channels(const QImage &source, int width, int height)
{
    const Kernel across = make_kernel(source.width(), width);
    const Kernel down = make_kernel(source.height(), height);
    const int row_values = width * Channels;
    // Every value is written before it is read: no need to clear it.
    std::unique_ptr<float[]> between(new float[static_cast<size_t>(source.height()) * row_values]);

    // The second argument grows with the values per row and the taps spent on each, the work one
    // row costs.
    parallel_rows(source.height(), static_cast<long long>(row_values) * across.taps,
                  [&](int begin, int end) {
                      horizontal_rows<Channels>(source, across, width, between.get(), begin, end);
                  });

    QImage target(width, height, source.format());
    // A null image, from a failed allocation, is what the caller gets back.
    if (target.isNull())
        return target;
    parallel_rows(height, static_cast<long long>(row_values) * down.taps, [&](int begin, int end) {
        vertical_rows<Channels>(between.get(), row_values, down, target, begin, end);
    });
    // A newly made QImage has no colour space, so the source's is carried over.
    target.setColorSpace(source.colorSpace());
    return target;
}

}  // namespace

namespace {

// Grey by format: a grey format or a palette of greys only. Colour formats
// holding grey pixels stay colour, which spares a scan of every pixel.
bool is_grey_format(const QImage &source)
{
    switch (source.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return true;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8: {
        // An empty palette is not taken for grey; all_of alone would say yes to it.
        const QVector<QRgb> colours = source.colorTable();
        return !colours.isEmpty()
               && std::all_of(colours.begin(), colours.end(), [](QRgb c) { return qIsGray(c); });
    }
    default:
        return false;
    }
}

}  // namespace

QImage::Format resampler_format(const QImage &source)
{
    // Tested before grey, so a grey palette with transparent entries keeps its transparency.
    // Premultiplied colour weighs each pixel by its alpha, which stops the hidden colour of
    // transparent pixels from bleeding into their neighbours.
    if (source.hasAlphaChannel())
        return QImage::Format_RGBA8888_Premultiplied;
    if (is_grey_format(source))
        return QImage::Format_Grayscale8;
    return QImage::Format_RGB888;
}

QImage to_resampler_format(const QImage &source)
{
    const QImage::Format format = resampler_format(source);
    // A picture already in the right format is returned without conversion and shares its pixels
    // with source.
    return source.format() == format ? source : source.convertToFormat(format);
}

QImage lanczos_resize(const QImage &source, int width, int height)
{
    switch (source.format()) {
    case QImage::Format_Grayscale8:
        return resize_channels<1>(source, width, height);
    case QImage::Format_RGB888:
        return resize_channels<3>(source, width, height);
    case QImage::Format_RGBA8888_Premultiplied:
        return resize_channels<4>(source, width, height);
    default:
        // Formats not handled above still work, but at the cost of a conversion and four channels,
        // even for grey. Calling to_resampler_format first avoids that.
        return resize_channels<4>(source.convertToFormat(QImage::Format_RGBA8888_Premultiplied),
                                  width, height);
    }
}

}  // namespace ImgsPress
