#include "batch/resample/row_resampler.h"

#include "batch/resample/kernel_cache.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ImgsPress {

// Makes the resampled rows one after another, top to bottom.
class RowMaker {
public:
    virtual ~RowMaker() = default;
    // Writes output row y, the one after the last, to out; returns the stream rows read so far.
    virtual int row_into(int y, uchar *out) = 0;
};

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

QImage::Format target_format(int channels)
{
    return channels == 1 ? QImage::Format_Grayscale8
        : channels == 3  ? QImage::Format_RGB888
                         : QImage::Format_RGBA8888_Premultiplied;
}

// Enlarging takes the float passes, which keep a small picture blown up
// as exact as a double-precision Lanczos; reducing the fixed-point ones.
bool enlarging(const QSize &source, const QSize &target)
{
    return target.width() > source.width() || target.height() > source.height();
}

size_t rounded_up(size_t value, size_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

double rounded_up(double value, double multiple)
{
    return std::ceil(value / multiple) * multiple;
}

// The sizes of the resampler's buffers, in elements: as size_t to
// allocate them, as double to estimate them for any claimed size.
template <typename Number>
struct Buffers {
    Number words;  // of one widened row
    Number widened;  // batch_rows rows and a zero one, each with room for one word more
    Number block;  // batch_rows rows side by side, with a kernel's reach of zero pairs past them
    Number ring_stride;  // values of one filtered row, padded for the vertical pass
    Number ring_rows;  // the vertical kernel's and a batch more, in whole batches
    Number ring;

    Buffers(int source_width, int target_width, int channels, int across_pairs, int down_taps)
    {
        const Number rows = batch_rows, lanes = Number(channels);
        words = rounded_up(Number(source_width), Number(2)) / 2 * lanes;
        widened = (rows + 1) * (words + 1);
        block = (words + Number(across_pairs) * lanes) * rows;
        ring_stride = rounded_up(Number(target_width) * lanes + 1, Number(32));
        ring_rows = rounded_up(Number(down_taps) + rows, rows);
        ring = ring_rows * ring_stride;
    }
};

// Enlarging: rows are filtered across one by one, in floats, into a ring
// that holds just the rows the current output row needs.
class FloatResampler : public RowMaker {
public:
    FloatResampler(const RowStream &stream, const Kernel &across, const Kernel &down, int out_width,
                   const FloatPasses &passes)
            : stream_(stream), passes_(passes), layout_(row_layout(stream.format)),
              lanes_(layout_ == RowLayout::Grey ? 1 : 4), channels_(channels_of(layout_)),
              in_width_(stream.size.width()), out_width_(out_width), row_values_(out_width_ * channels_),
              ring_stride_(static_cast<size_t>(row_values_) + 4),
              capacity_(down.taps), across_ {across.taps, across.stride, across.first.data(),
                                             across.count.data(), across.weights.data()},
              down_(down), wide_((static_cast<size_t>(in_width_) + static_cast<size_t>(across.stride))
                                     * static_cast<size_t>(lanes_),
                                 0.0f),
              ring_(static_cast<size_t>(capacity_) * ring_stride_), rows_(static_cast<size_t>(capacity_))
    {
    }

    int row_into(int y, uchar *out) override
    {
        const int first = down_.first[static_cast<size_t>(y)];
        const int count = down_.count[static_cast<size_t>(y)];
        for (; next_row_ < first + count; ++next_row_) {
            const uchar *row = stream_.next_row();
            if (next_row_ >= first)
                filter_across(row, next_row_);
        }
        for (int k = 0; k < count; ++k)
            rows_[static_cast<size_t>(k)] = ring_row(first + k);
        passes_.down(rows_.data(), &down_.weights[static_cast<size_t>(y) * down_.stride], count, row_values_,
                     channels_, out);
        return next_row_;
    }

    // The heap it takes for a source of the width and channels, the kernels aside.
    static double bytes(int source_width, int target_width, int channels, int across_taps, int down_taps)
    {
        const double lanes = channels == 1 ? 1 : 4, stride = (across_taps + 7) / 8 * 8;
        return ((double(source_width) + stride) * lanes
                + double(down_taps) * (double(target_width) * channels + 4))
            * sizeof(float);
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
    const FloatPasses &passes_;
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
    std::vector<float> wide_;  // one widened source row, zero past its end
    std::vector<float> ring_;
    std::vector<const float *> rows_;
    int next_row_ = 0;
};

// Reducing: batches of source rows are filtered across, in fixed point,
// into a ring that holds just the rows the current output row needs and
// the batch after them.
class FixedResampler : public RowMaker {
public:
    FixedResampler(const RowStream &stream, const Kernel &across, const Kernel &down, int out_width,
                   const FixedPasses &passes)
            : stream_(stream), passes_(passes), layout_(row_layout(stream.format)),
              channels_(channels_of(layout_)), in_width_(stream.size.width()),
              in_height_(stream.size.height()), out_width_(out_width),
              row_values_(out_width_ * channels_), across_ {across.pairs, across.bits,
                                                            across.first_pair.data(),
                                                            across.pair_weights.data()},
              down_(down), sizes_(in_width_, out_width_, channels_, across.pairs, down.taps),
              capacity_(static_cast<int>(sizes_.ring_rows)), widened_(sizes_.widened, 0),
              block_(sizes_.block, 0), ring_(sizes_.ring, 0), rows_(static_cast<size_t>(2 * down.pairs))
    {
    }

    int row_into(int y, uchar *out) override
    {
        const int first = down_.first[size_t(y)], end = first + down_.count[size_t(y)];
        while (rows_read_ < end)
            filter_batch();
        // Rows of weight zero in the pairs: any row the ring holds.
        const int from = 2 * down_.first_pair[size_t(y)];
        for (size_t k = 0; k < rows_.size(); ++k) {
            const int row = from + static_cast<int>(k);
            rows_[k] = ring_row(row >= first && row < end ? row : first);
        }
        passes_.down(rows_.data(), &down_.pair_weights[size_t(y) * size_t(down_.pairs)], down_.pairs,
                     down_.bits, row_values_, channels_, out);
        return rows_read_;
    }

    // The heap it takes for a source of the width and channels, the kernels aside.
    static double bytes(int source_width, int target_width, int channels, int across_taps, int down_taps)
    {
        const Buffers<double> sizes(source_width, target_width, channels, across_taps / 2 + 1, down_taps);
        return (sizes.widened + sizes.block) * sizeof(uint32_t) + sizes.ring * sizeof(int16_t);
    }

private:
    int16_t *ring_row(int input_row)
    {
        return ring_.data() + static_cast<size_t>(input_row % capacity_) * sizes_.ring_stride;
    }

    uint32_t *widened_row(int r) { return widened_.data() + static_cast<size_t>(r) * (sizes_.words + 1); }

    // The next batch_rows rows, fewer at the picture's end, where the rest
    // are zero rows. A batch starts at a multiple of batch_rows, so its rows
    // lie one after another in the ring; rows past the end land where no
    // row still needed lies.
    void filter_batch()
    {
        const int batch = std::min(batch_rows, in_height_ - rows_read_);
        const uint32_t *widened[batch_rows];
        for (int r = 0; r < batch_rows; ++r) {
            widened[r] = widened_row(r < batch ? r : batch_rows);
            if (r < batch)
                passes_.widen(stream_.next_row(), layout_, in_width_, widened_row(r));
        }
        passes_.interleave(widened, static_cast<int>(sizes_.words), block_.data());
        passes_.across(block_.data(), across_, out_width_, channels_, ring_row(rows_read_),
                       sizes_.ring_stride);
        rows_read_ += batch;
    }

    const RowStream &stream_;
    const FixedPasses &passes_;
    const RowLayout layout_;
    const int channels_;
    const int in_width_;
    const int in_height_;
    const int out_width_;
    const int row_values_;
    const PairTaps across_;
    const Kernel &down_;
    const Buffers<size_t> sizes_;
    const int capacity_;
    std::vector<uint32_t> widened_;
    std::vector<uint32_t> block_;
    std::vector<int16_t> ring_;
    std::vector<const int16_t *> rows_;
    int rows_read_ = 0;
};

}  // namespace

double resampling_bytes(const QSize &source, const QSize &target, int channels)
{
    const int across_taps = kernel_taps(source.width(), target.width());
    const int down_taps = kernel_taps(source.height(), target.height());
    const double buffers = enlarging(source, target)
        ? FloatResampler::bytes(source.width(), target.width(), channels, across_taps, down_taps)
        : FixedResampler::bytes(source.width(), target.width(), channels, across_taps, down_taps);
    // Per position: first, count and first pair, the floats and the pairs.
    const auto kernel_bytes = [](int positions, int taps) {
        return double(positions)
            * (3 * sizeof(int) + ((taps + 7) / 8 * 8) * sizeof(float) + (taps / 2 + 1) * 4);
    };
    return buffers + kernel_bytes(target.width(), across_taps) + kernel_bytes(target.height(), down_taps);
}

ResampledRows::ResampledRows(const RowStream &stream, const QSize &target, const ResamplePasses &passes)
        : stream_(stream), size_(target), across_(planned_kernel(stream.size.width(), target.width())),
          down_(planned_kernel(stream.size.height(), target.height()))
{
    if (enlarging(stream.size, target))
        maker_ = std::make_unique<FloatResampler>(stream_, *across_, *down_, target.width(), passes.floats);
    else
        maker_ = std::make_unique<FixedResampler>(stream_, *across_, *down_, target.width(), passes.fixed);
}

ResampledRows::~ResampledRows() = default;

QImage::Format ResampledRows::format() const
{
    return target_format(channels_of(row_layout(stream_.format)));
}

void ResampledRows::next_row_into(uchar *out)
{
    int rows_read = maker_->row_into(rows_made_++, out);
    // Read to the end: damage in the last rows must not go unnoticed.
    if (rows_made_ == size_.height())
        for (; rows_read < stream_.size.height(); ++rows_read)
            stream_.next_row();
}

QImage resample_stream(const RowStream &stream, int width, int height, const ResamplePasses &passes)
{
    QImage target(width, height, target_format(channels_of(row_layout(stream.format))));
    if (target.isNull()) {
        for (int row = 0; row < stream.size.height(); ++row)
            stream.next_row();
        return target;
    }
    ResampledRows rows(stream, target.size(), passes);
    for (int y = 0; y < height; ++y)
        rows.next_row_into(target.scanLine(y));
    target.setColorSpace(stream.color_space);
    return target;
}

}  // namespace ImgsPress
