/*
 * Transforms 256, 512 or 1024 complex points in place, with twiddle factors and exchange pairs
 * from one constant table that is built at first use. The passes run from blocks of n points down
 * to blocks of 2, each on what the one before left, so their order is fixed. They leave the
 * spectrum in bit-reversed order, which the exchanges at the end undo. The wide passes go through
 * the butterfly kernel from simdKernels(); sizes 4 and 2 are written out here.
 */
#include "audio/DetectorFft.h"

#include "audio/SimdKernels.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
    constexpr int largestLog2 = 10;

    /** Every stage's twiddle factors, advanced from cos (2 pi / m) and
        -sin (2 pi / m) by rotation (in double, stored as floats), so that each
        stage's butterflies run over contiguous memory. */
    struct Twiddles
    {
        std::vector<float> re[largestLog2 + 1], im[largestLog2 + 1];

        // The index pairs the final bit-reversal exchanges, per size.
        std::vector<std::pair<int, int>> swaps[largestLog2 + 1];

        Twiddles()
        {
            // forward() accepts no size below 256, so the exchange lists start at 8, while the
            // twiddles below cover the smaller stages too.
            for (int s = 8; s <= largestLog2; ++s)
            {
                const int n = 1 << s;

                for (int i = 1, j = 0; i < n; ++i)
                {
                    // j is i with its bits reversed: counting up adds 1 at the top bit and carries
                    // downwards. For n = 256 it runs 0, 128, 64, 192.
                    int bit = n >> 1;

                    for (; (j & bit) != 0; bit >>= 1)
                        j ^= bit;

                    j |= bit;

                    // Each pair is kept once, as a second exchange would undo the first.
                    if (i < j)
                        swaps[s].emplace_back (i, j);
                }
            }

            const double pi = 3.14159265358979323846;

            for (int s = 1; s <= largestLog2; ++s)
            {
                const int half = 1 << (s - 1);
                const double stepCos = std::cos (2.0 * pi / (double) (1 << s));
                const double stepSin = -std::sin (2.0 * pi / (double) (1 << s));
                double wr = 1.0, wi = 0.0;

                for (int j = 0; j < half; ++j)
                {
                    re[s].push_back ((float) wr);
                    im[s].push_back ((float) wi);
                    // The next line changes wr, but wi still needs the old value.
                    const double t = wr;
                    wr = wr * stepCos - wi * stepSin;
                    wi = t * stepSin + wi * stepCos;
                }
            }
        }
    };

    const Twiddles& twiddles()
    {
        static const Twiddles table;
        return table;
    }
}

int DetectorFft::forward (float* re, float* im, int n) noexcept
{
    int log2n = 0;

    switch (n)
    {
        case 256:  log2n = 8; break;
        case 512:  log2n = 9; break;
        case 1024: log2n = 10; break;
        // Returns before either array is touched.
        default:   return -1;
    }

    const auto& table = twiddles();
    const auto& kernels = simdKernels();

    // Decimation in frequency: stages from size n down to 8, then the
    // sizes 4 and 2 unrolled (their butterflies are too short for a loop).
    for (int s = log2n; s >= 3; --s)
    {
        const int m = 1 << s;
        const int half = m >> 1;
        const float* wr = table.re[s].data();
        const float* wi = table.im[s].data();

        for (int start = 0; start < n; start += m)
            kernels.butterflies (re + start, im + start, re + start + half, im + start + half, wr, wi, half);
    }

    {
        // The size 4 twiddles are 1 and about -i, so only the second difference is multiplied.
        const float w1r = table.re[2][1], w1i = table.im[2][1];

        for (int i = 0; i < n; i += 4)
        {
            // The differences are taken first, because the sums overwrite their inputs.
            const float t0r = re[i] - re[i + 2], t0i = im[i] - im[i + 2];
            const float t1r = re[i + 1] - re[i + 3], t1i = im[i + 1] - im[i + 3];
            re[i] += re[i + 2];
            im[i] += im[i + 2];
            re[i + 1] += re[i + 3];
            im[i + 1] += im[i + 3];
            re[i + 2] = t0r;
            im[i + 2] = t0i;
            re[i + 3] = t1r * w1r - t1i * w1i;
            im[i + 3] = t1r * w1i + t1i * w1r;
        }
    }

    for (int i = 0; i < n; i += 2)
    {
        const float tr = re[i] - re[i + 1], ti = im[i] - im[i + 1];
        re[i] += re[i + 1];
        im[i] += im[i + 1];
        re[i + 1] = tr;
        im[i + 1] = ti;
    }

    for (const auto& [i, j] : table.swaps[log2n])
    {
        std::swap (re[i], re[j]);
        std::swap (im[i], im[j]);
    }

    return 0;
}
