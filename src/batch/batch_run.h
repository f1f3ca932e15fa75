#pragma once

#include <QString>

namespace ImgsPress {

// The completion banner, 72 characters.
QString completion_banner();

// One batch run over the input folder: creates missing working folders,
// walks the input folder breadth-first through the per-file step and logs
// the banner, or one "Unexpected error:" record when an error escapes.
void run_batch();

}  // namespace ImgsPress
