#include "batch/resample/lanczos.h"

#include "batch/resample/lanczos_kernel.h"
#include "batch/resample/parallel_rows.h"

#include <QColorSpace>
#include <QPixelFormat>

#include <algorithm>
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define ZELKORA_SSE2 1
#endif
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace ImgsPress {

namespace {

// Pixels are widened to float lanes: four for colour (so that each tap is
// one vector multiply-add), one for grey. Alpha is premultiplied here, so
// transparent pixels carry no colour into their neighbours.
void widen_row(const uchar *row, QImage::Format format, int width, float *lanes)
{
    switch (format) {
    case QImage::Format_Grayscale8:
        for (int x = 0; x < width; ++x)
            lanes[x] = row[x];
        return;
    case QImage::Format_RGB888:
        for (int x = 0; x < width; ++x, row += 3, lanes += 4) {
            lanes[0] = row[0];
            lanes[1] = row[1];
            lanes[2] = row[2];
            lanes[3] = 255.0f;
        }
        return;
    case QImage::Format_RGBA8888_Premultiplied:
        for (int x = 0; x < width * 4; ++x)
            lanes[x] = row[x];
        return;
    case QImage::Format_RGBA8888:
        for (int x = 0; x < width; ++x, row += 4, lanes += 4) {
            const float scale = row[3] / 255.0f;
            lanes[0] = row[0] * scale;
            lanes[1] = row[1] * scale;
            lanes[2] = row[2] * scale;
            lanes[3] = row[3];
        }
        return;
    default: {  // RGB32, ARGB32, ARGB32_Premultiplied: one QRgb word per pixel
        const QRgb *pixels = reinterpret_cast<const QRgb *>(row);
        const bool unpremultiplied = format == QImage::Format_ARGB32;
        for (int x = 0; x < width; ++x, lanes += 4) {
            const QRgb pixel = pixels[x];
            const float alpha = format == QImage::Format_RGB32 ? 255.0f : float(qAlpha(pixel));
            const float scale = unpremultiplied ? alpha / 255.0f : 1.0f;
            lanes[0] = qRed(pixel) * scale;
            lanes[1] = qGreen(pixel) * scale;
            lanes[2] = qBlue(pixel) * scale;
            lanes[3] = alpha;
        }
        return;
    }
    }
}

// sum = the weighted sum of count pixels of Lanes floats each.
template <int Lanes>
inline void accumulate_taps(const float *pixel, const float *weights, int count, float *sum)
{
#if defined(ZELKORA_SSE2)
    if constexpr (Lanes == 4) {
        // Four independent sums keep the adder busy instead of waiting on one chain.
        __m128 a = _mm_setzero_ps(), b = a, c = a, d = a;
        int k = 0;
        for (; k + 4 <= count; k += 4, pixel += 16) {
            a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(weights[k]), _mm_loadu_ps(pixel)));
            b = _mm_add_ps(b, _mm_mul_ps(_mm_set1_ps(weights[k + 1]), _mm_loadu_ps(pixel + 4)));
            c = _mm_add_ps(c, _mm_mul_ps(_mm_set1_ps(weights[k + 2]), _mm_loadu_ps(pixel + 8)));
            d = _mm_add_ps(d, _mm_mul_ps(_mm_set1_ps(weights[k + 3]), _mm_loadu_ps(pixel + 12)));
        }
        for (; k < count; ++k, pixel += 4)
            a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(weights[k]), _mm_loadu_ps(pixel)));
        _mm_storeu_ps(sum, _mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d)));
        return;
    }
#endif
    for (int c = 0; c < Lanes; ++c)
        sum[c] = 0.0f;
    for (int k = 0; k < count; ++k, pixel += Lanes)
        for (int c = 0; c < Lanes; ++c)
            sum[c] += weights[k] * pixel[c];
}

uchar to_byte(float value)
{
    return static_cast<uchar>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

// Where the resampler takes its input rows from: each is asked for once,
// in increasing order.
struct InputRows {
    int width;
    QImage::Format format;
    std::function<const uchar *(int row)> row;
};

// Resamples one band of output rows. Horizontally filtered input rows live
// in a ring that holds just the rows the current output row needs.
template <int Lanes, int Channels>
class BandResampler {
public:
    BandResampler(const InputRows &input, const Kernel &across, const Kernel &down, QImage &target)
            : input_(input), across_(across), down_(down), target_(target), capacity_(down.taps),
              row_values_(target.width() * Channels),
              wide_(new float[static_cast<size_t>(input.width) * Lanes]),
              ring_(new float[static_cast<size_t>(capacity_) * row_values_]),
              sum_(new float[static_cast<size_t>(row_values_)])
    {
    }

    void run(int begin, int end)
    {
        int next_row = down_.first[static_cast<size_t>(begin)];
        for (int y = begin; y < end; ++y) {
            const int first = down_.first[static_cast<size_t>(y)];
            const int count = down_.count[static_cast<size_t>(y)];
            for (; next_row < first + count; ++next_row) {
                if (next_row >= first)
                    filter_across(next_row);
            }
            filter_down(y, first, count);
        }
    }

private:
    float *ring_row(int input_row) const
    {
        return ring_.get() + static_cast<size_t>(input_row % capacity_) * row_values_;
    }

    void filter_across(int input_row)
    {
        widen_row(input_.row(input_row), input_.format, input_.width, wide_.get());
        float *out = ring_row(input_row);
        float sum[Lanes];
        for (int x = 0; x < target_.width(); ++x) {
            const size_t at = static_cast<size_t>(x);
            accumulate_taps<Lanes>(&wide_[static_cast<size_t>(across_.first[at]) * Lanes],
                                   &across_.weights[at * across_.taps], across_.count[at], sum);
            for (int c = 0; c < Channels; ++c)
                out[x * Channels + c] = sum[c];
        }
    }

    void filter_down(int y, int first, int count)
    {
        float *sum = sum_.get();
        std::fill(sum, sum + row_values_, 0.0f);
        const float *weights = &down_.weights[static_cast<size_t>(y) * down_.taps];
        for (int k = 0; k < count; ++k) {
            const float weight = weights[k];
            const float *row = ring_row(first + k);
            for (int i = 0; i < row_values_; ++i)
                sum[i] += weight * row[i];
        }
        uchar *out = target_.scanLine(y);
        for (int i = 0; i < row_values_; ++i)
            out[i] = to_byte(sum[i]);
        if (Channels == 4) {
            // Ringing may push a colour above its alpha, which premultiplied data cannot hold.
            for (int i = 0; i < row_values_; i += 4) {
                const uchar alpha = out[i + 3];
                out[i] = std::min(out[i], alpha);
                out[i + 1] = std::min(out[i + 1], alpha);
                out[i + 2] = std::min(out[i + 2], alpha);
            }
        }
    }

    const InputRows &input_;
    const Kernel &across_;
    const Kernel &down_;
    QImage &target_;
    const int capacity_;
    const int row_values_;
    std::unique_ptr<float[]> wide_;
    std::unique_ptr<float[]> ring_;
    std::unique_ptr<float[]> sum_;
};

// Resamples from rows; in bands across the cores when rows can be read
// in any order, in one pass on this thread when they come as a stream.
template <int Lanes, int Channels>
QImage resize_rows(const InputRows &input, int in_height, int width, int height, QImage::Format format,
                   bool in_bands)
{
    const Kernel across = make_kernel(input.width, width);
    const Kernel down = make_kernel(in_height, height);
    QImage target(width, height, format);
    if (target.isNull())
        return target;
    if (!in_bands) {
        BandResampler<Lanes, Channels>(input, across, down, target).run(0, height);
        return target;
    }
    const long long input_rows_per_output = std::max(1, in_height / height) + 1;
    const long long work_per_row =
        static_cast<long long>(width) * Channels * (across.taps * input_rows_per_output + down.taps);
    parallel_rows(height, work_per_row, [&](int begin, int end) {
        BandResampler<Lanes, Channels>(input, across, down, target).run(begin, end);
    });
    return target;
}

QImage resize_any(const InputRows &input, int in_height, int width, int height, QImage::Format format,
                  bool in_bands)
{
    switch (format) {
    case QImage::Format_Grayscale8:
        return resize_rows<1, 1>(input, in_height, width, height, format, in_bands);
    case QImage::Format_RGB888:
        return resize_rows<4, 3>(input, in_height, width, height, format, in_bands);
    default:
        return resize_rows<4, 4>(input, in_height, width, height, format, in_bands);
    }
}

}  // namespace

namespace {

bool has_palette(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB
        || format == QImage::Format_Indexed8;
}

// The resampler layout of a format without a palette.
QImage::Format layout_of(QImage::Format format)
{
    if (QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha)
        return QImage::Format_RGBA8888_Premultiplied;
    if (format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16)
        return QImage::Format_Grayscale8;
    return QImage::Format_RGB888;
}

}  // namespace

QImage::Format resampler_format(const QImage &source)
{
    if (!has_palette(source.format()))
        return layout_of(source.format());
    // Grey by its palette; colour formats holding grey pixels stay colour,
    // which spares a scan of every pixel.
    if (source.hasAlphaChannel())
        return QImage::Format_RGBA8888_Premultiplied;
    const QVector<QRgb> colours = source.colorTable();
    const bool grey =
        !colours.isEmpty() && std::all_of(colours.begin(), colours.end(), [](QRgb c) { return qIsGray(c); });
    return grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
}

QImage to_resampler_format(const QImage &source)
{
    const QImage::Format format = resampler_format(source);
    return source.format() == format ? source : source.convertToFormat(format);
}

bool resampler_reads_directly(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return true;
    default:
        return false;
    }
}

QImage lanczos_resize(const QImage &picture, int width, int height)
{
    const QImage source = resampler_reads_directly(picture.format()) ? picture : to_resampler_format(picture);
    const InputRows input {source.width(), source.format(), [&](int row) {
                               return source.constScanLine(row);
                           }};
    QImage target = resize_any(input, source.height(), width, height, resampler_format(source), true);
    if (!target.isNull())
        target.setColorSpace(source.colorSpace());
    return target;
}

QImage lanczos_resize_stream(const RowStream &stream, int width, int height)
{
    int next = 0;
    const uchar *current = nullptr;
    const InputRows input {stream.size.width(), stream.format, [&](int row) {
                               for (; next <= row; ++next)
                                   current = stream.next_row();
                               return current;
                           }};
    QImage target = resize_any(input, stream.size.height(), width, height, layout_of(stream.format), false);
    // Read to the end: damage in the last rows must not go unnoticed.
    for (; next < stream.size.height(); ++next)
        stream.next_row();
    if (!target.isNull())
        target.setColorSpace(stream.color_space);
    return target;
}

}  // namespace ImgsPress
