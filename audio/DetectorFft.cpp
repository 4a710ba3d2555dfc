#include "audio/DetectorFft.h"

#include <cmath>
#include <utility>

namespace
{
    // cos (2 pi / m) and -sin (2 pi / m) for every stage size m = 2 ... 1024,
    // from which each stage advances its twiddle factor by rotation.
    struct StageRotations
    {
        double cosine[11], minusSine[11];

        StageRotations()
        {
            const double pi = 3.14159265358979323846;

            for (int s = 1; s <= 10; ++s)
            {
                const double m = (double) (1 << s);
                cosine[s] = std::cos (2.0 * pi / m);
                minusSine[s] = -std::sin (2.0 * pi / m);
            }
        }
    };

    const StageRotations& rotations()
    {
        static const StageRotations table;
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

    const auto& table = rotations();

    for (int s = log2n; s >= 1; --s)
    {
        const int m = 1 << s;
        const int half = m >> 1;
        const double stepCos = table.cosine[s], stepSin = table.minusSine[s];
        double wr = 1.0, wi = 0.0;

        for (int j = 0; j < half; ++j)
        {
            const float fr = (float) wr, fi = (float) wi;

            for (int i = j; i < n; i += m)
            {
                const int k = i + half;
                const float tr = re[i] - re[k], ti = im[i] - im[k];
                re[i] += re[k];
                im[i] += im[k];
                re[k] = tr * fr - ti * fi;
                im[k] = tr * fi + ti * fr;
            }

            const double t = wr;
            wr = wr * stepCos - wi * stepSin;
            wi = t * stepSin + wi * stepCos;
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
