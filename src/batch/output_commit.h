#pragma once

#include "batch/prepared_picture.h"

#include <QString>

namespace ImgsPress {

struct FilePlan;

// The record of a picture made a JPEG.
QString converted_record();

// Puts what was prepared where the step writes: the staged file moved to
// path, an in-place JPEG written there and its source removed, a source
// that is a JPEG already renamed to path (never replacing). A failure is
// thrown here.
void put_in_place(const FilePlan &plan, PreparedOutput &output, const QString &path);

// The same, refused when path is the entry the picture is read through:
// an output never replaces, and never removes, the picture it is made from.
void commit_output(const FilePlan &plan, PreparedPicture &prepared, const QString &path);

// A folder of the PNG's name: writing the PNG would fail, before the size is logged.
void refuse_a_folder_in_the_way(const QString &path);

// The resized PNG kept in the output folder when its conversion failed.
void keep_png(const FilePlan &plan, const PreparedPicture &prepared);

// An earlier output of the PNG's name is replaced by the new one and removed with it.
void remove_earlier_png(const FilePlan &plan);

}  // namespace ImgsPress
