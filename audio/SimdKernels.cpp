/*
 * Builds the same loops in two namespaces, one with AVX2 and FMA enabled, and hands out a table of
 * pointers chosen on the first call.
 */
#include "audio/SimdKernels.h"

#include <cstring>

#if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__)
 #define KORVANTIX_HAS_AVX2_KERNELS 1
#endif

namespace generic
{
    #include "audio/SimdKernels.inc"
}

#if KORVANTIX_HAS_AVX2_KERNELS
#pragma GCC push_options
#pragma GCC target ("avx2,fma")
namespace avx2
{
    #include "audio/SimdKernels.inc"
}
#pragma GCC pop_options
#endif

const SimdKernels& simdKernels() noexcept
{
    static const SimdKernels kernels = []
    {
       #if KORVANTIX_HAS_AVX2_KERNELS
        __builtin_cpu_init();

        // Both features are required, since the avx2 copy may contain instructions of either and
        // would fault on a processor lacking one.
        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            return SimdKernels { avx2::interpolateOdd, avx2::interleave, avx2::largestMagnitude, avx2::butterflies, avx2::dotProduct };
       #endif

        return SimdKernels { generic::interpolateOdd, generic::interleave, generic::largestMagnitude, generic::butterflies, generic::dotProduct };
    }();

    return kernels;
}
