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
    KWeightingFilter() noexcept;

    /** Recomputes the ten coefficients for the rate (Hz, positive); the state is kept. */
    void design (int sampleRate) noexcept;

    /** Zeroes the state of both stages. */
    void clear() noexcept;

    /** Stage 1 (shelf) alone, one sample. */
    double shelf (double x) noexcept
    {
        const double w0 = (x - shelfA1 * shelfW1) - shelfA2 * shelfW2;
        const double y = (shelfB1 * shelfW1 + shelfB0 * w0) + shelfB2 * shelfW2;
        shelfW2 = shelfW1;
        shelfW1 = w0;
        return y;
    }

    /** Stage 2 (high-pass) alone, one sample. */
    double highPass (double x) noexcept
    {
        const double w0 = (x - highPassA1 * highPassW1) - highPassA2 * highPassW2;
        const double y = (highPassB1 * highPassW1 + highPassB0 * w0) + highPassB2 * highPassW2;
        highPassW2 = highPassW1;
        highPassW1 = w0;
        return y;
    }

    /** Both stages cascaded, one sample. */
    double process (double x) noexcept     { return highPass (shelf (x)); }

    // Denominators are 1 + a1 z^-1 + a2 z^-2; the feedback terms are subtracted.
    float shelfA1 = 0, shelfA2 = 0, shelfB0 = 0, shelfB1 = 0, shelfB2 = 0;
    float highPassA1 = 0, highPassA2 = 0, highPassB0 = 0, highPassB1 = 0, highPassB2 = 0;

    double shelfW1 = 0, shelfW2 = 0, highPassW1 = 0, highPassW2 = 0;
};
