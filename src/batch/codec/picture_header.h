#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

namespace ImgsPress {

// What a picture's header says about the memory its decoding takes, read
// without decoding: the stored size and how the pixels are laid out.
struct PictureHeader {
    enum class Kind { Unknown, Jpeg, Png };
    struct Sampling {
        int horizontal = 1;
        int vertical = 1;
    };
    Kind kind = Kind::Unknown;
    qint64 width = 0;  // stored, before any EXIF orientation
    qint64 height = 0;
    bool progressive = false;  // JPEG: needs its whole coefficient buffer
    bool interlaced = false;  // PNG: read whole, not row by row
    std::vector<Sampling> components;  // JPEG
};

// Reads the header of the file at path; Kind::Unknown when it is neither
// a JPEG nor a PNG, or its header cannot be read. The file is closed on return.
PictureHeader peek_picture_header(const QString &path);

}  // namespace ImgsPress
