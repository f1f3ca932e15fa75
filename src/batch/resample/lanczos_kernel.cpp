#include "batch/resample/lanczos_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ImgsPress {

namespace {

constexpr double lobes = 3.0;
constexpr double pi = 3.14159265358979323846;

// The float passes read whole groups of weights; the padding is zero.
constexpr int weight_group = 8;

// The most fraction bits a weight takes: a weight of one and the ringing
// around it stay far inside 16 bits.
constexpr int finest_bits = 14;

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

// Below this distance from the centre a weight is taken from its formula:
// a sine's rounding, divided by so small an angle, would show.
constexpr double near_centre = 0.25;

// The kernel at x from sin(pi x) and sin(pi x / lobes).
double lanczos_of_sines(double x, double whole, double third)
{
    if (std::abs(x) < near_centre)
        return lanczos(x);
    return std::abs(x) < lobes ? lobes * whole * third / (pi * pi * x * x) : 0.0;
}

struct Turn {
    explicit Turn(double angle) : sin(std::sin(angle)), cos(std::cos(angle)) { }
    double sin, cos;
};

// sin(a), sin(a + step), sin(a + 2 step), ...: each the last turned by
// step, a few multiplications where a sine is a call.
class SteppedSine {
public:
    SteppedSine(double angle, const Turn &step) : now_(angle), step_(step) { }

    double value() const { return now_.sin; }

    void step()
    {
        const double sin = now_.sin * step_.cos + now_.cos * step_.sin;
        now_.cos = now_.cos * step_.cos - now_.sin * step_.sin;
        now_.sin = sin;
    }

private:
    Turn now_;
    const Turn &step_;
};

double stretch_of(int in_size, int out_size)
{
    return std::max(1.0, static_cast<double>(in_size) / out_size);
}

// The input samples output position i draws on.
struct Window {
    int first;
    int used;
};

class Plan {
public:
    Plan(int in_size, int out_size)
            : in_size_(in_size), scale_(static_cast<double>(in_size) / out_size),
              stretch_(stretch_of(in_size, out_size)), shrink_(1.0 / stretch_),
              taps_(kernel_taps(in_size, out_size)), step_(pi * shrink_), third_step_(pi * shrink_ / lobes)
    {
    }

    int taps() const { return taps_; }

    Window window(int i) const
    {
        const double support = lobes * stretch_, center = (i + 0.5) * scale_;
        const int first = std::max(0, static_cast<int>(std::ceil(center - support - 0.5)));
        const int last = std::min(in_size_ - 1, static_cast<int>(std::floor(center + support - 0.5)));
        return {first, std::min(last - first + 1, taps_)};
    }

    // The normalised weights of position i. Its taps lie a step apart, so
    // that two sines per position serve all of them.
    void weights(int i, const Window &window, double *out) const
    {
        const double center = (i + 0.5) * scale_;
        const double first_x = (window.first + 0.5 - center) * shrink_;
        SteppedSine whole(pi * first_x, step_);
        SteppedSine third(pi * first_x / lobes, third_step_);
        double sum = 0.0;
        for (int k = 0; k < window.used; ++k, whole.step(), third.step()) {
            const double x = (window.first + k + 0.5 - center) * shrink_;
            sum += out[k] = lanczos_of_sines(x, whole.value(), third.value());
        }
        const double normalise = 1.0 / sum;
        for (int k = 0; k < window.used; ++k)
            out[k] *= normalise;
    }

private:
    int in_size_;
    double scale_;
    double stretch_;
    double shrink_;  // 1 / stretch_
    int taps_;
    Turn step_;  // pi times the distance between taps
    Turn third_step_;  // the same over lobes
};

// Rounds one position's weights to bits, the rounding's remainder given
// to the largest so that they sum to exactly 2^bits.
void round_position(const double *exact, int used, int bits, int *rounded)
{
    const double one = std::ldexp(1.0, bits);
    long long sum = 0;
    int largest = 0;
    for (int k = 0; k < used; ++k) {
        rounded[k] = static_cast<int>(std::llround(exact[k] * one));
        sum += rounded[k];
        if (std::abs(exact[k]) > std::abs(exact[largest]))
            largest = k;
    }
    rounded[largest] += static_cast<int>((1LL << bits) - sum);
}

// Whether the pair sums of the passes stay inside 32 bits, rounding
// included, for every value a pass may read.
bool sums_fit(const int *rounded, int used, int bits)
{
    long long magnitude = 0;
    for (int k = 0; k < used; ++k) {
        if (std::abs(rounded[k]) > std::numeric_limits<int16_t>::max())
            return false;
        magnitude += std::abs(rounded[k]);
    }
    const long long rounding = 1LL << (bits + 5);
    return magnitude * largest_pass_value + rounding <= std::numeric_limits<int32_t>::max();
}

int32_t pair_of(int low, int high)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(low))
                                | static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

// Fills the kernel's weights, the fixed ones at bits; false when some
// position's sums would not fit.
bool weigh(const Plan &plan, int bits, Kernel &kernel)
{
    kernel.bits = bits;
    kernel.pair_weights.assign(kernel.first.size() * kernel.pairs, 0);
    std::vector<double> exact(static_cast<size_t>(plan.taps()));
    std::vector<int> rounded(static_cast<size_t>(plan.taps()));
    for (size_t i = 0; i < kernel.first.size(); ++i) {
        const Window window {kernel.first[i], kernel.count[i]};
        plan.weights(static_cast<int>(i), window, exact.data());
        float *floats = &kernel.weights[i * static_cast<size_t>(kernel.stride)];
        for (int k = 0; k < window.used; ++k)
            floats[k] = static_cast<float>(exact[size_t(k)]);
        round_position(exact.data(), window.used, bits, rounded.data());
        if (!sums_fit(rounded.data(), window.used, bits))
            return false;
        const int skipped = window.first % 2;
        const auto at = [&](int k) {
            return k >= 0 && k < window.used ? rounded[size_t(k)] : 0;
        };
        int32_t *pairs = &kernel.pair_weights[i * kernel.pairs];
        for (int p = 0; p < kernel.pairs; ++p)
            pairs[p] = pair_of(at(2 * p - skipped), at(2 * p + 1 - skipped));
    }
    return true;
}

}  // namespace

int kernel_taps(int in_size, int out_size)
{
    const double reach = std::ceil(lobes * stretch_of(in_size, out_size)) * 2 + 1;
    return static_cast<int>(std::min(static_cast<double>(in_size), reach));
}

Kernel make_kernel(int in_size, int out_size)
{
    const Plan plan(in_size, out_size);
    Kernel kernel;
    kernel.taps = plan.taps();
    kernel.stride = (kernel.taps + weight_group - 1) / weight_group * weight_group;
    kernel.weights.assign(static_cast<size_t>(out_size) * kernel.stride, 0.0f);
    for (int i = 0; i < out_size; ++i) {
        const Window window = plan.window(i);
        kernel.first.push_back(window.first);
        kernel.count.push_back(window.used);
        kernel.first_pair.push_back(window.first / 2);
        kernel.pairs = std::max(kernel.pairs, (window.first % 2 + window.used + 1) / 2);
    }
    // Coarser weights only for windows so cut by the edges that their
    // normalised weights grow large; at one bit every sum fits.
    int bits = finest_bits;
    while (!weigh(plan, bits, kernel))
        --bits;
    return kernel;
}

double fixed_weight(const Kernel &kernel, int i, int j)
{
    const int k = j - 2 * kernel.first_pair[size_t(i)];
    if (j < kernel.first[size_t(i)] || j >= kernel.first[size_t(i)] + kernel.count[size_t(i)]
        || k >= 2 * kernel.pairs)
        return 0.0;
    const auto pair = static_cast<uint32_t>(kernel.pair_weights[size_t(i) * kernel.pairs + size_t(k / 2)]);
    const auto half = static_cast<int16_t>(k % 2 == 0 ? pair & 0xFFFF : pair >> 16);
    return std::ldexp(static_cast<double>(half), -kernel.bits);
}

}  // namespace ImgsPress
