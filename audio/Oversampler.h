#pragma once

#include <vector>

/** Oversamples one channel by 2, 4 or 8 for true-peak measurement.

    A cascade of linear-phase half-band interpolators (Kaiser-windowed sinc):
    each stage passes its input samples through unchanged on the even outputs,
    and the whole cascade delays by a whole number of input samples, so every
    factor-th output is exactly an input sample and the oversampled peak is
    never below the sample peak. The pass band is flat to 0.01 dB up to
    (1 - transitionBand / 100) of the source Nyquist frequency, images are
    attenuated by at least 100 dB. The filters run in single precision (24
    bits, well below those 100 dB); the interface takes and gives doubles.

    The constructor allocates for the largest block; process, flush and clear
    do not. One per channel, used on one thread.
*/
class Oversampler
{
public:
    /** destinationRate / sourceRate must be 1, 2, 4 or 8 (others act as 1). */
    Oversampler (double sourceRate, double destinationRate, int maxInputLength, double transitionBandPercent);

    /** Oversamples length input values (at most maxInputLength); output then
        points at the returned number of values (length times the factor),
        valid until the next call. */
    int process (const double* input, int length, double*& output) noexcept;

    /** Oversamples every stride-th float from input (one channel of an
        interleaved block) and returns only the largest output magnitude. */
    float processPeak (const float* input, int stride, int length) noexcept;

    /** Pushes the samples still inside the filters out with silence: the
        returned values end with the last input's own interpolation. */
    int flush (double*& output) noexcept;
    float flushPeak() noexcept;

    /** Forgets everything fed so far. */
    void clear() noexcept;

    int getFactor() const noexcept        { return factor; }

    /** Output samples between an input value and its copy at the output. */
    int getLatency() const noexcept       { return latency; }

    /** Input samples flush feeds. */
    int getFlushLength() const noexcept   { return (latency + factor - 1) / factor; }

private:
    struct Stage
    {
        int taps = 0;                   // P: non-zero taps on each side of the centre
        std::vector<float> coefficients;
        std::vector<float> buffer;      // 2P samples of history, then the block
    };

    float* firstInput() noexcept        { return stages.front().buffer.data() + 2 * stages.front().taps; }
    void runStages (int length, bool wantSamples, float* peak) noexcept;

    int factor = 1, maxInput = 0, latency = 0;
    std::vector<Stage> stages;
    std::vector<float> last, odd;
    std::vector<double> output;
};
