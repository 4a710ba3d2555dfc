#pragma once

#include <vector>

/** Converts the dialogue detector's input (32, 44.1 or 48 kHz) to 16 kHz in
    blocks of exactly 1024 output samples with a linear-phase windowed-sinc
    low-pass (pass-band gain 0.99), evaluating only the taps of the current
    phase. Set up (allocating) by prepare, used on one thread. */
class PolyphaseResampler
{
public:
    static constexpr int outputBlock = 1024;

    /** Sets up for the rates; returns 0, or -1 for a pair the table lacks. */
    int prepare (int inputRate, int outputRate);

    /** Consumes the supplied samples (inputBlock() minus pendingCount()) and
        writes exactly 1024 outputs. */
    void process (int numInputs, const float* input, float* output) noexcept;

    int inputBlock() const noexcept        { return inputBlockSize; }
    int pendingCount() const noexcept      { return hasPending ? 1 : 0; }
    int upFactor() const noexcept          { return up; }
    int downFactor() const noexcept        { return down; }
    int historyLength() const noexcept     { return historySize; }
    int lastConsumed() const noexcept      { return consumed; }

    /** The prototype low-pass, taps 0 ... n - 1. */
    const std::vector<float>& filter() const noexcept { return taps; }

    /** The prototype for a rate pair (empty when unsupported): a Kaiser-windowed sinc. */
    static std::vector<float> designFilter (int inputRate, int outputRate);

private:
    void push (float sample) noexcept;

    int up = 1, down = 1, inputBlockSize = 0, historySize = 256;
    std::vector<float> taps;

    // Per phase the taps h[phase + k * up] in reverse order, so that a phase's
    // sum runs forward over the newest history samples.
    std::vector<float> phaseTaps;
    std::vector<int> phaseOffset, phaseLength;

    // The history is written twice, at p and p + size, so that every window is contiguous.
    std::vector<float> history;
    int writePosition = 0;
    int phase = 0;
    bool started = false, hasPending = false;
    float pending = 0;
    int consumed = 0;
};
