/*
 * Sends CMYK and RGB JPEGs through the whole batch and measures how far the written colours lie
 * from references computed here. Those references start from the samples as libjpeg delivers them,
 * pass through Little CMS or a plain formula, are scaled by lanczos_resize() to the size of the
 * batch's result, and are compared with it in Lab by delta_e(). Other tests drive the profile
 * sampler and the converter directly, for memory accounting, for agreement between two conversion
 * paths and for first use by several threads. initTestCase() has to load the CMYK profile before
 * any row or test reads it.
 */
#include "batch/codec/cmyk_profile_grid.h"
#include "batch/codec/cmyk_to_srgb.h"
#include "batch/codec/picture_io.h"
#include "batch/imgs_press.h"
#include "batch/resample/lanczos.h"
#include "hostile_inputs.h"
#include "icc_inputs.h"
#include "libjpeg_header.h"
#include "shell/settings.h"
#include "test_support.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <lcms2.h>
#include <memory>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace {

using Hostile::CmykStorage;

// Every storage except PlainCmyk holds 255 minus the ink, so 0 means full ink there. The answer
// picks the Little CMS input format that matches stored_samples().
bool inverted(CmykStorage storage)
{
    return storage != CmykStorage::PlainCmyk;
}

// An unreadable file gives an empty array rather than an error, so a caller that depends on the
// profile has to test isEmpty() itself.
QByteArray profile(const char *path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Ink amounts (0 = none) of a photo-like picture: the texture's colours as
// inks over a black ramp.
std::vector<uchar> photo_inks(int width, int height)
{
    const QImage texture = textured_picture(width, height);
    std::vector<uchar> inks(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uchar *rgb = texture.constScanLine(y) + x * 3;
            uchar *ink = &inks[(size_t(y) * width + x) * 4];
            // Cyan, magenta and yellow are the complements of red, green and blue: a red of 200
            // becomes a cyan of 55.
            ink[0] = uchar(255 - rgb[0]);
            ink[1] = uchar(255 - rgb[1]);
            ink[2] = uchar(255 - rgb[2]);
            // Black rises from left to right and stays below 180: at width 640 the last column
            // gets 639 * 180 / 640 = 179. Even the darkest column therefore leaves the other inks
            // some influence on the result.
            ink[3] = uchar(x * 180 / width);
        }
    return inks;
}

// The samples as stored, decoded at full size without any conversion.
std::vector<uchar> stored_samples(const QByteArray &jpeg)
{
    // The decompressor has to have its header read by the time this object is built, because the
    // output settings below are only valid between reading the header and starting to decompress.
    LibjpegHeader header(jpeg);
    jpeg_decompress_struct &info = header.info;
    // For a YCCK file libjpeg still does the arithmetic from YCC to CMY under this setting, while
    // a CMYK file passes through untouched. Neither case undoes Adobe's inversion, so the caller
    // has to know which way round the samples are.
    info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    std::vector<uchar> samples(size_t(info.output_width) * info.output_height * 4);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines() advances output_scanline, so the row pointer is worked out afresh
        // on each pass. Rows are packed without padding, four bytes a pixel.
        JSAMPROW row = &samples[size_t(info.output_scanline) * info.output_width * 4];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return samples;
}

// A Little CMS transform handle is a plain void pointer, which unique_ptr cannot delete by itself.
struct TransformDeleter {
    void operator()(void *transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// Takes ownership of both profile handles and closes them, so callers may open profiles right in
// the argument list and must not use them afterwards.
Transform transform_between(cmsHPROFILE from, cmsUInt32Number from_format, cmsHPROFILE to,
                            cmsUInt32Number to_format, cmsUInt32Number flags)
{
    Transform transform(cmsCreateTransform(from, from_format, to, to_format, INTENT_PERCEPTUAL, flags));
    // A finished transform no longer needs its profiles, so they can be closed here, before the
    // first pixel is converted.
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return transform;
}

// Little CMS's own conversion of the stored samples into sRGB.
QImage converted_by_lcms(const std::vector<uchar> &samples, int width, int height, const QByteArray &icc,
                         bool inverted_samples)
{
    // The _REV format makes Little CMS read 0 as full ink, which is how the Adobe storages hold
    // their samples. Using the wrong one of the two would turn the reference into a negative.
    const Transform transform =
        transform_between(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())),
                          inverted_samples ? TYPE_CMYK_8_REV : TYPE_CMYK_8, cmsCreate_sRGBProfile(),
                          TYPE_RGB_8, cmsFLAGS_BLACKPOINTCOMPENSATION);
    QImage image(width, height, QImage::Format_RGB888);
    // Converted row by row because QImage pads each scan line to a multiple of four bytes while
    // the samples are packed: a row of 5 RGB pixels takes 16 bytes in the image, not 15.
    for (int y = 0; y < height; ++y)
        cmsDoTransform(transform.get(), &samples[size_t(y) * width * 4], image.scanLine(y),
                       cmsUInt32Number(width));
    return image;
}

// The formula for profile-less Adobe CMYK, as browsers have it.
QImage converted_plainly(const std::vector<uchar> &samples, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // These samples are inverted, 255 meaning no ink, so multiplying by the black sample
            // darkens: 255 and 255 give 255, 128 and 128 give 128 * 128 / 255 = 64, and a black
            // sample of 0 gives 0.
            const uchar *cmyk = &samples[(size_t(y) * width + x) * 4];
            uchar *rgb = image.scanLine(y) + x * 3;
            for (int c = 0; c < 3; ++c)
                rgb[c] = uchar(cmyk[c] * cmyk[3] / 255);
        }
    return image;
}

// A row of random ink amounts that starts with pixels of no ink and of full ink.
std::vector<uchar> random_inks(int width)
{
    std::vector<uchar> cmyk(size_t(width) * 4);
    // A fixed seed gives the same inks on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition, and the value is taken from bits 16 to 23 because the low
    // bits of such a generator repeat after short periods.
    unsigned seed = 7;
    for (uchar &value : cmyk) {
        seed = seed * 1103515245u + 12345u;
        value = uchar(seed >> 16);
    }
    // Sixteen bytes are four pixels of four inks, so the two fills take eight pixels and width
    // must be at least 8. For a converter told that its samples are inverted, the two blocks swap
    // their meaning.
    std::fill_n(cmyk.begin(), 16, uchar(0));
    std::fill_n(cmyk.begin() + 16, 16, uchar(255));
    return cmyk;
}

std::vector<uchar> converted(const ImgsPress::CmykToSrgb &colours, const std::vector<uchar> &cmyk)
{
    // Four bytes go in and three come out for each pixel: 4099 pixels are 16396 bytes of CMYK and
    // 12297 of RGB.
    std::vector<uchar> rgb(cmyk.size() / 4 * 3);
    colours.convert(cmyk.data(), rgb.data(), int(cmyk.size() / 4));
    return rgb;
}

struct ColourDifference {
    double mean = 0.0;
    double max = 0.0;
};

// CIE76 between two sRGB pictures of one size.
ColourDifference delta_e(const QImage &a, const QImage &b)
{
    // TYPE_Lab_DBL writes three doubles a pixel, the layout of cmsCIELab, so the transform can
    // fill the vectors below directly.
    const Transform to_lab = transform_between(cmsCreate_sRGBProfile(), TYPE_RGB_8,
                                               cmsCreateLab4Profile(nullptr), TYPE_Lab_DBL, cmsFLAGS_NOCACHE);
    ColourDifference difference;
    std::vector<cmsCIELab> lab_a(size_t(a.width())), lab_b(size_t(a.width()));
    for (int y = 0; y < a.height(); ++y) {
        // Both pictures are walked by the size of a, so b must be at least as large, and both must
        // be RGB888 because the transform reads three bytes a pixel.
        cmsDoTransform(to_lab.get(), a.constScanLine(y), lab_a.data(), cmsUInt32Number(a.width()));
        cmsDoTransform(to_lab.get(), b.constScanLine(y), lab_b.data(), cmsUInt32Number(a.width()));
        for (int x = 0; x < a.width(); ++x) {
            const double e = cmsDeltaE(&lab_a[size_t(x)], &lab_b[size_t(x)]);
            difference.mean += e;
            difference.max = std::max(difference.max, e);
        }
    }
    // Until this point mean holds the sum over all pixels. The width is made a double first so
    // that the pixel count is not multiplied as an int.
    difference.mean /= double(a.width()) * a.height();
    return difference;
}

QImage output_picture(const QString &path)
{
    // Callers hand the result to delta_e(), which relies on three bytes a pixel whatever format
    // the decoder returns.
    return ImgsPress::PictureSource(path).decode_full().convertToFormat(QImage::Format_RGB888);
}

void run_batch_quietly()
{
    LogCapture log;
    ImgsPress::run_batch();
}

}  // namespace

// The profile is loaded once and not changed afterwards; a test that needs a variant copies it
// first.
class CmykColourTest : public QObject {
    Q_OBJECT

    QByteArray cmyk_profile_;

private slots:
    void initTestCase()
    {
        cmyk_profile_ = profile(CMYK_PROFILE);
        // A failure in initTestCase() makes Qt Test skip the remaining tests, so none of them runs
        // with an empty profile.
        QVERIFY2(!cmyk_profile_.isEmpty(),
                 "no " CMYK_PROFILE " (Debian's libgs-common; scripts/setup --test installs it)");
    }

    void profiled_cmyk_comes_out_as_little_cms_converts_it_data()
    {
        // The storage travels as an int, which Qt Test can hold in a column without the enum being
        // declared as a metatype.
        QTest::addColumn<int>("storage");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("width");
        QTest::newRow("Adobe CMYK") << int(CmykStorage::AdobeCmyk) << QSize(640, 400) << 300;
        QTest::newRow("Adobe YCCK") << int(CmykStorage::AdobeYcck) << QSize(640, 400) << 300;
        QTest::newRow("CMYK without Adobe marker") << int(CmykStorage::PlainCmyk) << QSize(640, 400) << 300;
        // 1600 pixels down to 400 is a factor of four, so a picture decoded at half size, 800
        // wide, still has twice the pixels wanted.
        QTest::newRow("Adobe CMYK decoded at half size")
            << int(CmykStorage::AdobeCmyk) << QSize(1600, 1000) << 400;
        QTest::newRow("Adobe CMYK enlarged") << int(CmykStorage::AdobeCmyk) << QSize(200, 120) << 300;
    }

    void profiled_cmyk_comes_out_as_little_cms_converts_it()
    {
        QFETCH(int, storage);
        QFETCH(QSize, size);
        QFETCH(int, width);
        WorkFolder work;
        work.create_both();
        // The setting is global and outlasts the test, so each test that runs the batch sets its
        // own width beforehand.
        Settings::new_width = width;
        const QByteArray jpeg =
            Hostile::encode_cmyk_jpeg(photo_inks(size.width(), size.height()), size.width(), size.height(),
                                      CmykStorage(storage), cmyk_profile_, 95);
        write_bytes(work.input("print.jpg"), jpeg);
        run_batch_quietly();

        const QImage ours = output_picture(work.output("print.jpg"));
        // The reference is converted at full size and scaled afterwards, from the very JPEG the
        // batch was given. Loss from encoding the input is thus on both sides and does not count
        // as a difference.
        const QImage direct = converted_by_lcms(stored_samples(jpeg), size.width(), size.height(),
                                                cmyk_profile_, inverted(CmykStorage(storage)));
        const QImage expected = ImgsPress::lanczos_resize(direct, ours.width(), ours.height());
        const ColourDifference difference = delta_e(ours, expected);
        // The mean catches a shift of the whole picture and the maximum a local error that the
        // mean would hide. Both leave room for the loss of writing the result as a JPEG again.
        QVERIFY2(difference.mean <= 2.0 && difference.max < 6.0,
                 qPrintable(QStringLiteral("mean %1, max %2").arg(difference.mean).arg(difference.max)));
        // The written values are already sRGB. A CMYK or other profile left in the file would make
        // viewers convert them a second time.
        QVERIFY(!QImageReader(work.output("print.jpg")).read().colorSpace().isValid());
    }

    void cmyk_without_a_usable_profile_keeps_the_plain_formula_data()
    {
        // Each row embeds something that must not be used for conversion, and all of them have to
        // end at the same plain result as a file with no profile.
        QTest::addColumn<QByteArray>("icc");
        QTest::newRow("no profile") << QByteArray();
        QTest::newRow("a profile that does not parse") << QByteArray(600, 'x');
        QTest::newRow("an RGB profile") << profile(ADOBE_RGB_PROFILE);
        QTest::newRow("a profile claiming a huge table") << Hostile::cmyk_profile_claiming_a_huge_table();
        QTest::newRow("a chain of 20,000 matrices") << Hostile::cmyk_profile_with_matrix_chain(20000);
        QTest::newRow("a float CLUT of 64 MiB declared") << Hostile::cmyk_profile_declaring_float_clut();
    }

    void cmyk_without_a_usable_profile_keeps_the_plain_formula()
    {
        QFETCH(QByteArray, icc);
        WorkFolder work;
        work.create_both();
        Settings::new_width = 300;
        const QByteArray jpeg =
            Hostile::encode_cmyk_jpeg(photo_inks(640, 400), 640, 400, CmykStorage::AdobeCmyk, icc, 95);
        write_bytes(work.input("print.jpg"), jpeg);
        run_batch_quietly();

        const QImage ours = output_picture(work.output("print.jpg"));
        const QImage expected = ImgsPress::lanczos_resize(converted_plainly(stored_samples(jpeg), 640, 400),
                                                          ours.width(), ours.height());
        // Through the profile it would be about 20 away.
        const double mean = delta_e(ours, expected).mean;
        QVERIFY2(mean < 1.0, qPrintable(QString::number(mean)));
        QVERIFY(!QImageReader(work.output("print.jpg")).read().colorSpace().isValid());
    }

    // What the read-ahead counts for a profile against what Little CMS
    // really holds while the grid is made, for every kind of table, both
    // versions (a version 2 profile needs its black point computed).
    void the_cost_counted_covers_what_little_cms_holds_data()
    {
        QTest::addColumn<QByteArray>("icc");
        QTest::newRow("Ghostscript's default CMYK") << cmyk_profile_;
        using Hostile::IccTable;
        const struct {
            const char *name;
            IccTable table;
            int grid;
        } tables[] = {{"lut8", IccTable::Lut8, 17},
                      {"lut16", IccTable::Lut16, 17},
                      {"lutAtoB 8-bit", IccTable::LutAtoB8, 17},
                      {"lutAtoB 16-bit", IccTable::LutAtoB16, 17},
                      {"float CLUT", IccTable::FloatClut, 17},
                      {"float CLUT at the bound", IccTable::FloatClut, 24}};
        // Six tables in two versions make twelve rows. A grid of 17 has 17^4 = 83,521 nodes, one
        // of 24 has 331,776.
        for (const auto &table : tables)
            for (const int version : {2, 4})
                QTest::newRow(qPrintable(
                    QStringLiteral("%1 %2^4, version %3").arg(table.name).arg(table.grid).arg(version)))
                    << Hostile::cmyk_profile_with_table(table.table, table.grid, version);
        // Every element kind, as many as a tag may hold, CLUTs of the most inputs.
        QVector<QByteArray> elements {Hostile::mpe_matrix(4, 8), Hostile::mpe_curve_set(8, 16)};
        // The matrix, the curve set, these thirteen tables and the closing one make sixteen. Their
        // channel counts have to join up, from 4 through 8 in the middle to 3 at the end.
        for (int i = 0; i < 13; ++i)
            elements << Hostile::mpe_float_clut(8, 8, 3);
        elements << Hostile::mpe_float_clut(8, 3, 3);
        QTest::newRow("16 elements") << Hostile::cmyk_profile_with_elements(elements, 2);
    }

    void the_cost_counted_covers_what_little_cms_holds()
    {
        QFETCH(QByteArray, icc);
        const ImgsPress::CmykProfileSampler sampler(icc);
        QVERIFY(sampler.usable());
        ImgsPress::CmykGridRgb rgb[ImgsPress::CmykProfileSampler::nodes_per_plane];
        // All planes are sampled before the peak is read, so that it covers the whole work. They
        // share one buffer because only the memory matters here, not the colours.
        for (int plane = 0; plane < ImgsPress::CmykProfileSampler::planes; ++plane)
            sampler.sample_plane(plane, rgb);
        const qint64 counted = ImgsPress::CmykProfileSampler::held_bytes(icc);
        const qint64 held = sampler.peak_bytes();
        const QString figures =
            QStringLiteral("counted %1 KiB, held %2 KiB").arg(counted / 1024).arg(held / 1024);
        // The first condition keeps the test from passing when nothing was measured at all; the
        // second is the promise itself, that the estimate is never below the real use.
        QVERIFY2(held > 0 && counted >= held, qPrintable(figures));
        // The estimate may not be wildly high either: with 1000 KiB held, up to 1500 + 256 = 1756
        // KiB may be counted. The fixed part gives small profiles some room.
        QVERIFY2(counted <= held * 3 / 2 + 256 * 1024, qPrintable(figures));
    }

    // The vector code where the processor has it, the portable code elsewhere.
    void both_conversions_agree_data()
    {
        QTest::addColumn<bool>("inverted");
        QTest::newRow("inverted") << true;
        QTest::newRow("as stored") << false;
    }

    void both_conversions_agree()
    {
        QFETCH(bool, inverted);
        const ImgsPress::CmykToSrgb colours(cmyk_profile_, inverted);
        // Without this check the two paths could agree merely because neither went through the
        // profile.
        QVERIFY(colours.through_profile());
        // 1027 is 128 * 8 + 3, so code working on eight pixels at a time has three left over to
        // handle.
        constexpr int width = 1027;  // not a multiple of 8
        const std::vector<uchar> cmyk = random_inks(width);
        std::vector<uchar> ours(width * 3), portable(width * 3);
        colours.convert(cmyk.data(), ours.data(), width);
        colours.convert_portable(cmyk.data(), portable.data(), width);
        // The results must match byte for byte, with no tolerance, so that a picture does not
        // depend on the processor it was converted on.
        QVERIFY(ours == portable);
    }

    // Pictures read at once that need a profile not yet sampled share its
    // sampling; each comes out as one read alone does.
    void threads_needing_a_new_profile_at_once_convert_alike()
    {
        // A reserved header byte changed: the same colours from a profile
        // this process has not sampled yet.
        QByteArray fresh = cmyk_profile_;
        // XOR changes the byte whatever it held. Writing to the copy detaches it, so cmyk_profile_
        // keeps its own bytes.
        fresh[110] = char(fresh[110] ^ 1);
        const std::vector<uchar> cmyk = random_inks(4099);
        const std::vector<uchar> expected = converted(ImgsPress::CmykToSrgb(cmyk_profile_, true), cmyk);
        std::promise<void> start;
        // The threads wait on one shared signal, otherwise the first might finish sampling before
        // the last had started and nothing would overlap.
        const std::shared_future<void> started = start.get_future().share();
        // Declared after everything the threads capture by reference. Futures from std::async wait
        // in their destructors, so when a failed check returns early the threads still end before
        // those variables go.
        std::vector<std::future<std::vector<uchar>>> results;
        for (int i = 0; i < 8; ++i)
            results.push_back(std::async(std::launch::async, [&] {
                started.wait();
                return converted(ImgsPress::CmykToSrgb(fresh, true), cmyk);
            }));
        start.set_value();
        for (std::future<std::vector<uchar>> &result : results)
            QVERIFY(result.get() == expected);
    }

    // Adobe RGB is written back with its profile, its values unconverted.
    void rgb_keeps_its_own_profile_unconverted()
    {
        const QByteArray adobe_rgb = profile(ADOBE_RGB_PROFILE);
        QVERIFY(!adobe_rgb.isEmpty());
        WorkFolder work;
        work.create_both();
        Settings::new_width = 300;
        QImage picture = textured_picture(640, 400);
        // This only labels the picture; the pixel values stay as they are.
        picture.setColorSpace(QColorSpace::fromIccProfile(adobe_rgb));
        QVERIFY(picture.colorSpace().isValid());
        write_picture(picture, work.input("rgb.jpg"), "jpeg", 95);
        run_batch_quietly();

        const QImage written = QImageReader(work.output("rgb.jpg")).read();
        // The profile has to come back byte for byte, not just as an equivalent colour space.
        QCOMPARE(written.colorSpace().iccProfile(), adobe_rgb);
        // 400 * 300 / 640 is 187.5, cut to 187. delta_e() reads both pictures as if they were
        // sRGB, which is fine here: the same numbers on both sides give no difference, while a
        // conversion on the way would show.
        const QImage expected = ImgsPress::lanczos_resize(output_picture(work.input("rgb.jpg")), 300, 187);
        const double mean = delta_e(output_picture(work.output("rgb.jpg")), expected).mean;
        QVERIFY2(mean < 1.0, qPrintable(QString::number(mean)));
    }
};

QTEST_GUILESS_MAIN(CmykColourTest)
#include "tst_cmyk_colour.moc"
