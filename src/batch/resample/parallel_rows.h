#pragma once

#include <functional>

namespace ImgsPress {

// Runs work(begin, end) over the rows 0..count-1 split into contiguous
// bands, one per core, and returns when all are done. Small jobs run on
// the calling thread alone.
void parallel_rows(int count, long long work_per_row, const std::function<void(int begin, int end)> &work);

}  // namespace ImgsPress
