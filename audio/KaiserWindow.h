#pragma once

#include <algorithm>
#include <cmath>

/** The Kaiser window the engine's filters are designed with. */
namespace kaiser
{
    /** The modified Bessel function of the first kind, order 0. */
    inline double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 300; ++k)
        {
            const double r = x / (2.0 * k);
            term *= r * r;
            sum += term;

            if (term < 1.0e-17 * sum)
                break;
        }

        return sum;
    }

    /** The window at r, the distance from the centre as a fraction of the half length (-1 ... 1). */
    inline double window (double beta, double r)
    {
        return besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
    }
}
