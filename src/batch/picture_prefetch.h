#pragma once

#include "batch/resize_image.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ImgsPress {

// Prepares the pictures of a batch ahead of their turn on worker threads:
// opening, decoding and resampling, never a record, rename or write. The
// batch takes each result at the file's turn, in walk order, so records
// and files come out exactly as without it. A file that changed after it
// was read ahead is prepared again at its turn.
class PicturePrefetch {
public:
    explicit PicturePrefetch(int target_width);
    ~PicturePrefetch();  // waits for the pictures in hand
    PicturePrefetch(const PicturePrefetch &) = delete;
    PicturePrefetch &operator=(const PicturePrefetch &) = delete;

    // Paths the walk will visit, in its order; only .png and .jpg are read ahead.
    void announce(const QStringList &paths);

    // The prepared picture of the file first announced as announced_path
    // and now standing at current_path: read ahead, or prepared now when no
    // worker has come to it yet. Nothing when it was never announced or has
    // changed since it was read. Pictures announced before it are dropped.
    std::optional<PreparedPicture> take(const QString &announced_path, const QString &current_path);

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace ImgsPress
