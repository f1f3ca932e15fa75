#include "batch/resample/resample_passes.h"

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_AMD64))
#include <immintrin.h>
#include <intrin.h>
#endif

namespace ImgsPress {

namespace {

// AVX2 and FMA on the processor, with the system saving the wide registers.
bool processor_has_avx2_fma()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_AMD64))
    int info[4];
    __cpuid(info, 0);
    if (info[0] < 7)
        return false;
    __cpuid(info, 1);
    const bool fma = (info[2] & (1 << 12)) != 0, os_saves = (info[2] & (1 << 27)) != 0,
               avx = (info[2] & (1 << 28)) != 0;
    if (!fma || !os_saves || !avx || (_xgetbv(0) & 6) != 6)
        return false;
    __cpuidex(info, 7, 0);
    return (info[1] & (1 << 5)) != 0;
#else
    return false;
#endif
}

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
