#pragma once

/** The dialogue detector's FFT: an in-place radix-2 complex transform on
    separate real and imaginary arrays, forward (exp (-2 pi i kn / N)),
    decimation in frequency with a final bit-reversal so that the output is in
    natural order. Sizes 256, 512 and 1024 only. No state, no allocation. */
struct DetectorFft
{
    /** Transforms n points in place; returns 0, or -1 for an unsupported size. */
    static int forward (float* re, float* im, int n) noexcept;
};
