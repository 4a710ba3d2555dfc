/*
 * Checks the oversampler by its output alone: input samples reappear exactly at every factorth
 * output, the pass band stays level, images stay under -100 dB, and flush brings out the tail.
 * Signals go through oversample, which feeds blocks and joins the results, and amplitudeAt then
 * measures one frequency at a time. The oversampler keeps history between calls, so tests that
 * reuse one call clear before the next signal.
 */
#include "audio/Oversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** Oversamples the whole signal in blocks of at most 1024, then flushes. */
    std::vector<double> oversample (Oversampler& o, const std::vector<double>& input, bool flush = true)
    {
        std::vector<double> out;

        for (size_t start = 0; start < input.size(); start += 1000)
        {
            // Blocks of 1000 stay under the 1024 given to the constructors; 6000 samples take six
            // calls.
            const int n = (int) std::min<size_t> (1000, input.size() - start);
            double* result = nullptr;
            const int count = o.process (input.data() + start, n, result);
            out.insert (out.end(), result, result + count);
        }

        if (flush)
        {
            double* result = nullptr;
            const int count = o.flush (result);
            out.insert (out.end(), result, result + count);
        }

        return out;
    }

    std::vector<double> sineAt (double cyclesPerSample, size_t n, double phase = 0.3)
    {
        std::vector<double> x (n);

        for (size_t i = 0; i < n; ++i)
            x[i] = std::sin (2.0 * pi * cyclesPerSample * (double) i + phase);

        return x;
    }

    /** Amplitude of the component at cyclesPerSample over a whole number of periods. */
    double amplitudeAt (const std::vector<double>& x, size_t start, size_t n, double cyclesPerSample)
    {
        // Correlating with both cosine and sine makes the phase irrelevant: a sine of amplitude A
        // gives a root of A n / 2, which 2 / n scales back to A. A partial period would spoil
        // this.
        double c = 0, s = 0;

        for (size_t i = 0; i < n; ++i)
        {
            const double w = 2.0 * pi * cyclesPerSample * (double) (start + i);
            c += x[start + i] * std::cos (w);
            s += x[start + i] * std::sin (w);
        }

        return 2.0 * std::sqrt (c * c + s * s) / (double) n;
    }
}

TEST (Oversampler, EveryFactorthOutputIsAnInputSample)
{
    for (int factor : { 2, 4, 8 })
    {
        Oversampler o (48000, 48000.0 * factor, 1024, 10.0);
        ASSERT_EQ (o.getFactor(), factor);
        // Latency counts output samples, so input t lands at t * factor + latency, a whole number
        // of input samples late.
        EXPECT_EQ (o.getLatency() % factor, 0);

        std::vector<double> input (5000);
        unsigned state = 12345;

        for (auto& x : input)
        {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits, 0 to 16777215, map to -1 up to just under 1 without rounding.
            x = (double) (int) (state >> 8) / 8388608.0 - 1.0;
        }

        const auto out = oversample (o, input);
        ASSERT_GE (out.size(), input.size() * (size_t) factor + (size_t) o.getLatency());

        for (size_t t = 0; t < input.size(); ++t)
            ASSERT_EQ (out[t * (size_t) factor + (size_t) o.getLatency()], input[t]) << factor << " at " << t;
    }
}

TEST (Oversampler, PassBandIsFlatToNineTenthsOfNyquist)
{
    for (int factor : { 4, 8 })
    {
        Oversampler o (44100, 44100.0 * factor, 1024, 10.0);

        for (double f : { 0.01, 0.1, 0.2, 0.25, 0.3, 0.4, 0.43, 0.45 })
        {
            // 2000 input samples hold a whole number of periods of each of these.
            const size_t n = 2000;
            o.clear();
            const auto out = oversample (o, sineAt (f, 3 * n), false);
            // Factor 4 measures outputs 8000 to 15999, leaving out the filter's start-up. An input
            // step spans factor outputs, hence f / factor.
            const double gainDb = 20.0 * std::log10 (amplitudeAt (out, n * (size_t) factor, n * (size_t) factor, f / factor));
            EXPECT_NEAR (gainDb, 0.0, 0.01) << "factor " << factor << " at " << f << " fs";
        }
    }
}

TEST (Oversampler, ImagesAreAtLeastOneHundredDecibelsDown)
{
    for (int factor : { 4, 8 })
    {
        Oversampler o (48000, 48000.0 * factor, 1024, 10.0);

        for (double f : { 0.05, 0.2, 0.35, 0.45 })
        {
            const size_t n = 2000;
            o.clear();
            const auto out = oversample (o, sineAt (f, 3 * n), false);
            const size_t start = n * (size_t) factor, length = n * (size_t) factor;
            double worst = -400.0;

            // Images lie on both sides of multiples of the input rate, and only those below half
            // the output rate count. Factor 4 with f = 0.45 checks 0.55, 1.45 and 1.55. The added
            // 1.0e-30 keeps log10 away from zero.
            for (int m = 1; m < factor; ++m)
                for (double image : { m - f, m + f })
                    if (image < factor / 2.0)
                        worst = std::max (worst, 20.0 * std::log10 (amplitudeAt (out, start, length, image / factor) + 1.0e-30));

            EXPECT_LT (worst, -100.0) << "factor " << factor << " at " << f << " fs";
        }
    }
}

TEST (Oversampler, FlushShowsTheEndAndClearForgetsIt)
{
    Oversampler o (48000, 384000, 1024, 10.0);
    std::vector<double> loud (100, 0.0);
    loud.back() = 1.0;   // the very last sample is the loudest

    double* result = nullptr;
    int count = o.process (loud.data(), (int) loud.size(), result);
    double seen = 0;

    for (int i = 0; i < count; ++i)
        seen = std::max (seen, std::abs (result[i]));

    EXPECT_LT (seen, 0.5);   // still inside the filter

    count = o.flush (result);

    for (int i = 0; i < count; ++i)
        seen = std::max (seen, std::abs (result[i]));

    // The maximum carries over from process, and equality holds because input samples pass through
    // unaltered.
    EXPECT_EQ (seen, 1.0);

    o.process (loud.data(), 50, result);
    o.clear();
    std::vector<double> silence (200, 0.0);
    count = o.process (silence.data(), 200, result);

    for (int i = 0; i < count; ++i)
        ASSERT_EQ (result[i], 0.0);
}
