#include "audio/Oversampler.h"

#include "audio/SimdKernels.h"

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
    odd.assign ((size_t) std::max (1, maxInput * factor / 2), 0.0);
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
    return runStages (length, output, nullptr);
}

double Oversampler::processPeak (const double* input, int length) noexcept
{
    length = std::clamp (length, 0, maxInput);

    if (stages.empty())
        return simdKernels().largestMagnitude (input, length);

    std::copy (input, input + length, stages.front().buffer.begin() + 2 * stages.front().taps);
    double* unused = nullptr;
    double peak = 0;
    runStages (length, unused, &peak);
    return peak;
}

double Oversampler::flushPeak() noexcept
{
    return processPeak (silence.data(), getFlushLength());
}

int Oversampler::flush (double*& output) noexcept
{
    return process (silence.data(), getFlushLength(), output);
}

int Oversampler::runStages (int length, double*& output, double* peak) noexcept
{
    double* result = nullptr;
    double largest = 0;
    int n = length;

    if (peak != nullptr)
        largest = simdKernels().largestMagnitude (stages.front().buffer.data() + 2 * stages.front().taps, n);

    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        const int p = stage.taps;
        const double* centre = stage.buffer.data() + p;
        const bool last = s + 1 == stages.size();

        simdKernels().interpolateOdd (centre, stage.coefficients.data(), p, n, odd.data());

        if (peak != nullptr)
            largest = std::max (largest, simdKernels().largestMagnitude (odd.data(), n));

        // The last stage's output is only needed when the caller wants the samples.
        if (! last || peak == nullptr)
        {
            double* target = last ? outputA.data() : stages[s + 1].buffer.data() + 2 * stages[s + 1].taps;
            simdKernels().interleave (centre, odd.data(), n, target);
            result = target;
        }

        // Keep the last 2P inputs as the next block's history.
        std::memmove (stage.buffer.data(), stage.buffer.data() + n, (size_t) (2 * p) * sizeof (double));
        n *= 2;
    }

    if (peak != nullptr)
        *peak = largest;

    output = result;
    return n;
}
