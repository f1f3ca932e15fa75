#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// A photo-like picture from a fixed seed: layered value noise for smooth
// shapes, sharp edges where layers cross, and a fine grain, like a camera's.
QImage photo_like(int width, int height, quint32 seed, bool with_transparency);

// A tall shop page: text blocks, coloured banners and photos across it.
QImage screenshot_like(int width, int height, quint32 seed);

// A product photo: a photo-like object in the middle of a white picture.
QImage product_like(int width, int height, quint32 seed);

// Writes product photos folder/product_N (N from first on, count of them),
// 800 to 1500 wide, 4:3 or square; every third a PNG, the others JPEGs at 90.
bool make_products(const QString &folder, int first, int count);

// Writes the benchmark batch into folder/jpeg and folder/png and prints
// what it wrote. Returns false when a file cannot be written.
bool make_photo_batch(const QString &folder);

// Writes folder/huge.jpg, 12000 x 8400 at quality 90.
bool make_huge_photo(const QString &folder);

// Writes count photo-like pictures folder/name_N.jpg (or .png with
// transparency), N from first on, each of its own seed; JPEGs at quality
// 90, baseline or progressive; "screenshot" gives opaque PNG shop pages.
bool make_photo_set(const QString &folder, const QString &name, QSize size, int first, int count,
                    const QString &format);
