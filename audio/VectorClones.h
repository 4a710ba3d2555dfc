#pragma once

// Hot sample loops are compiled twice, for AVX2 with FMA and for the baseline
// x86-64, and the loader picks the one the processor runs; elsewhere they are
// compiled once. No fast-math: the level engine's NaN and infinity checks must hold.
#if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__) && ! defined (__SANITIZE_ADDRESS__)
 #define KORVANTIX_VECTOR_CLONES __attribute__ ((target_clones ("arch=haswell", "default")))
#else
 #define KORVANTIX_VECTOR_CLONES
#endif
