#pragma once

/** The level engine's innermost sample loops, compiled twice: for AVX2 with
    FMA and for the x86-64 baseline. simdKernels() picks the set the processor
    runs, once; the loops themselves are plain data in, data out, with no
    allocation and no state. Safe to call from any thread. No fast-math: the
    NaN and infinity checks around these loops must hold. */
struct SimdKernels
{
    /** Odd outputs of a half-band interpolator: y[j] = sum over p of
        c[p] (x[j - p] + x[j + 1 + p]) for j = 0 ... n - 1. */
    void (*interpolateOdd) (const float* x, const float* c, int taps, int n, float* y) noexcept;

    /** out[2j] = even[j], out[2j + 1] = odd[j]. */
    void (*interleave) (const float* even, const float* odd, int n, float* out) noexcept;

    /** The largest |x[i]|. */
    float (*largestMagnitude) (const float* x, int n) noexcept;

    /** Radix-2 butterflies: a += b, b = (a - b) w, for half complex pairs. */
    void (*butterflies) (float* ar, float* ai, float* br, float* bi, const float* wr, const float* wi, int half) noexcept;

    /** sum of h[k] x[k]. */
    float (*dotProduct) (const float* h, const float* x, int n) noexcept;
};

const SimdKernels& simdKernels() noexcept;
