#pragma once

#include <vector>

namespace ImgsPress {

// Three-lobe Lanczos weights for resampling one axis from in_size to
// out_size samples: for each output position, the first input index and
// its weights. Widened by the scale factor when shrinking, normalised to
// sum to one; taps beyond the edges are folded onto the edge sample.
struct Kernel {
    int taps = 0;  // weights per output position (stride)
    std::vector<int> first;  // first input index
    std::vector<int> count;  // weights used
    std::vector<float> weights;  // taps per output position
};

Kernel make_kernel(int in_size, int out_size);

}  // namespace ImgsPress
