#pragma once

// Generators of camera-like metadata: Exif as a camera writes it, ICC
// chunks, JFIF density and PNG chunks, whole or broken on purpose.

#include <QByteArray>
#include <QSize>
#include <optional>

namespace Hostile {

// What the camera-like Exif holds; the optional fields replace a pointer
// or value with a broken one.
struct CameraExif {
    bool little_endian = true;
    int orientation = 6;
    QSize pixels {4000, 3000};
    bool pixel_dimensions_as_short = false;
    bool gps = true;
    bool thumbnail = true;
    std::optional<quint32> exif_pointer;
    std::optional<quint32> gps_pointer;
    bool second_gps_pointer = false;
    std::optional<quint32> gps_value_offset;  // where the latitude lies
    std::optional<quint32> thumbnail_directory;  // the first directory's next pointer
    std::optional<quint32> thumbnail_next;  // the thumbnail directory's next pointer
    std::optional<quint32> thumbnail_offset;
    std::optional<quint32> thumbnail_length;
};

// The directories of an Exif laid out over several levels: IFD0, the
// thumbnail's directory after it, IFD0's Exif directory and the
// Interoperability directory that one points to, IFD0's SubIFD and the
// second Exif directory the SubIFD points to.
enum class ExifDirectory { None, First, Thumbnail, Exif, Interoperability, SubIfd, SecondExif };

// Where the parts of such an Exif stand; None leaves a part out.
struct ExifPlacement {
    bool little_endian = true;
    ExifDirectory gps = ExifDirectory::First;  // the GPS pointer
    ExifDirectory preview = ExifDirectory::Thumbnail;  // a JPEG at 0x0201/0x0202
    ExifDirectory strips = ExifDirectory::None;  // a picture in two strips (0x0111/0x0117)
    ExifDirectory second_orientation = ExifDirectory::None;  // besides IFD0's 6, also 6
    ExifDirectory loop_back = ExifDirectory::None;  // an Exif pointer back to IFD0, in one without
    int empty_chained = 0;  // empty directories chained after the thumbnail's
};
QByteArray exif_with_directories(const ExifPlacement &placement);

// The fixture's location, 48°51'29.50" N 2°17'40.10" E, as its GPS
// directory stores the latitude; and what its strips hold.
QByteArray fixture_latitude(bool little_endian);
extern const char strip_text[];

// Texts the camera-like Exif holds.
extern const char camera_make[];
extern const char camera_model[];
extern const char camera_copyright[];
extern const char camera_date[];
extern const char camera_gps_ref[];  // the latitude reference, an inline value
constexpr int camera_resolution = 300;  // dots per inch, X and Y

// Where the parts of a camera-like Exif lie (offsets from the TIFF header).
struct CameraExifLayout {
    QByteArray tiff;
    qint64 maker_note_at = 0;
    qint64 maker_note_size = 0;
    qint64 gps_at = 0;
    qint64 gps_size = 0;  // the GPS directory with its values
    qint64 thumbnail_directory_at = 0;
    qint64 thumbnail_at = 0;
    qint64 thumbnail_size = 0;
};

// TIFF data as a camera writes it into Exif: IFD0 (Make, Model,
// Orientation, resolution 300 dpi, Copyright, Exif and GPS pointers), the
// Exif directory (DateTimeOriginal, a MakerNote, pixel dimensions), a GPS
// directory and a thumbnail directory with its JPEG.
CameraExifLayout camera_exif(const CameraExif &options = {});

// The APP1 payload of Exif: the signature, then the TIFF data.
QByteArray exif_payload(const QByteArray &tiff);
// The APP1 payload of a camera-like Exif with that orientation.
QByteArray camera_exif_segment(int orientation, bool little_endian = true);
// An APP2 payload holding one chunk of an ICC profile.
QByteArray icc_chunk(const QByteArray &part, int number, int count);
// The JPEG (JFIF first, as libjpeg writes it) with its JFIF density replaced.
QByteArray with_jfif_density(const QByteArray &jpeg, int unit, int x, int y);
// The PNG with a chunk inserted before its first IDAT, or before IEND.
QByteArray with_png_chunk(const QByteArray &png, const char *type, const QByteArray &data,
                          bool after_image_data = false);
// A pHYs chunk's data.
QByteArray phys_data(quint32 x, quint32 y, int unit);

}  // namespace Hostile
