/*
 * Separates generated pictures into CMYK inks through Little CMS and stores them as JPEGs, each
 * once with its profile embedded and once without. Separately, copies a folder's JPEGs with camera
 * Exif added. The first failure ends a run with false or an empty result, and files written before
 * it stay on disk.
 */
#include "cmyk_batch.h"

#include "exif_inputs.h"
#include "hostile_inputs.h"
#include "photo_batch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <lcms2.h>
#include <memory>

namespace {

// Little CMS hands out transforms as void pointers, so unique_ptr needs this to free one; it is
// not called for null.
struct TransformDeleter {
    void operator()(void *transform) const { cmsDeleteTransform(transform); }
};

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

std::vector<uchar> separated_inks(const QImage &picture, const QByteArray &cmyk_profile)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(cmyk_profile.constData(), cmsUInt32Number(cmyk_profile.size()));
    // A transform keeps what it needs from the profiles, so both can be closed before it is used.
    // Bytes that are no profile give a null handle and so an empty result.
    std::unique_ptr<void, TransformDeleter> transform(
        cmyk == nullptr ? nullptr
                        : cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0));
    cmsCloseProfile(srgb);
    if (cmyk != nullptr)
        cmsCloseProfile(cmyk);
    if (!transform)
        return {};
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::vector<uchar> inks(size_t(rgb.width()) * rgb.height() * 4);
    // RGB888 scan lines may be padded while the inks are packed, hence one call per row: at 2000
    // wide, row 1 starts at ink byte 8000.
    for (int y = 0; y < rgb.height(); ++y)
        cmsDoTransform(transform.get(), rgb.constScanLine(y), &inks[size_t(y) * rgb.width() * 4],
                       cmsUInt32Number(rgb.width()));
    return inks;
}

bool make_cmyk_set(const QString &folder, const QString &plain_folder, int first, int count,
                   const QString &profile_path)
{
    QFile file(profile_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray profile = file.readAll();
    QDir().mkpath(folder);
    QDir().mkpath(plain_folder);
    constexpr int width = 4000, height = 3000;
    for (int i = first; i < first + count; ++i) {
        // The seed follows from the number, not the range, so print_5 is the same picture whatever
        // first is.
        const std::vector<uchar> inks = separated_inks(
            photo_like(width, height, quint32(qHash(QStringLiteral("print"))) + quint32(i), false), profile);
        if (inks.empty())
            return false;
        const QString name = QString("print_%1.jpg").arg(i);
        for (const bool embedded : {true, false})
            if (!write_file((embedded ? folder : plain_folder) + '/' + name,
                            Hostile::encode_cmyk_jpeg(inks, width, height, Hostile::CmykStorage::AdobeCmyk,
                                                      embedded ? profile : QByteArray(), 90)))
                return false;
    }
    return true;
}

bool copy_with_camera_exif(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (QDirIterator it(from, {"*.jpg"}, QDir::Files); it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray jpeg = file.readAll();
        Hostile::CameraExif camera;
        camera.orientation = 1;
        camera.pixels = QImage::fromData(jpeg).size();
        // 0xE1 marks APP1, the segment Exif travels in; the picture is not encoded again here.
        const QByteArray exif = Hostile::exif_payload(Hostile::camera_exif(camera).tiff);
        if (!write_file(to + '/' + it.fileName(), Hostile::with_segment_after_start(jpeg, 0xE1, exif)))
            return false;
    }
    return true;
}
