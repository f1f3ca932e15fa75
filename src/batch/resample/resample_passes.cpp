#include "batch/resample/resample_passes.h"

#include "batch/processor_features.h"

namespace ImgsPress {

namespace {

// Both AVX2 sets, or null; their files are compiled for AVX2, so this is
// asked only where it runs.
const ResamplePasses *avx2_sets_if_built()
{
    const FloatPasses *floats = avx2_float_passes_if_built();
    const FixedPasses *fixed = avx2_fixed_passes_if_built();
    if (floats == nullptr || fixed == nullptr)
        return nullptr;
    static const ResamplePasses passes {*floats, *fixed};
    return &passes;
}

}  // namespace

const ResamplePasses &scalar_passes()
{
    static const ResamplePasses passes {scalar_float_passes(), scalar_fixed_passes()};
    return passes;
}

const ResamplePasses &baseline_passes()
{
    static const ResamplePasses passes {baseline_float_passes(), baseline_fixed_passes()};
    return passes;
}

const ResamplePasses *avx2_passes()
{
    static const ResamplePasses *const usable = processor_has_avx2_fma() ? avx2_sets_if_built() : nullptr;
    return usable;
}

const ResamplePasses &resample_passes()
{
    static const ResamplePasses &chosen = avx2_passes() ? *avx2_passes() : baseline_passes();
    return chosen;
}

}  // namespace ImgsPress
