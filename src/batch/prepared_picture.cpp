#include "batch/prepared_picture.h"

#include "batch/batch_error.h"
#include "batch/codec/jpeg_writer.h"
#include "batch/codec/picture_io.h"
#include "batch/codec/picture_limits.h"
#include "batch/read_ahead_cost.h"

#include <QFileInfo>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace ImgsPress {

namespace {

// A JPEG resized into the output folder keeps all the detail it can.
constexpr int resized_jpeg_quality = 100;

// A new RGB picture: grey comes out as colour, alpha is laid over white by the encoder.
QImage in_colour(const QImage &picture)
{
    return picture.format() == QImage::Format_Grayscale8 ? picture.convertToFormat(QImage::Format_RGB888)
                                                         : picture;
}

// Where the plan's step writes.
QString destination_of(const FilePlan &plan, FileStep step)
{
    switch (step) {
    case FileStep::Resize:
        return plan.kind == PictureKind::Png ? plan.output_jpeg_path : plan.output_path;
    case FileStep::ConvertInPlace:
        return plan.jpeg_beside_path;
    case FileStep::CopyToOutput:
        break;
    }
    return plan.output_path;
}

// The file opened for the plan, its size and step known; the cost
// admitted before any pixel memory is taken. Null when that failed, the
// failure kept in prepared.
std::unique_ptr<PictureSource> opened(const FilePlan &plan, const Admission &admit, QSize *target,
                                      PreparedPicture &prepared)
{
    std::unique_ptr<PictureSource> source;
    bool failed = false;
    try {
        source = std::make_unique<PictureSource>(plan.path, &prepared.source_identity);
        prepared.size = source->size();
        prepared.step = plan.step_for(prepared.size);
        *target = prepared.step == FileStep::Resize
            ? resized_size(plan.path, prepared.size, plan.target_width)
            : prepared.size;
    } catch (const std::exception &) {
        failed = true;
        prepared.output = PreparationFailure {source ? FailedStage::Decode : FailedStage::Open,
                                              std::current_exception(), QImage()};
    }
    if (admit) {
        // A PNG kept at its width is converted beside itself: its JPEG is held until its turn.
        const bool jpeg_held = prepared.step == FileStep::ConvertInPlace;
        const qint64 fastest =
            !failed ? read_ahead_cost(source->load_for(*target), prepared.size, *target, jpeg_held) : 0;
        const qint64 least =
            !failed ? read_ahead_cost(source->least_load_for(*target), prepared.size, *target, jpeg_held) : 0;
        if (admit(fastest, least) < fastest)
            source->hold_least();
    }
    return failed ? nullptr : std::move(source);
}

// The pixels the step writes: resampled when the width differs, else whole.
QImage decoded(PictureSource &source, const QSize &target)
{
    QImage pixels = target == source.size() ? source.decode_full() : source.decode_resized(target);
    if (pixels.isNull())
        throw std::bad_alloc();
    return pixels;
}

// What the step writes, made from the pixels: a JPEG written and synced
// under a temporary name in its folder, or, for a conversion beside the
// source, the JPEG's bytes.
PreparedOutput output_of(const FilePlan &plan, FileStep step, QImage pixels, const PictureMetadata &metadata)
{
    const QString path = destination_of(plan, step);
    try {
        if (step == FileStep::ConvertInPlace)
            return EncodedJpeg {encode_jpeg(in_colour(pixels), std::nullopt, path, metadata)};
        const std::optional<int> quality = step == FileStep::Resize && plan.kind == PictureKind::Jpeg
            ? std::optional<int>(resized_jpeg_quality)
            : std::nullopt;
        const QImage picture = plan.kind == PictureKind::Png ? in_colour(pixels) : pixels;
        return StagedFile(
            QFileInfo(path).path(),
            [&](QIODevice *file) { write_jpeg(picture, quality, path, metadata, file); }, path);
    } catch (const std::exception &) {
        return PreparationFailure {FailedStage::Output, std::current_exception(), std::move(pixels)};
    }
}

}  // namespace

void PreparedPicture::rethrow_failure_at(FailedStage stage) const
{
    const auto *failure = std::get_if<PreparationFailure>(&output);
    if (failure != nullptr && failure->stage == stage)
        rethrow_if(failure->error);
}

QImage PreparedPicture::pixels_kept() const
{
    const auto *failure = std::get_if<PreparationFailure>(&output);
    return failure != nullptr ? failure->pixels : QImage();
}

qint64 PreparedPicture::held_bytes() const
{
    if (const auto *jpeg = std::get_if<EncodedJpeg>(&output))
        return jpeg->bytes.size();
    return pixels_kept().sizeInBytes();
}

PreparedPicture prepare_picture(const FilePlan &plan, const Admission &admit)
{
    PreparedPicture prepared;
    QSize target;
    std::unique_ptr<PictureSource> source = opened(plan, admit, &target, prepared);
    if (!source)
        return prepared;
    QImage pixels;
    try {
        pixels = decoded(*source, target);
        prepared.damage_warning = source->damage_warning();
        prepared.metadata = source->metadata();
    } catch (const std::exception &) {
        prepared.output = PreparationFailure {FailedStage::Decode, std::current_exception(), QImage()};
        return prepared;
    }
    const bool source_is_jpeg = source->holds_jpeg();
    source.reset();
    if (prepared.step == FileStep::ConvertInPlace && source_is_jpeg)
        prepared.output = SourceJpegKept {};
    else
        prepared.output = output_of(plan, prepared.step, std::move(pixels), prepared.metadata);
    return prepared;
}

QImage decode_again(const FilePlan &plan)
{
    PreparedPicture again;
    QSize target;
    const std::unique_ptr<PictureSource> source = opened(plan, {}, &target, again);
    again.rethrow_failure_at(FailedStage::Open);
    again.rethrow_failure_at(FailedStage::Decode);
    return decoded(*source, target);
}

}  // namespace ImgsPress
