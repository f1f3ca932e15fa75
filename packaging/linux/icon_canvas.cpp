// Centres a picture, pixel for pixel, on a transparent square canvas, so that
// an icon drawn at a size the icon themes have no folder for can be installed
// at the nearest size they do have without being resampled.
#include "icon_canvas_image.h"

#include <QCoreApplication>
#include <QImage>
#include <cstdio>

namespace {

int refuse(const QString &why)
{
    std::fprintf(stderr, "icon_canvas: %s\n", qUtf8Printable(why));
    return 1;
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
    if (!centred_on_canvas(picture.convertToFormat(QImage::Format_ARGB32), side).save(args[3], "PNG"))
        return refuse("cannot write " + args[3]);
    return 0;
}
