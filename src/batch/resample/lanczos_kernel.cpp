#include "batch/resample/lanczos_kernel.h"

#include <algorithm>
#include <cmath>

namespace ImgsPress {

namespace {

constexpr double lobes = 3.0;
constexpr double pi = 3.14159265358979323846;

// The vector passes read whole groups of weights; the padding is zero.
constexpr int weight_group = 8;

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    x *= pi;
    return std::sin(x) / x;
}

double lanczos(double x)
{
    return std::abs(x) < lobes ? sinc(x) * sinc(x / lobes) : 0.0;
}

}  // namespace

Kernel make_kernel(int in_size, int out_size)
{
    const double scale = static_cast<double>(in_size) / out_size;
    const double stretch = std::max(1.0, scale);
    const double support = lobes * stretch;

    Kernel kernel;
    kernel.taps = std::min(in_size, static_cast<int>(std::ceil(support)) * 2 + 1);
    kernel.stride = (kernel.taps + weight_group - 1) / weight_group * weight_group;
    kernel.first.resize(static_cast<size_t>(out_size));
    kernel.count.resize(static_cast<size_t>(out_size));
    kernel.weights.assign(static_cast<size_t>(out_size) * kernel.stride, 0.0f);

    std::vector<double> raw;
    for (int i = 0; i < out_size; ++i) {
        const double center = (i + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(std::ceil(center - support - 0.5)));
        const int last = std::min(in_size - 1, static_cast<int>(std::floor(center + support - 0.5)));
        const int used = std::min(last - first + 1, kernel.taps);
        raw.resize(static_cast<size_t>(used));
        double sum = 0.0;
        for (int k = 0; k < used; ++k) {
            raw[static_cast<size_t>(k)] = lanczos((first + k + 0.5 - center) / stretch);
            sum += raw[static_cast<size_t>(k)];
        }
        kernel.first[static_cast<size_t>(i)] = first;
        kernel.count[static_cast<size_t>(i)] = used;
        float *weights = &kernel.weights[static_cast<size_t>(i) * kernel.stride];
        for (int k = 0; k < used; ++k)
            weights[k] = static_cast<float>(raw[static_cast<size_t>(k)] / sum);
    }
    return kernel;
}

}  // namespace ImgsPress
