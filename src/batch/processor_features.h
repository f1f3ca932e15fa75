#pragma once

namespace ImgsPress {

// AVX2 and FMA on this processor, with the system saving the wide
// registers: what the vector code built for them needs. Asked by the
// resampler and the CMYK conversion alike.
inline bool processor_has_avx2_fma()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace ImgsPress
