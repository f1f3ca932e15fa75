#pragma once

#include "batch/codec/picture_file.h"
#include "batch/codec/picture_metadata.h"
#include "batch/file_plan.h"
#include "batch/staged_file.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <variant>

namespace ImgsPress {

// Where preparing a picture failed, which places its line among the
// file's records: before any record when the file could not be opened,
// where the step begins when it could not be decoded, where the output is
// committed when making the output failed.
enum class FailedStage { Open, Decode, Output };

struct PreparationFailure {
    FailedStage stage = FailedStage::Open;
    std::exception_ptr error;
    QImage pixels;  // Output: the picture made, for the PNG kept when its JPEG cannot be
};

// A PNG converted beside itself: its JPEG encoded only, since nothing is
// written beside the inputs ahead of the file's turn.
struct EncodedJpeg {
    QByteArray bytes;
};

// A file converted beside itself whose content is a JPEG already: it
// keeps its own bytes, metadata and all, under the JPEG name.
struct SourceJpegKept { };

using PreparedOutput = std::variant<StagedFile, EncodedJpeg, SourceJpegKept, PreparationFailure>;

// What a worker makes of one file for its plan, without records, ahead
// of the batch on another thread or at the file's turn alike: the picture
// opened, decoded and, when its width differs from the plan's, resampled;
// then the output its step writes. Move-only: a staged file not committed
// is removed with it.
struct PreparedPicture {
    FileIdentity source_identity;  // of the file read, from its open descriptor; not taken when not opened
    QSize size;  // the source, upright; empty when it could not be opened
    FileStep step = FileStep::Resize;  // decided once the size is known
    PreparedOutput output = PreparationFailure {};
    QString damage_warning;  // decoded despite damage: printed after the file's records
    PictureMetadata metadata;  // what its JPEGs carry from the source

    // Throws the failure kept when it happened at stage.
    void rethrow_failure_at(FailedStage stage) const;

    // The pixels kept when making the output failed; null otherwise.
    QImage pixels_kept() const;

    // The read-ahead's charge for what it holds, given back when the last
    // copy goes: once the batch is done with it.
    std::shared_ptr<const void> charge;

    // What it still holds in memory: pixels, encoded bytes and Exif.
    qint64 held_bytes() const;
};

// The read-ahead's account of a picture, asked before memory is taken:
// header once the decoder is known, with the most its header read holds;
// cost once the header is read (or the file failed), before any pixel
// memory is taken, with the memory the rest will take when the decoder
// holds what decodes fastest and when it holds the least it can; cost
// returns the one granted.
struct Admission {
    std::function<void(qint64 bytes)> header;
    std::function<qint64(qint64 fastest, qint64 least)> cost;
};

// The picture prepared for the plan. Never throws what preparing it
// throws: that is kept with the stage it happened in.
PreparedPicture prepare_picture(const FilePlan &plan, const Admission &admit = {});

// The picture decoded for the plan's step once more, when its pixels were
// let go. Throws what fails.
QImage decode_again(const FilePlan &plan);

}  // namespace ImgsPress
