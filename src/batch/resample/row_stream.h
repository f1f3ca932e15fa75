#pragma once

#include <QColorSpace>
#include <QImage>
#include <QSize>
#include <functional>

namespace ImgsPress {

// A picture that arrives row by row, top to bottom, each row once, in one
// of the formats the resampler reads directly. next_row may throw.
struct RowStream {
    QSize size;
    QImage::Format format;
    QColorSpace color_space;
    std::function<const uchar *()> next_row;
};

}  // namespace ImgsPress
