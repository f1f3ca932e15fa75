// The benchmark's driver:
//   zelkora_bench make FOLDER           writes the photo batch (fixed seed)
//   zelkora_bench make-huge FOLDER      writes one 12000 x 8400 photo-like JPEG
//   zelkora_bench make-set FOLDER NAME WIDTH HEIGHT FIRST COUNT jpeg|progressive|png
//                                       COUNT photo-like pictures of one size
//   zelkora_bench make-products FOLDER FIRST COUNT
//                                       product photos on white, JPEG and PNG
//   zelkora_bench make-cmyk FOLDER PLAIN_FOLDER FIRST COUNT [PROFILE]
//                                       12 MP Adobe CMYK JPEGs with the CMYK profile
//                                       (default: Ghostscript's) embedded, and the
//                                       same files without it
//   zelkora_bench add-exif FROM TO      copies FROM's JPEGs into TO with a camera's Exif
//   zelkora_bench run WORKDIR           one batch run over WORKDIR/imgs, as the button does
//   zelkora_bench per-picture WORKDIR   the same walk, timing each file's step (median ms)
//   zelkora_bench psnr SOURCE OUTPUT    OUTPUT against a double-precision Lanczos of SOURCE
#include "batch/batch_callbacks.h"
#include "batch/batch_run.h"
#include "batch/codec/picture_io.h"
#include "batch/dir_walk.h"
#include "batch/picture_prefetch.h"
#include "batch/process_setup.h"
#include "batch/resample/lanczos.h"
#include "cmyk_batch.h"
#include "photo_batch.h"
#include "reference_lanczos.h"
#include "shell/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int run(const QString &workdir)
{
    Settings::use_working_folder(workdir);
    QElapsedTimer clock;
    clock.start();
    ImgsPress::run_batch();
    std::fprintf(stderr, "wall_ms %lld\n", clock.elapsed());
    return 0;
}

// The batch run's walk with the same read-ahead, timing each file's step.
int per_picture(const QString &workdir)
{
    Settings::use_working_folder(workdir);
    std::vector<double> times;
    ImgsPress::PicturePrefetch prefetch(Settings::new_width, Settings::outputdir);
    ImgsPress::WalkCallbacks callbacks;
    callbacks.folder = ImgsPress::printDir;
    callbacks.file = [&](const QString &path) {
        QElapsedTimer clock;
        clock.start();
        ImgsPress::process_file(path, &prefetch);
        times.push_back(clock.nsecsElapsed() / 1e6);
    };
    callbacks.listing = [&](const QStringList &paths) {
        prefetch.announce(paths);
    };
    ImgsPress::BFS_Dir_reporting(Settings::inputdir, callbacks);
    if (times.empty())
        return 1;
    std::sort(times.begin(), times.end());
    std::fprintf(stderr, "median_ms %.1f\n", times[times.size() / 2]);
    return 0;
}

int compare(const QString &source_path, const QString &output_path)
{
    ImgsPress::PictureSource source(source_path), output(output_path);
    const QImage ours = output.decode_full().convertToFormat(QImage::Format_RGB888);
    const QImage full = source.decode_full().convertToFormat(QImage::Format_RGB888);
    const QImage reference = reference_lanczos(full, ours.width(), ours.height());
    std::printf("psnr_db %.2f\n", psnr(reference, ours));
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    ImgsPress::set_up_process();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args[1] == "make")
            return make_photo_batch(args[2]) ? 0 : 1;
        if (args.size() == 3 && args[1] == "make-huge")
            return make_huge_photo(args[2]) ? 0 : 1;
        if (args.size() == 9 && args[1] == "make-set")
            return make_photo_set(args[2], args[3], QSize(args[4].toInt(), args[5].toInt()), args[6].toInt(),
                                  args[7].toInt(), args[8])
                ? 0
                : 1;
        if (args.size() == 5 && args[1] == "make-products")
            return make_products(args[2], args[3].toInt(), args[4].toInt()) ? 0 : 1;
        if ((args.size() == 6 || args.size() == 7) && args[1] == "make-cmyk")
            return make_cmyk_set(args[2], args[3], args[4].toInt(), args[5].toInt(),
                                 args.size() == 7 ? args[6] : QStringLiteral(CMYK_PROFILE))
                ? 0
                : 1;
        if (args.size() == 4 && args[1] == "add-exif")
            return copy_with_camera_exif(args[2], args[3]) ? 0 : 1;
        if (args.size() == 3 && args[1] == "run")
            return run(args[2]);
        if (args.size() == 3 && args[1] == "per-picture")
            return per_picture(args[2]);
        if (args.size() == 4 && args[1] == "psnr")
            return compare(args[2], args[3]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "zelkora_bench: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: zelkora_bench make FOLDER | make-huge FOLDER | make-set ... | make-products ... | "
                 "make-cmyk ... | add-exif FROM TO | "
                 "run WORKDIR | "
                 "per-picture WORKDIR | "
                 "psnr SOURCE OUTPUT\n");
    return 2;
}
