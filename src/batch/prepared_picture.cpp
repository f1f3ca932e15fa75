#include "batch/prepared_picture.h"

#include "batch/batch_error.h"
#include "batch/codec/jpeg_writer.h"
#include "batch/codec/picture_io.h"
#include "batch/codec/picture_limits.h"

#include <QFileInfo>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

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

// The same for rows.
RowStream in_colour(RowStream rows)
{
    if (rows.format != QImage::Format_Grayscale8)
        return rows;
    const size_t width = size_t(rows.size.width());
    const auto colour = std::make_shared<std::vector<uchar>>(width * 3);
    const std::function<const uchar *()> next_row = std::move(rows.next_row);
    rows.format = QImage::Format_RGB888;
    rows.next_row = [next_row, colour, width] {
        const uchar *grey = next_row();
        uchar *out = colour->data();
        for (size_t x = 0; x < width; ++x, out += 3)
            out[0] = out[1] = out[2] = grey[x];
        return static_cast<const uchar *>(colour->data());
    };
    return rows;
}

// The quality the plan's step writes its JPEG at; the encoder's default without one.
std::optional<int> quality_of(const FilePlan &plan, FileStep step)
{
    return step == FileStep::Resize && plan.kind == PictureKind::Jpeg
        ? std::optional<int>(resized_jpeg_quality)
        : std::nullopt;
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
// admitted before any pixel memory is taken, least telling whether the
// decoder was made to hold the least it can. Null when that failed, the
// failure kept in prepared.
std::unique_ptr<PictureSource> opened(const FilePlan &plan, const Admission &admit, QSize *target,
                                      PreparedPicture &prepared, bool *least = nullptr)
{
    std::unique_ptr<PictureSource> source;
    bool failed = false;
    try {
        source = std::make_unique<PictureSource>(plan.path, &prepared.source_identity, admit.header);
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
    if (admit.cost) {
        // A PNG kept at its width is converted beside itself: its JPEG is held until its turn.
        const bool jpeg_held = prepared.step == FileStep::ConvertInPlace;
        const qint64 fastest =
            !failed ? preparation_bytes(source->memory_for(*target), prepared.size, *target, jpeg_held) : 0;
        const qint64 least_cost = !failed
            ? preparation_bytes(source->least_memory_for(*target), prepared.size, *target, jpeg_held)
            : 0;
        if (admit.cost(fastest, least_cost) < fastest) {
            source->hold_least();
            if (least != nullptr)
                *least = true;
        }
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
            return EncodedJpeg {encode_jpeg(in_colour(pixels), std::nullopt, metadata)};
        const QImage picture = plan.kind == PictureKind::Png ? in_colour(pixels) : pixels;
        return StagedFile(
            QFileInfo(path).path(),
            [&](QIODevice *file) { write_jpeg(picture, quality_of(plan, step), metadata, file); }, path);
    } catch (const WriteFailed &failure) {  // of the JPEG encoded beside the source
        return PreparationFailure {FailedStage::Output,
                                   std::make_exception_ptr(CannotWrite(path, failure.reason())),
                                   std::move(pixels)};
    } catch (const std::exception &) {
        return PreparationFailure {FailedStage::Output, std::current_exception(), std::move(pixels)};
    }
}

// The rows a stream has handed on, and whether it threw, which is decoding failing.
struct RowsTaken {
    int count = 0;
    bool failed = false;
};

RowStream counted(RowStream rows, RowsTaken *taken)
{
    const std::function<const uchar *()> next_row = std::move(rows.next_row);
    rows.next_row = [next_row, taken] {
        try {
            const uchar *row = next_row();
            ++taken->count;
            return row;
        } catch (...) {
            taken->failed = true;
            throw;
        }
    };
    return rows;
}

// A resized picture whose rows go into its JPEG as they are made, so that
// the result is never whole; with the metadata given, else the source's
// as it stands once the rows are ready to come (used receives it). A
// failure takes the stage it would take had the picture been decoded
// first: when writing fails, the rest is decoded, and a row that cannot be
// makes it a decoding failure.
PreparedOutput streamed_output(const FilePlan &plan, PictureSource &source, const QSize &target,
                               const PictureMetadata *given, PictureMetadata *used)
{
    RowStream resized;
    try {
        resized = source.resized_rows(target);
        *used = given != nullptr ? *given : source.metadata();
    } catch (const std::exception &) {
        return PreparationFailure {FailedStage::Decode, std::current_exception(), QImage()};
    }
    RowsTaken taken;
    const RowStream rows = counted(plan.kind == PictureKind::Png ? in_colour(resized) : resized, &taken);
    const QString path = destination_of(plan, FileStep::Resize);
    try {
        return StagedFile(
            QFileInfo(path).path(),
            [&](QIODevice *file) { write_jpeg(rows, quality_of(plan, FileStep::Resize), *used, file); },
            path);
    } catch (const std::exception &) {
        const std::exception_ptr error = std::current_exception();
        if (taken.failed)
            return PreparationFailure {FailedStage::Decode, error, QImage()};
        try {
            while (taken.count < target.height())
                rows.next_row();
        } catch (const std::exception &) {
            return PreparationFailure {FailedStage::Decode, std::current_exception(), QImage()};
        }
        return PreparationFailure {FailedStage::Output, error, QImage()};
    }
}

bool same_metadata(const PictureMetadata &a, const PictureMetadata &b)
{
    return a.exif == b.exif && a.density.unit == b.density.unit && a.density.x == b.density.x
        && a.density.y == b.density.y;
}

bool failed_decoding(const PreparedOutput &output)
{
    const auto *failure = std::get_if<PreparationFailure>(&output);
    return failure != nullptr && failure->stage == FailedStage::Decode;
}

// The resized picture streamed into its JPEG. A PNG's eXIf after its image
// data is known only once the rows are read: the JPEG is then made again
// from a second read of the file, with it.
void prepare_streamed(const FilePlan &plan, std::unique_ptr<PictureSource> source, const QSize &target,
                      bool least, PreparedPicture &prepared)
{
    PictureMetadata used;
    prepared.output = streamed_output(plan, *source, target, nullptr, &used);
    if (failed_decoding(prepared.output))
        return;
    prepared.damage_warning = source->damage_warning();
    prepared.metadata = source->metadata();
    if (same_metadata(prepared.metadata, used) || !std::holds_alternative<StagedFile>(prepared.output))
        return;
    source.reset();
    prepared.output = PreparationFailure {};  // the JPEG made without it goes
    try {
        PictureSource again(plan.path);
        if (least)
            again.hold_least();
        if (again.size() != prepared.size)
            throw CannotRead(plan.path, QStringLiteral("it changed while it was read"));
        prepared.output = streamed_output(plan, again, target, &prepared.metadata, &used);
    } catch (const std::exception &) {
        prepared.output = PreparationFailure {FailedStage::Decode, std::current_exception(), QImage()};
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
    const qint64 exif = metadata.exif.size();
    if (const auto *jpeg = std::get_if<EncodedJpeg>(&output))
        return jpeg->bytes.size() + exif;
    return pixels_kept().sizeInBytes() + exif;
}

PreparedPicture prepare_picture(const FilePlan &plan, const Admission &admit)
{
    PreparedPicture prepared;
    QSize target;
    bool least = false;
    std::unique_ptr<PictureSource> source = opened(plan, admit, &target, prepared, &least);
    if (!source)
        return prepared;
    if (prepared.step == FileStep::Resize && source->resized_rows_stream_for(target)) {
        prepare_streamed(plan, std::move(source), target, least, prepared);
        return prepared;
    }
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
