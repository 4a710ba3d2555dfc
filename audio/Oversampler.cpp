#include "audio/Oversampler.h"

#include "audio/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double attenuationDb = 110.0;   // with margin over the 100 dB wanted

    double besselI0 (double x)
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

    /** Odd-phase outputs of a half-band interpolator: for each of n positions,
        y = sum over p of c[p] (x[j - p] + x[j + 1 + p]), x starting at the
        centre sample of the first position. Eight positions at a time so the
        sums stay in vector registers. */
    KORVANTIX_VECTOR_CLONES
    void interpolate (const double* __restrict x, const double* __restrict c, int taps,
                      int n, double* __restrict out) noexcept
    {
        int j = 0;

        for (; j + 8 <= n; j += 8)
        {
            double acc[8] = {};

            for (int p = 0; p < taps; ++p)
            {
                const double cp = c[p];
                const double* a = x + j - p;
                const double* b = x + j + 1 + p;

                for (int l = 0; l < 8; ++l)
                    acc[l] += cp * (a[l] + b[l]);
            }

            for (int l = 0; l < 8; ++l)
                out[2 * (j + l) + 1] = acc[l];
        }

        for (; j < n; ++j)
        {
            double acc = 0;

            for (int p = 0; p < taps; ++p)
                acc += c[p] * (x[j - p] + x[j + 1 + p]);

            out[2 * j + 1] = acc;
        }

        for (int i = 0; i < n; ++i)
            out[2 * i] = x[i];
    }
}

Oversampler::Oversampler (double sourceRate, double destinationRate, int maxInputLength, double transitionBandPercent)
    : maxInput (std::max (1, maxInputLength))
{
    const double ratio = sourceRate > 0 ? destinationRate / sourceRate : 1.0;
    factor = ratio > 7.5 ? 8 : ratio > 3.5 ? 4 : ratio > 1.5 ? 2 : 1;

    const double passFraction = std::clamp (1.0 - transitionBandPercent / 100.0, 0.5, 0.99);
    const double beta = 0.1102 * (attenuationDb - 8.7);

    // Stage s interpolates from 2^s times the source rate; its transition band
    // runs from the pass-band edge to the first image of it.
    for (int stageRate = 1; stageRate < factor; stageRate *= 2)
    {
        const double edge = passFraction * 0.5 / stageRate;          // pass-band edge / stage input rate
        const double width = pi * (1.0 - 2.0 * edge);                 // transition, radians at the output rate
        const int length = (int) std::ceil ((attenuationDb - 7.95) / (2.285 * width)) + 1;

        Stage stage;
        stage.taps = std::max (1, (length + 1 + 3) / 4);
        stages.push_back (std::move (stage));
    }

    // A delay of whole input samples puts every factor-th output on an input
    // sample; the last stage's length trims it.
    auto delayOf = [this]
    {
        int delay = 0, scale = factor;

        for (const auto& stage : stages)
        {
            delay += stage.taps * scale;
            scale /= 2;
        }

        return delay;
    };

    if (! stages.empty())
        while (delayOf() % factor != 0)
            ++stages.back().taps;

    latency = stages.empty() ? 0 : delayOf();

    int blockLength = maxInput;

    for (auto& stage : stages)
    {
        const int p = stage.taps;
        const double half = 2.0 * p;
        stage.coefficients.resize ((size_t) p);
        double sum = 0;

        for (int k = 1; k <= p; ++k)
        {
            const double offset = 2.0 * k - 1.0;                  // odd distance from the centre
            const double sinc = std::sin (pi * offset / 2.0) / (pi * offset / 2.0);
            const double r = offset / half;
            const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
            stage.coefficients[(size_t) (k - 1)] = sinc * window;
            sum += 2.0 * stage.coefficients[(size_t) (k - 1)];
        }

        // The odd phase sums to 1: a constant is interpolated exactly.
        for (auto& c : stage.coefficients)
            c /= sum;

        stage.buffer.assign ((size_t) (2 * p + blockLength), 0.0);
        blockLength *= 2;
    }

    outputA.assign ((size_t) maxInput * (size_t) factor, 0.0);
    outputB.assign ((size_t) maxInput * (size_t) factor, 0.0);
    silence.assign ((size_t) std::max (1, getFlushLength()), 0.0);
}

void Oversampler::clear() noexcept
{
    for (auto& stage : stages)
        std::fill (stage.buffer.begin(), stage.buffer.end(), 0.0);
}

int Oversampler::process (const double* input, int length, double*& output) noexcept
{
    length = std::clamp (length, 0, maxInput);

    if (stages.empty())
    {
        std::copy (input, input + length, outputA.begin());
        output = outputA.data();
        return length;
    }

    std::copy (input, input + length, stages.front().buffer.begin() + 2 * stages.front().taps);
    return runStages (length, output);
}

int Oversampler::flush (double*& output) noexcept
{
    return process (silence.data(), getFlushLength(), output);
}

int Oversampler::runStages (int length, double*& output) noexcept
{
    double* result = nullptr;
    int n = length;

    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        const int p = stage.taps;
        double* target = (s % 2 == 0) ? outputA.data() : outputB.data();

        if (s + 1 < stages.size())
            target = stages[s + 1].buffer.data() + 2 * stages[s + 1].taps;

        interpolate (stage.buffer.data() + p, stage.coefficients.data(), p, n, target);

        // Keep the last 2P inputs as the next block's history.
        std::memmove (stage.buffer.data(), stage.buffer.data() + n, (size_t) (2 * p) * sizeof (double));

        result = target;
        n *= 2;
    }

    output = result;
    return n;
}
