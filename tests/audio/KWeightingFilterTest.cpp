/*
 * Checks a two-stage loudness weighting in two ways: from its coefficients, through the transfer
 * function that biquadDb evaluates, and by running sines and constants through it. The
 * coefficients are held against tabulated rows, the response against a 48 kHz reference curve and
 * against itself from rate to rate. design leaves the filter state as it is, so the tests that
 * need a known start call design and then clear before the first sample.
 */
#include "audio/KWeightingFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** |H(f)| in dB of a biquad with denominator 1 + a1 z^-1 + a2 z^-2. */
    double biquadDb (double b0, double b1, double b2, double a1, double a2, double f, double fs)
    {
        // z^-1 on the unit circle at frequency f; the magnitude of the quotient at that point is
        // the gain.
        const auto z1 = std::polar (1.0, -2.0 * pi * f / fs);
        const auto z2 = z1 * z1;
        return 20.0 * std::log10 (std::abs ((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2)));
    }

    double designedDb (const KWeightingFilter& k, double f, double fs)
    {
        // The stages run in series, so their gains multiply and their decibels add.
        return biquadDb (k.shelf.b0, k.shelf.b1, k.shelf.b2, k.shelf.a1, k.shelf.a2, f, fs)
             + biquadDb (k.highPass.b0, k.highPass.b1, k.highPass.b2, k.highPass.a1, k.highPass.a2, f, fs);
    }

    /** The weighting's published 48 kHz coefficients: the reference curve. */
    double referenceDb (double f)
    {
        // Evaluated at 48000 whatever rate the tested filter has, since curves are compared at
        // equal frequencies in Hz. The high-pass numerator starts at 1 here, but at 0.99504 in the
        // designed 48 kHz filter; that factor alone is about 0.04 dB.
        return biquadDb (1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585, f, 48000)
             + biquadDb (1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621, f, 48000);
    }

    /** Gain of the filter on a steady sine, measured by running it. */
    double measuredDb (int fs, double f, bool shelfOnly)
    {
        KWeightingFilter k;
        k.design (fs);
        k.clear();
        double in = 0, out = 0;

        for (int n = 0; n < fs * 2; ++n)
        {
            const double x = std::sin (2.0 * pi * f * n / fs);
            const double y = shelfOnly ? k.shelf.process (x) : k.process (x);

            // The first second lets the filter settle and is not counted. The next one holds whole
            // cycles of any frequency in whole hertz, so no partial cycle skews the sums.
            if (n >= fs)
            {
                in += x * x;
                out += y * y;
            }
        }

        return 10.0 * std::log10 (out / in);
    }
}

TEST (KWeightingFilter, CoefficientsMatchTheTellingRows)
{
    struct Row { int fs; float shelf[5]; float highPass[5]; };
    const Row rows[] = {
        { 44100, { -1.6638683f, 0.7124003f, 1.5305755f, -2.6511910f, 1.1691475f },
                 { -1.9892011f, 0.9892302f, 0.9946078f, -1.9892156f, 0.9946078f } },
        { 48000, { -1.6907679f, 0.7323020f, 1.5349187f, -2.6917932f, 1.1984087f },
                 { -1.9900763f, 0.9901009f, 0.9950443f, -1.9900886f, 0.9950443f } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fs);
        KWeightingFilter k;
        k.design (row.fs);
        // Same order as the rows above: a1 and a2 come first, then the numerator.
        const float shelf[] = { k.shelf.a1, k.shelf.a2, k.shelf.b0, k.shelf.b1, k.shelf.b2 };
        const float highPass[] = { k.highPass.a1, k.highPass.a2, k.highPass.b0, k.highPass.b1, k.highPass.b2 };

        for (int i = 0; i < 5; ++i)
        {
            EXPECT_NEAR (shelf[i], row.shelf[i], 2.0e-7f) << "shelf " << i;
            EXPECT_NEAR (highPass[i], row.highPass[i], 2.0e-7f) << "high-pass " << i;
        }
    }

    struct A1 { int fs; float a1; };

    for (const auto& c : { A1 { 32000, -1.5402151f }, A1 { 96000, -1.8445219f } })
    {
        KWeightingFilter k;
        k.design (c.fs);
        EXPECT_NEAR (k.shelf.a1, c.a1, 2.0e-7f) << c.fs;
    }

    // The constructor designs for 44100 Hz.
    KWeightingFilter fresh;
    EXPECT_NEAR (fresh.shelf.a1, -1.6638683f, 2.0e-7f);
}

TEST (KWeightingFilter, ResponseFollowsTheReferenceCurveAtEveryRate)
{
    const double frequencies[] = { 20, 38, 60, 100, 250, 500, 1000, 1500, 2000, 3000, 5000, 8000, 10000, 12000 };

    KWeightingFilter at48k;
    at48k.design (48000);

    for (int fs : { 32000, 44100, 48000, 96000 })
    {
        SCOPED_TRACE (fs);
        KWeightingFilter k;
        k.design (fs);

        for (double f : frequencies)
        {
            // The pole-zero mapping stays within 0.06 dB of the published
            // curve and within 0.02 dB of itself from rate to rate.
            EXPECT_NEAR (designedDb (k, f, fs), referenceDb (f), 0.06) << f << " Hz";
            // Equal frequency in Hz, each filter at its own rate. The highest, 12 kHz, is still
            // below half of the lowest rate, 16 kHz.
            EXPECT_NEAR (designedDb (k, f, fs), designedDb (at48k, f, 48000), 0.02) << f << " Hz";
        }

        // Filtering a sine gives the designed gain.
        EXPECT_NEAR (measuredDb (fs, 997.0, false), designedDb (k, 997.0, fs), 0.01);
    }
}

TEST (KWeightingFilter, DcAndNearNyquistBehaviour)
{
    for (int fs : { 32000, 44100, 48000, 96000 })
    {
        SCOPED_TRACE (fs);
        KWeightingFilter k;
        k.design (fs);
        k.clear();
        double shelfOut = 0, out = 0;

        for (int n = 0; n < fs; ++n)
        {
            // The stages are chained by hand so that the output of the first can be checked on its
            // own.
            shelfOut = k.shelf.process (1.0);
            out = k.highPass.process (shelfOut);
        }

        EXPECT_NEAR (shelfOut, 1.0, 1.0e-5);    // stage 1 passes DC
        EXPECT_NEAR (out, 0.0, 1.0e-4);         // stage 2 removes it

        // Stage 2 has gain 1 at half the rate; stage 1 lifts by about 4 dB there.
        EXPECT_NEAR (biquadDb (k.highPass.b0, k.highPass.b1, k.highPass.b2, k.highPass.a1, k.highPass.a2, fs / 2.0, fs), 0.0, 1.0e-4);
        // Measured at 0.45 of the rate because at exactly half of it sin (pi * n) is zero for
        // every n, which leaves no input energy to divide by.
        EXPECT_NEAR (measuredDb (fs, 0.45 * fs, true), 4.0, 0.3);
    }
}

TEST (KWeightingFilter, RedesignKeepsStateAndClearZeroesIt)
{
    KWeightingFilter k;
    k.design (48000);

    for (int n = 0; n < 100; ++n)
        k.process (std::sin (n * 0.1));

    const double w1 = k.shelf.w1, h1 = k.highPass.w1;
    // The state has to be non-zero here, or the comparisons after the redesign would also hold for
    // a filter that had been reset.
    ASSERT_NE (w1, 0.0);
    k.design (96000);
    EXPECT_EQ (k.shelf.w1, w1);
    EXPECT_EQ (k.highPass.w1, h1);

    k.clear();
    EXPECT_EQ (k.shelf.w1, 0.0);
    EXPECT_EQ (k.shelf.w2, 0.0);
    EXPECT_EQ (k.highPass.w1, 0.0);
    EXPECT_EQ (k.highPass.w2, 0.0);
}
