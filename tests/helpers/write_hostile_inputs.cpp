// Writes every hostile input of the regression set into the folder given;
// with a kind after it instead: "exif", camera-like Exif (TIFF data), its
// directories laid out in many ways; "icc", ICC profiles of every table kind
// and the hostile ones; "profiles", 32 small CMYK JPEGs, each with a profile
// of its own that declares a float CLUT of 64 MiB; "large-profiles", the
// same with float CLUTs of 3.8 MiB held, just within the bounds;
// "png-profiles", 32 small PNGs, each with an RGB profile of its own of
// nearly 8 MiB, deflated.
#include "exif_inputs.h"
#include "hostile_inputs.h"
#include "icc_inputs.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {

void write_camera_exif(const QString &folder)
{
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
            placement.gps = placement.preview = placement.strips = placement.second_orientation = directory;
            write_bytes(
                QStringLiteral("%1/directories_%2_%3.tif").arg(folder).arg(little).arg(int(directory)),
                Hostile::exif_with_directories(placement));
        }
}

void write_profiles(const QString &folder)
{
    using Hostile::IccTable;
    const struct {
        const char *name;
        IccTable table;
    } tables[] = {{"lut8", IccTable::Lut8},
                  {"lut16", IccTable::Lut16},
                  {"a_to_b_8", IccTable::LutAtoB8},
                  {"a_to_b_16", IccTable::LutAtoB16},
                  {"float_clut", IccTable::FloatClut}};
    for (const auto &table : tables)
        write_bytes(QStringLiteral("%1/%2.icc").arg(folder, table.name),
                    Hostile::cmyk_profile_with_table(table.table, 5));
    write_bytes(folder + "/matrix_chain.icc", Hostile::cmyk_profile_with_matrix_chain(40));
    write_bytes(
        folder + "/curve_set.icc",
        Hostile::cmyk_profile_with_elements({Hostile::mpe_curve_set(4, 3), Hostile::mpe_matrix(4, 3)}));
    write_bytes(folder + "/declared_float_clut.icc", Hostile::cmyk_profile_declaring_float_clut());
    write_bytes(folder + "/huge_table.icc", Hostile::cmyk_profile_claiming_a_huge_table());
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString kind = argc == 3 ? QString::fromLatin1(argv[2]) : QString();
    const QStringList kinds {"", "exif", "icc", "profiles", "large-profiles", "png-profiles"};
    if (argc < 2 || argc > 3 || !kinds.contains(kind)) {
        std::fprintf(stderr,
                     "usage: write_hostile_inputs FOLDER [exif|icc|profiles|large-profiles|png-profiles]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    if (kind == "exif") {
        write_camera_exif(folder);
        return 0;
    }
    if (kind == "icc") {
        write_profiles(folder);
        return 0;
    }
    QVector<Hostile::Input> inputs;
    if (kind == "profiles")
        inputs = Hostile::cmyk_jpegs_with_distinct_profiles(32, Hostile::cmyk_profile_declaring_float_clut());
    else if (kind == "png-profiles")
        inputs = Hostile::pngs_with_distinct_large_profiles(32);
    else if (kind == "large-profiles")
        inputs = Hostile::cmyk_jpegs_with_distinct_profiles(
            32, Hostile::cmyk_profile_with_table(Hostile::IccTable::FloatClut, 24));
    else
        inputs = Hostile::all_inputs();
    for (const Hostile::Input &input : inputs)
        write_bytes(folder + '/' + input.name, input.bytes);
    return 0;
}
