#pragma once

#include <QImage>

// A plain double-precision three-lobe Lanczos, the yardstick for the
// resampler, computed from the filter's definition: every input sample
// weighed by the filter (widened when shrinking), the weights normalised
// over the samples inside the picture, no windows or shortcuts. Works on Grayscale8, RGB888 and
// RGBA8888_Premultiplied (colours then clamped to alpha).
QImage reference_lanczos(const QImage &source, int width, int height);

// Peak signal-to-noise ratio of two pictures of one size and format, in dB.
double psnr(const QImage &a, const QImage &b);

// Bytes per pixel of the three formats above.
int channels_of(QImage::Format format);
