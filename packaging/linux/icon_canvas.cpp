// Centres a picture, pixel for pixel, on a transparent square canvas, so that
// an icon drawn at a size the icon themes have no folder for can be installed
// at the nearest size they do have without being resampled.
#include <QCoreApplication>
#include <QImage>
#include <cstdio>
#include <cstring>

namespace {

int refuse(const QString &why)
{
    std::fprintf(stderr, "icon_canvas: %s\n", qUtf8Printable(why));
    return 1;
}

// Rows are copied as bytes: no painter, so no premultiplied round trip.
QImage centredOnCanvas(const QImage &picture, int side)
{
    QImage canvas(side, side, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    const int left = (side - picture.width()) / 2;
    const int top = (side - picture.height()) / 2;
    const size_t rowBytes = size_t(picture.width()) * 4;
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(canvas.scanLine(top + y) + size_t(left) * 4, picture.constScanLine(y), rowBytes);
    return canvas;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return refuse("usage: icon_canvas SOURCE.png SIDE TARGET.png");
    bool sideIsNumber = false;
    const int side = args[2].toInt(&sideIsNumber);
    if (!sideIsNumber || side <= 0 || side > 1024)
        return refuse("side must be a number from 1 to 1024: " + args[2]);
    const QImage picture(args[1]);
    if (picture.isNull())
        return refuse("cannot read " + args[1]);
    if (picture.width() > side || picture.height() > side)
        return refuse(args[1] + " is larger than the canvas");
    if (!centredOnCanvas(picture.convertToFormat(QImage::Format_ARGB32), side).save(args[3], "PNG"))
        return refuse("cannot write " + args[3]);
    return 0;
}
