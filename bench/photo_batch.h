#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// A photo-like picture from a fixed seed: layered value noise for smooth
// shapes, sharp edges where layers cross, and a fine grain, like a camera's.
QImage photo_like(int width, int height, quint32 seed, bool with_transparency);

// Writes the benchmark batch into folder/jpeg and folder/png and prints
// what it wrote. Returns false when a file cannot be written.
bool make_photo_batch(const QString &folder);

// Writes folder/huge.jpg, 12000 x 8400 at quality 90.
bool make_huge_photo(const QString &folder);

// Writes count photo-like pictures folder/name_N.jpg (or .png with
// transparency), N from first on, each of its own seed; JPEGs at quality
// 90, baseline or progressive.
bool make_photo_set(const QString &folder, const QString &name, QSize size, int first, int count,
                    const QString &format);
