#pragma once

#include <cstdint>
#include <vector>

namespace ImgsPress {

// Three-lobe Lanczos weights for resampling one axis from in_size to
// out_size samples: for each output position, its window of input samples
// and their weights. Widened by the scale factor when shrinking; taps that
// fall outside the picture are dropped and the rest normalised to sum to one.
//
// Twice: as floats, and in fixed point, value / 2^bits, rounded so that
// each position's sum is exactly 2^bits (a flat picture stays flat) and
// stored in pairs of 16-bit halves for the passes' pair-wise
// multiply-adds: pair p of a position weighs samples 2 * first_pair + 2p
// (low half) and the one after it (high half); samples outside first ..
// first + count - 1 weigh 0.
struct Kernel {
    int taps = 0;  // the most samples any position uses
    int stride = 0;  // floats stored per position: taps rounded up to a multiple of 8
    std::vector<int> first;  // first input index
    std::vector<int> count;  // input samples used
    std::vector<float> weights;  // stride per position, zero past count
    int bits = 0;  // fraction bits of the fixed-point weights
    int pairs = 0;  // weight pairs per position
    std::vector<int> first_pair;  // first / 2
    std::vector<int32_t> pair_weights;  // pairs per position
};

Kernel make_kernel(int in_size, int out_size);

// The taps of make_kernel(in_size, out_size), without planning it.
int kernel_taps(int in_size, int out_size);

// The fixed-point weight of input sample j at output position i, as a
// fraction (0 outside its window).
double fixed_weight(const Kernel &kernel, int i, int j);

// The largest magnitude a value read by the passes may have: 16-bit
// values in 64ths of a byte.
constexpr int largest_pass_value = 32768;

}  // namespace ImgsPress
