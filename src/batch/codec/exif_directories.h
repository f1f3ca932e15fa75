#pragma once

#include "batch/codec/tiff_data.h"

#include <QVector>
#include <optional>

namespace ImgsPress {

// Bounds of the walk: real Exif has five or six directories, two pointers deep.
constexpr int max_exif_directories = 16;
constexpr int max_exif_depth = 8;

// One directory the walk reached. An output keeps the first directory and
// what its Exif, Interoperability and SubIFD pointers lead to; the chain
// after any directory (a thumbnail's), every GPS directory and everything
// reached through them go.
struct ReachedDirectory {
    TiffDirectory directory;
    bool kept = false;
};

// True for the tags whose entries point at further directories.
bool is_directory_pointer(quint32 tag);

// Every directory the TIFF data reaches from its first (which comes
// first): the chain after each, and the Exif, Interoperability, SubIFD and
// GPS pointers wherever they stand. Empty when a pointer is broken, a
// directory is reached twice (a loop) or a bound is passed.
std::optional<QVector<ReachedDirectory>> reached_directories(const TiffData &tiff);

}  // namespace ImgsPress
