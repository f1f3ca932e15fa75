/*
 * Paints synthetic pictures from seeded random numbers and writes them as JPEG and PNG sets for
 * the benchmarks. Layers of interpolated noise make the photo, which the shop pages and product
 * pictures then reuse as a part pasted into a larger image. The same arguments repeat the same
 * picture, which rests on the random draws keeping their number and order. The writers create
 * their folder first and stop with false at the first picture that cannot be written.
 */
#include "photo_batch.h"

#include <QDir>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A coarse grid of random values, smoothly interpolated.
class ValueNoise {
public:
    // At u = 1 the cell index equals cells and its right neighbour is cells + 1, so each side
    // needs cells + 2 values: 36 in all for 4 cells.
    ValueNoise(int cells, quint32 seed) : cells_(cells), values_(size_t(cells + 2) * (cells + 2))
    {
        QRandomGenerator random(seed);
        for (float &value : values_)
            value = float(random.generateDouble());
    }

    // Blends the four grid values around the point, first across, then down. With 4 cells, u = 0.3
    // gives x = 1.2, so column 1 and a blend of smooth(0.2) = 0.104 towards column 2.
    float at(float u, float v) const  // u, v in [0, 1]
    {
        const float x = u * cells_, y = v * cells_;
        const int i = int(x), j = int(y);
        const float fx = smooth(x - i), fy = smooth(y - j);
        const float top = lerp(value(i, j), value(i + 1, j), fx);
        const float bottom = lerp(value(i, j + 1), value(i + 1, j + 1), fx);
        return lerp(top, bottom, fy);
    }

private:
    // Flat at both 0 and 1, so neighbouring cells meet without a visible crease along the grid
    // lines.
    static float smooth(float t) { return t * t * (3 - 2 * t); }
    static float lerp(float a, float b, float t) { return a + (b - a) * t; }
    float value(int i, int j) const { return values_[size_t(j) * (cells_ + 2) + i]; }

    int cells_;
    std::vector<float> values_;
};

}  // namespace

QImage photo_like(int width, int height, quint32 seed, bool with_transparency)
{
    // More cells mean smaller shapes: across 4000 pixels a broad cell is 1000 wide and a fine one
    // 25. Each layer has its own seed so that their shapes do not coincide.
    const ValueNoise broad(4, seed), middle(24, seed + 1), fine(160, seed + 2), hue(6, seed + 3);
    QImage image(width, height, with_transparency ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator grain(seed + 4);
    for (int y = 0; y < height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const float v = float(y) / height;
        for (int x = 0; x < width; ++x) {
            const float u = float(x) / width;
            // The weights add up to 1, which keeps light between 0 and 1.
            const float light = 0.55f * broad.at(u, v) + 0.3f * middle.at(u, v) + 0.15f * fine.at(u, v);
            const float edge = middle.at(u, v) > 0.5f ? 1.0f : 0.8f;  // sharp contours
            const float tint = hue.at(u, v);
            // One draw from -6 to 6 shared by the three channels, so the grain changes brightness
            // rather than colour.
            const int noise = int(grain.bounded(13u)) - 6;
            // With light 0.5, edge 0.8, weight 0.9 and noise -6 this gives 91 - 6 = 85. The bounds
            // are needed because weights reach 1.2 and noise can go below zero.
            const auto channel = [&](float weight) {
                return qBound(0, int(255 * light * edge * weight) + noise, 255);
            };
            int alpha = 255;
            if (with_transparency) {
                // The swapped coordinates mirror the broad layer about the diagonal, so the cutout
                // does not simply follow the light and dark areas. Below 0.4 is clear, from 0.45
                // on opaque, and the ramp between gives soft rims: 0.425 comes to about 127.
                const float shape = broad.at(v, u);
                alpha = shape < 0.4f ? 0 : (shape < 0.45f ? int((shape - 0.4f) / 0.05f * 255) : 255);
            }
            // Tint moves red and blue in opposite directions, red from 0.7 up to 1.2 and blue from
            // 1.2 down to 0.7; they meet at 0.95.
            row[x] = qRgba(channel(0.7f + 0.5f * tint), channel(0.9f), channel(1.2f - 0.5f * tint), alpha);
        }
    }
    return image;
}

bool make_photo_batch(const QString &folder)
{
    struct Item {
        const char *subfolder;
        const char *name;
        int width, height, count;
        bool png;
    };
    const Item items[] = {
        {"jpeg", "camera12mp", 4000, 3000, 8, false}, {"jpeg", "camera24mp", 6000, 4000, 2, false},
        {"jpeg", "fits", 780, 520, 2, false},         {"jpeg", "small", 400, 300, 2, false},
        {"png", "cutout", 2000, 1500, 6, true},       {"png", "fits", 780, 585, 2, true},
        {"png", "small", 300, 200, 2, true},
    };
    QTextStream out(stdout);
    // Both totals are indexed by the png flag: 0 for JPEG, 1 for PNG.
    double megapixels[2] = {0, 0};
    int files[2] = {0, 0};
    // The seed runs on from picture to picture, so changing a count or the order of the items
    // changes every picture that follows.
    quint32 seed = 20261218;
    for (const Item &item : items) {
        const QString target = folder + '/' + item.subfolder;
        QDir().mkpath(target);
        for (int i = 0; i < item.count; ++i) {
            const QString path =
                QString("%1/%2_%3.%4").arg(target, item.name).arg(i).arg(item.png ? "png" : "jpg");
            QImageWriter writer(path, item.png ? "png" : "jpeg");
            // -1 leaves the setting to the writer's default.
            writer.setQuality(item.png ? -1 : 90);
            if (!writer.write(photo_like(item.width, item.height, seed++, item.png))) {
                out << "cannot write " << path << ": " << writer.errorString() << '\n';
                return false;
            }
            megapixels[item.png] += item.width * double(item.height) / 1e6;
            ++files[item.png];
        }
        out << QString("%1 x %2 %3 x %4 (%5)\n")
                   .arg(item.count)
                   .arg(item.name)
                   .arg(item.width)
                   .arg(item.height)
                   .arg(item.subfolder);
    }
    out << QString("jpeg batch: %1 files, %2 MP; png batch: %3 files, %4 MP\n")
               .arg(files[0])
               .arg(megapixels[0], 0, 'f', 1)
               .arg(files[1])
               .arg(megapixels[1], 0, 'f', 1);
    return true;
}

bool make_huge_photo(const QString &folder)
{
    QDir().mkpath(folder);
    QImageWriter writer(folder + "/huge.jpg", "jpeg");
    writer.setQuality(90);
    // 100.8 million pixels at four bytes each: about 403 MB held in memory while the file is
    // written.
    return writer.write(photo_like(12000, 8400, 99, false));
}

bool make_photo_set(const QString &folder, const QString &name, QSize size, int first, int count,
                    const QString &format)
{
    QDir().mkpath(folder);
    // A format other than "png", "screenshot" and "progressive" gives a baseline JPEG.
    const bool png = format == "png" || format == "screenshot";
    for (int i = first; i < first + count; ++i) {
        const QString path = QString("%1/%2_%3.%4").arg(folder, name).arg(i).arg(png ? "png" : "jpg");
        QImageWriter writer(path, png ? "png" : "jpeg");
        writer.setQuality(png ? -1 : 90);
        writer.setProgressiveScanWrite(format == "progressive");
        // Name and number make the seed, so a set can be extended from a later first without
        // changing its earlier pictures.
        const quint32 seed = quint32(qHash(name)) + quint32(i);
        const QImage picture = format == "screenshot" ? screenshot_like(size.width(), size.height(), seed)
                                                      : photo_like(size.width(), size.height(), seed, png);
        if (!writer.write(picture))
            return false;
    }
    return true;
}

namespace {

// A few rows of "text": short dark runs on a light ground.
void draw_text_block(QImage *image, int top, int height, QRandomGenerator *random)
{
    const int line = 28;
    // A line is drawn only if all 28 rows fit: a block 300 high holds 10 lines, one under 36 none.
    for (int y0 = top + 8; y0 + line <= top + height; y0 += line) {
        int x = 40;
        // The right margin varies from 40 to 339 pixels, for ragged line ends.
        const int end = image->width() - 40 - int(random->bounded(300u));
        while (x < end) {
            const int word = 12 + int(random->bounded(90u));
            for (int y = y0 + 6; y < y0 + 20; ++y) {
                QRgb *row = reinterpret_cast<QRgb *>(image->scanLine(y));
                // About two in three pixels turn dark, which leaves letter-like gaps; the last
                // word is cut at the line's end.
                for (int i = x; i < std::min(x + word, end); ++i)
                    if (random->bounded(3u) != 0)
                        row[i] = qRgb(40, 40, 48);
            }
            x += word + 10;
        }
    }
}

// Clips at the right and bottom only, so left and top must not be negative. Both images must hold
// 32-bit pixels. Nothing is blended: a clear pixel leaves the ground as it is, and any other
// replaces it as opaque.
void paste(QImage *image, const QImage &part, int left, int top)
{
    for (int y = 0; y < part.height() && top + y < image->height(); ++y) {
        const QRgb *from = reinterpret_cast<const QRgb *>(part.constScanLine(y));
        QRgb *to = reinterpret_cast<QRgb *>(image->scanLine(top + y));
        for (int x = 0; x < part.width() && left + x < image->width(); ++x)
            if (qAlpha(from[x]) != 0)
                to[left + x] = from[x] | 0xff000000u;
    }
}

}  // namespace

QImage screenshot_like(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(250, 250, 250));
    QRandomGenerator random(seed);
    int y = 0;
    while (y < height) {
        // Blocks are 300 to 1199 high, and the last is cut to the rows left, so the loop ends
        // exactly at the bottom.
        const int block = std::min(height - y, 300 + int(random.bounded(900u)));
        switch (random.bounded(3u)) {
        case 0:  // a product photo across the page
            // Adding y gives each photo on the page a seed of its own.
            paste(&image, photo_like(width, block, seed + quint32(y), false), 0, y);
            break;
        case 1:  // a coloured banner with text
            for (int i = y; i < y + block; ++i) {
                QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(i));
                // Red is drawn anew for every row, so the banner is finely striped rather than
                // flat.
                std::fill(row, row + width, qRgb(200 + int(random.bounded(40u)), 90, 60));
            }
            draw_text_block(&image, y, block, &random);
            break;
        default:
            draw_text_block(&image, y, block, &random);
            break;
        }
        y += block;
    }
    return image;
}

QImage product_like(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    // Three fifths of each side, pasted one fifth in, leaves equal margins: on 800 x 600, a 480 x
    // 360 object at (160, 120).
    const QImage object = photo_like(width * 3 / 5, height * 3 / 5, seed, false);
    const double cx = object.width() / 2.0, cy = object.height() / 2.0;
    QImage shaped(object.size(), QImage::Format_ARGB32);
    // Starts fully clear, so that paste leaves the white ground showing outside the ellipse.
    shaped.fill(0);
    for (int y = 0; y < object.height(); ++y)
        for (int x = 0; x < object.width(); ++x) {
            // Distances are scaled to the half sides, so the ellipse touches the middle of each
            // edge; the corner (0, 0) gives 1 + 1 = 2 and stays clear.
            const double dx = (x - cx) / cx, dy = (y - cy) / cy;
            if (dx * dx + dy * dy <= 1.0)
                shaped.setPixel(x, y, object.pixel(x, y));
        }
    paste(&image, shaped, width / 5, height / 5);
    return image;
}

bool make_products(const QString &folder, int first, int count)
{
    QDir().mkpath(folder);
    for (int i = first; i < first + count; ++i) {
        // Seeded by the product's number, so its size does not depend on which range is being
        // made.
        QRandomGenerator random(quint32(7000 + i));
        const int width = 800 + int(random.bounded(701u));
        // Whole-number division rounds down: a width of 1001 gives a height of 750 or 1001.
        const int height = width * (3 + int(random.bounded(2u))) / 4;  // 4:3 or square
        const bool png = i % 3 == 0;
        const QString path = QString("%1/product_%2.%3").arg(folder).arg(i).arg(png ? "png" : "jpg");
        QImageWriter writer(path, png ? "png" : "jpeg");
        writer.setQuality(png ? -1 : 90);
        if (!writer.write(product_like(width, height, quint32(i))))
            return false;
    }
    return true;
}
