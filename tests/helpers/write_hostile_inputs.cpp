// Writes every hostile input of the regression set into the folder given;
// with "exif" after it, camera-like Exif (TIFF data) instead, its
// directories laid out in many ways.
#include "exif_inputs.h"
#include "hostile_inputs.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: write_hostile_inputs FOLDER [exif]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    if (argc == 3) {
        for (const bool little : {true, false})
            for (const bool parts : {true, false}) {
                Hostile::CameraExif options;
                options.little_endian = little;
                options.gps = options.thumbnail = parts;
                write_bytes(QStringLiteral("%1/camera_%2_%3.tif").arg(folder).arg(little).arg(parts),
                            Hostile::camera_exif(options).tiff);
            }
        // GPS, pictures and a second Orientation in each of the directories a walk reaches.
        using D = Hostile::ExifDirectory;
        for (const bool little : {true, false})
            for (const D directory :
                 {D::First, D::Thumbnail, D::Exif, D::Interoperability, D::SubIfd, D::SecondExif}) {
                Hostile::ExifPlacement placement;
                placement.little_endian = little;
                placement.gps = placement.preview = placement.strips = placement.second_orientation =
                    directory;
                write_bytes(
                    QStringLiteral("%1/directories_%2_%3.tif").arg(folder).arg(little).arg(int(directory)),
                    Hostile::exif_with_directories(placement));
            }
        return 0;
    }
    for (const Hostile::Input &input : Hostile::all_inputs())
        write_bytes(folder + '/' + input.name, input.bytes);
    return 0;
}
