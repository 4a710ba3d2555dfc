/*
 * Raises the rate of one channel by doubling it in a chain of stages, and hands back either the
 * samples or just their peak. The constructor fixes the factor, filter lengths and buffers;
 * process and processPeak then place a block behind the first stage's history and call runStages,
 * where the interleaved output of one stage becomes the input of the next. Those histories carry
 * over between calls, so blocks must come in order, with a flush at the end and clear before an
 * unrelated signal.
 */
#include "audio/Oversampler.h"

#include "audio/KaiserWindow.h"
#include "audio/SimdKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double attenuationDb = 110.0;   // with margin over the 100 dB wanted
}

Oversampler::Oversampler (double sourceRate, double destinationRate, int maxInputLength, double transitionBandPercent)
    : maxInput (std::max (1, maxInputLength))
{
    const double ratio = sourceRate > 0 ? destinationRate / sourceRate : 1.0;
    // The ratio need not be exact: 192000 / 44100 = 4.35 picks 4. At 1.5 or below no stage is
    // built and samples pass straight through.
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
        // A half-band filter with P taps a side spans 4P - 1 output samples, so P is (length + 1)
        // / 4 rounded up. With a 10 % transition band the first stage gets length 144 and P = 37,
        // the second 27 and P = 7, as its transition is wider.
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

    // The delay is even and a further tap adds 2, so the loop ends. At factor 4 with P = 37 and 7
    // the delay is 37 * 4 + 7 * 2 = 162; one more tap makes 164, or 41 input samples. The buffers
    // below are sized from the final taps, so this comes first.
    if (! stages.empty())
        while (delayOf() % factor != 0)
            ++stages.back().taps;

    latency = stages.empty() ? 0 : delayOf();

    int blockLength = maxInput;

    for (auto& stage : stages)
    {
        const int p = stage.taps;
        const double half = 2.0 * p;
        std::vector<double> c ((size_t) p);
        double sum = 0;

        for (int k = 1; k <= p; ++k)
        {
            const double offset = 2.0 * k - 1.0;                  // odd distance from the centre
            const double sinc = std::sin (pi * offset / 2.0) / (pi * offset / 2.0);
            const double r = offset / half;
            const double window = kaiser::window (beta, r);
            c[(size_t) (k - 1)] = sinc * window;
            sum += 2.0 * c[(size_t) (k - 1)];
        }

        // The odd phase sums to 1: a constant is interpolated exactly.
        for (double v : c)
            stage.coefficients.push_back ((float) (v / sum));

        stage.buffer.assign ((size_t) (2 * p + blockLength), 0.0f);
        blockLength *= 2;
    }

    last.assign ((size_t) maxInput * (size_t) factor + 1, 0.0f);
    odd.assign ((size_t) std::max (1, maxInput * factor / 2), 0.0f);
    output.assign ((size_t) maxInput * (size_t) factor + 1, 0.0);
}

void Oversampler::clear() noexcept
{
    for (auto& stage : stages)
        std::fill (stage.buffer.begin(), stage.buffer.end(), 0.0f);
}

// Even outputs are copies of a stage's input, so the first input and the odd outputs together
// cover the whole output, and a peak needs no final interleave. New input counts at once, ahead of
// its delay. Interleaving must precede the history shift, which overwrites the samples centre
// points to.
void Oversampler::runStages (int length, bool wantSamples, float* peak) noexcept
{
    const auto& kernels = simdKernels();
    float largest = peak != nullptr ? kernels.largestMagnitude (firstInput(), length) : 0.0f;
    int n = length;

    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        const int p = stage.taps;
        // Starting P samples before the new block gives the filter P inputs on both sides of an
        // odd output, right up to the block's end.
        const float* centre = stage.buffer.data() + p;
        const bool isLast = s + 1 == stages.size();

        kernels.interpolateOdd (centre, stage.coefficients.data(), p, n, odd.data());

        if (peak != nullptr)
            largest = std::max (largest, kernels.largestMagnitude (odd.data(), n));

        // The last stage's samples are only written when the caller wants them.
        if (! isLast)
            kernels.interleave (centre, odd.data(), n, stages[s + 1].buffer.data() + 2 * stages[s + 1].taps);
        else if (wantSamples)
            kernels.interleave (centre, odd.data(), n, last.data());

        // Keep the last 2P inputs as the next block's history.
        std::memmove (stage.buffer.data(), stage.buffer.data() + n, (size_t) (2 * p) * sizeof (float));
        n *= 2;
    }

    if (peak != nullptr)
        *peak = largest;
}

int Oversampler::process (const double* input, int length, double*& result) noexcept
{
    // Input beyond maxInput is dropped, not queued; the returned count reflects what was taken.
    length = std::clamp (length, 0, maxInput);
    result = output.data();

    if (stages.empty())
    {
        std::copy (input, input + length, output.begin());
        return length;
    }

    std::transform (input, input + length, firstInput(), [] (double x) { return (float) x; });
    runStages (length, true, nullptr);

    const int count = length * factor;
    std::copy (last.begin(), last.begin() + count, output.begin());
    return count;
}

float Oversampler::processPeak (const float* input, int stride, int length) noexcept
{
    length = std::clamp (length, 0, maxInput);

    if (stages.empty())
    {
        float largest = 0;

        for (int i = 0; i < length; ++i)
            largest = std::max (largest, std::abs (input[i * stride]));

        return largest;
    }

    float* first = firstInput();

    for (int i = 0; i < length; ++i)
        first[i] = input[i * stride];

    float peak = 0;
    runStages (length, false, &peak);
    return peak;
}

int Oversampler::flush (double*& result) noexcept
{
    const std::vector<double> silence ((size_t) getFlushLength(), 0.0);
    return process (silence.data(), getFlushLength(), result);
}

float Oversampler::flushPeak() noexcept
{
    const float zero = 0.0f;
    const int length = std::min (getFlushLength(), maxInput);

    // firstInput needs a first stage, so factor 1 has to leave here.
    if (stages.empty())
        return 0.0f;

    std::fill (firstInput(), firstInput() + length, zero);
    float peak = 0;
    runStages (length, false, &peak);
    return peak;
}
