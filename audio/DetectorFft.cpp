#include "audio/DetectorFft.h"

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

        Twiddles()
        {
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
        default:   return -1;
    }

    const auto& table = twiddles();

    // Decimation in frequency: stages from size n down to 2.
    for (int s = log2n; s >= 1; --s)
    {
        const int m = 1 << s;
        const int half = m >> 1;
        const float* __restrict wr = table.re[s].data();
        const float* __restrict wi = table.im[s].data();

        for (int start = 0; start < n; start += m)
        {
            float* __restrict ar = re + start;
            float* __restrict ai = im + start;
            float* __restrict br = re + start + half;
            float* __restrict bi = im + start + half;

            for (int j = 0; j < half; ++j)
            {
                const float tr = ar[j] - br[j], ti = ai[j] - bi[j];
                ar[j] += br[j];
                ai[j] += bi[j];
                br[j] = tr * wr[j] - ti * wi[j];
                bi[j] = tr * wi[j] + ti * wr[j];
            }
        }
    }

    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j |= bit;

        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    return 0;
}
