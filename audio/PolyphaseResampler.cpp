/*
 * Resamples by a rational factor up / down, computing just the taps that meet real input samples.
 * prepare designs the low-pass and sorts its taps by phase; process then steps the phase by down
 * per output and pushes an input sample into the history whenever the phase passes up. Phase,
 * history and one pending sample carry over between blocks, so prepare must come first and starts
 * a new stream.
 */
#include "audio/PolyphaseResampler.h"

#include "audio/KaiserWindow.h"
#include "audio/SimdKernels.h"

#include <algorithm>
#include <cmath>

namespace
{
    struct RatePair
    {
        int inputRate, outputRate, up, down, taps;
        double cutoffHz;
    };

    // Cut-offs below the 8 kHz limit of the 16 kHz output; a Kaiser window of
    // beta 8.6 gives the stop band.
    constexpr RatePair ratePairs[] = {
        { 32000, 16000, 1, 2, 129, 7171.85 },
        { 44100, 16000, 160, 441, 28225, 7399.1 },
        { 48000, 16000, 1, 3, 193, 7447.9 },
    };

    const RatePair* findPair (int inputRate, int outputRate)
    {
        for (const auto& pair : ratePairs)
            if (pair.inputRate == inputRate && pair.outputRate == outputRate)
                return &pair;

        return nullptr;
    }

}

std::vector<float> PolyphaseResampler::designFilter (int inputRate, int outputRate)
{
    const auto* pair = findPair (inputRate, outputRate);

    if (pair == nullptr)
        return {};

    const double pi = 3.14159265358979323846;
    const double beta = 8.6;
    const double rate = (double) pair->inputRate * pair->up;
    const double centre = (pair->taps - 1) / 2.0;
    const double omega = 2.0 * pi * pair->cutoffHz / rate;

    std::vector<double> h ((size_t) pair->taps);
    double sum = 0;

    for (int n = 0; n < pair->taps; ++n)
    {
        const double x = n - centre;
        // The centre tap takes the limit of the sinc, where the formula would divide 0 by 0.
        const double sinc = x == 0 ? omega / pi : std::sin (omega * x) / (pi * x);
        const double r = x / centre;
        const double window = kaiser::window (beta, r);
        h[(size_t) n] = sinc * window;
        sum += h[(size_t) n];
    }

    std::vector<float> result ((size_t) pair->taps);
    // A phase uses about one tap in up, so the whole filter must sum to 0.99 * up for a gain near
    // 0.99 per output.
    const double scale = 0.99 * pair->up / sum;

    for (size_t n = 0; n < h.size(); ++n)
        result[n] = (float) (h[n] * scale);

    return result;
}

int PolyphaseResampler::prepare (int inputRate, int outputRate)
{
    const auto* pair = findPair (inputRate, outputRate);

    if (pair == nullptr)
        return -1;

    up = pair->up;
    down = pair->down;
    // Rounded up: 44.1 kHz needs 441 * 1024 / 160 = 2822.4, so 2823 samples.
    inputBlockSize = (down * outputBlock + up - 1) / up;
    taps = designFilter (inputRate, outputRate);

    const int needed = (pair->taps + up - 1) / up;
    historySize = 1;

    while (historySize < needed)
        historySize <<= 1;

    phaseOffset.assign ((size_t) up + 1, 0);
    phaseLength.assign ((size_t) up + 1, 0);
    phaseTaps.clear();

    // Runs to up inclusive, because process leaves a phase equal to up without taking another
    // input. That phase is phase 0 one input later, without the h[0] term.
    for (int p = 0; p <= up; ++p)
    {
        const int length = p < pair->taps ? (pair->taps - p + up - 1) / up : 0;
        phaseOffset[(size_t) p] = (int) phaseTaps.size();
        phaseLength[(size_t) p] = length;

        for (int k = length - 1; k >= 0; --k)
            phaseTaps.push_back (taps[(size_t) (p + k * up)]);
    }

    history.assign ((size_t) historySize * 2, 0.0f);
    writePosition = 0;
    phase = 0;
    started = hasPending = false;
    pending = 0;
    consumed = 0;
    return 0;
}

void PolyphaseResampler::push (float sample) noexcept
{
    // The mask wraps correctly only because historySize is a power of two.
    writePosition = (writePosition + 1) & (historySize - 1);
    history[(size_t) writePosition] = sample;
    history[(size_t) (writePosition + historySize)] = sample;
}

void PolyphaseResampler::process (int numInputs, const float* input, float* output) noexcept
{
    int next = 0;

    auto take = [&]() -> float
    {
        if (hasPending)
        {
            hasPending = false;
            return pending;
        }

        return next < numInputs ? input[next++] : 0.0f;
    };

    if (! started && numInputs > 0)
    {
        started = true;
        history[0] = history[(size_t) historySize] = input[next++];
    }

    for (int o = 0; o < outputBlock; ++o)
    {
        const int length = phaseLength[(size_t) phase];
        const float* h = phaseTaps.data() + phaseOffset[(size_t) phase];
        // Points at the oldest sample needed, so that the run ends on the newest one in the upper
        // copy.
        const float* x = history.data() + (writePosition + historySize - length + 1);

        output[o] = simdKernels().dotProduct (h, x, length);

        phase += down;

        while (phase > up)
        {
            phase -= up;
            push (take());
        }
    }

    consumed = next;

    // At 44.1 kHz the second block uses 2822 of its 2823 samples; the last waits here and the
    // following call is given one fewer. It is not counted in consumed.
    if (next < numInputs)
    {
        pending = input[next];
        hasPending = true;
    }
}
