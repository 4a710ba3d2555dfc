#pragma once

/** The per-channel frequency weighting applied before loudness is summed: a
    high shelf of about +4 dB above 1.5 kHz followed by a second-order
    high-pass near 38 Hz, designed for any sample rate by mapping the analog
    poles and zeros onto the z-plane.

    The coefficients are designed in single precision; the filter state runs in
    double so that hours of audio do not accumulate float rounding in the
    recursion. Plain data: the meter owns one record per channel slot and uses
    it on one thread only.
*/
struct KWeightingFilter
{
    /** One second-order stage in direct form II. The denominator is
        1 + a1 z^-1 + a2 z^-2; the feedback terms are subtracted. */
    struct Stage
    {
        float a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
        double w1 = 0, w2 = 0;

        double process (double x) noexcept
        {
            const double w0 = (x - a1 * w1) - a2 * w2;
            const double y = (b1 * w1 + b0 * w0) + b2 * w2;
            w2 = w1;
            w1 = w0;
            return y;
        }
    };

    KWeightingFilter() noexcept;

    /** Recomputes the ten coefficients for the rate (Hz, positive); the state is kept. */
    void design (int sampleRate) noexcept;

    /** Zeroes the state of both stages. */
    void clear() noexcept;

    /** Both stages cascaded, one sample. */
    double process (double x) noexcept     { return highPass.process (shelf.process (x)); }

    Stage shelf;       // stage 1: the +4 dB high shelf
    Stage highPass;    // stage 2: the 38 Hz high-pass
};
