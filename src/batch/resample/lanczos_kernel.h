#pragma once

#include <vector>

namespace ImgsPress {

// Three-lobe Lanczos weights for resampling one axis from in_size to
// out_size samples: for each output position, the first input index and
// its weights. Widened by the scale factor when shrinking; taps that fall
// outside the picture are dropped and the rest normalised to sum to one.
struct Kernel {
    int taps = 0;  // the most weights any position uses
    int stride = 0;  // weights stored per position: taps rounded up to a multiple of 8
    std::vector<int> first;  // first input index
    std::vector<int> count;  // weights used; the rest of the stride is zero
    std::vector<float> weights;  // stride per position
};

Kernel make_kernel(int in_size, int out_size);

}  // namespace ImgsPress
