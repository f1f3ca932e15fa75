#include "batch/resample/row_resampler.h"

#include "batch/resample/kernel_cache.h"

#include <memory>
#include <vector>

namespace ImgsPress {

namespace {

RowLayout row_layout(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale8:
        return RowLayout::Grey;
    case QImage::Format_RGB888:
        return RowLayout::Rgb;
    case QImage::Format_RGB32:
        return RowLayout::RgbWord;
    case QImage::Format_ARGB32:
        return RowLayout::ArgbWord;
    case QImage::Format_ARGB32_Premultiplied:
        return RowLayout::PremultipliedArgbWord;
    case QImage::Format_RGBA8888:
        return RowLayout::Rgba;
    default:
        return RowLayout::PremultipliedRgba;
    }
}

int channels_of(RowLayout layout)
{
    switch (layout) {
    case RowLayout::Grey:
        return 1;
    case RowLayout::Rgb:
    case RowLayout::RgbWord:
        return 3;
    default:
        return 4;
    }
}

QImage::Format target_format(int channels)
{
    return channels == 1 ? QImage::Format_Grayscale8
        : channels == 3  ? QImage::Format_RGB888
                         : QImage::Format_RGBA8888_Premultiplied;
}

// Horizontally filtered rows live in a ring that holds just the rows the
// current output row needs.
class RowResampler {
public:
    RowResampler(const RowStream &stream, const Kernel &across, const Kernel &down, QImage &target,
                 const ResamplePasses &passes)
            : stream_(stream), passes_(passes), layout_(row_layout(stream.format)),
              lanes_(layout_ == RowLayout::Grey ? 1 : 4), channels_(channels_of(layout_)),
              in_width_(stream.size.width()), out_width_(target.width()), row_values_(out_width_ * channels_),
              ring_stride_(static_cast<size_t>(row_values_) + 4),
              capacity_(down.taps), across_ {across.taps, across.stride, across.first.data(),
                                             across.count.data(), across.weights.data()},
              down_(down), target_(target),
              wide_((static_cast<size_t>(in_width_) + static_cast<size_t>(across.stride))
                        * static_cast<size_t>(lanes_),
                    0.0f),
              ring_(static_cast<size_t>(capacity_) * ring_stride_), rows_(static_cast<size_t>(capacity_))
    {
    }

    // Returns the number of stream rows read.
    int run()
    {
        uchar *out = target_.bits();
        const qsizetype out_stride = target_.bytesPerLine();
        int next_row = 0;
        const int out_height = target_.height();
        for (int y = 0; y < out_height; ++y, out += out_stride) {
            const int first = down_.first[static_cast<size_t>(y)];
            const int count = down_.count[static_cast<size_t>(y)];
            for (; next_row < first + count; ++next_row) {
                const uchar *row = stream_.next_row();
                if (next_row >= first)
                    filter_across(row, next_row);
            }
            for (int k = 0; k < count; ++k)
                rows_[static_cast<size_t>(k)] = ring_row(first + k);
            passes_.down(rows_.data(), &down_.weights[static_cast<size_t>(y) * down_.stride], count,
                         row_values_, channels_, out);
        }
        return next_row;
    }

private:
    float *ring_row(int input_row)
    {
        return ring_.data() + static_cast<size_t>(input_row % capacity_) * ring_stride_;
    }

    void filter_across(const uchar *row, int input_row)
    {
        passes_.widen(row, layout_, in_width_, wide_.data());
        if (lanes_ == 1)
            passes_.across_grey(wide_.data(), across_, out_width_, ring_row(input_row));
        else
            passes_.across_colour(wide_.data(), across_, out_width_, channels_, ring_row(input_row));
    }

    const RowStream &stream_;
    const ResamplePasses &passes_;
    const RowLayout layout_;
    const int lanes_;
    const int channels_;
    const int in_width_;
    const int out_width_;
    const int row_values_;
    const size_t ring_stride_;
    const int capacity_;
    const TapsView across_;
    const Kernel &down_;
    QImage &target_;
    std::vector<float> wide_;  // one widened source row, zero past its end
    std::vector<float> ring_;
    std::vector<const float *> rows_;
};

}  // namespace

QImage resample_stream(const RowStream &stream, int width, int height, const ResamplePasses &passes)
{
    int rows_read = 0;
    QImage target(width, height, target_format(channels_of(row_layout(stream.format))));
    if (!target.isNull()) {
        const std::shared_ptr<const Kernel> across = planned_kernel(stream.size.width(), width);
        const std::shared_ptr<const Kernel> down = planned_kernel(stream.size.height(), height);
        rows_read = RowResampler(stream, *across, *down, target, passes).run();
        target.setColorSpace(stream.color_space);
    }
    // Read to the end: damage in the last rows must not go unnoticed.
    for (; rows_read < stream.size.height(); ++rows_read)
        stream.next_row();
    return target;
}

}  // namespace ImgsPress
