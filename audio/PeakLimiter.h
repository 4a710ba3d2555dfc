#pragma once

#include <cstdint>
#include <vector>

/** A look-ahead peak limiter with one gain for all channels.

    The audio is delayed by the look-ahead L frames while the largest absolute
    sample of the last L + 1 frames is tracked by a two-level maximum (blocks of
    about sqrt (L + 1) ring entries, each keeping its maximum); the gain falls
    so that the loudest sample reaches the ceiling exactly as it leaves the
    delay, then recovers with the release time; a final clip catches the rest.

    Capacity (192 kHz, 6 channels, the constructor's look-ahead) is fixed at
    construction, so later changes never allocate. Setters return 0, or -98
    when refused (nothing changed). Used on one thread only.
*/
class PeakLimiter
{
public:
    static constexpr int refused = -98;
    static constexpr int capacityRate = 192000;
    static constexpr int capacityChannels = 6;

    PeakLimiter (float lookAheadMs, float releaseMs, float linearCeiling);

    int setLookAhead (float ms) noexcept;
    int setRelease (float ms) noexcept;
    int setCeiling (float linear) noexcept;
    int setChannels (int numChannels) noexcept;
    int setSampleRate (int sampleRate) noexcept;

    /** Clears the delay line, the peak window and the gain. */
    void reset() noexcept;

    /** Limits interleaved frames in place; the output is the input delayed by L frames. */
    int process (float* samples, int numFrames) noexcept;

    int getLookAheadFrames() const noexcept     { return lookAhead; }
    float getCeiling() const noexcept           { return ceiling; }
    float getGain() const noexcept              { return gain; }
    int getChannels() const noexcept            { return channels; }
    int getSampleRate() const noexcept          { return rate; }
    int getBlockLength() const noexcept         { return blockLength; }
    int getBlockCount() const noexcept          { return blockCount; }
    float getAttackCoefficient() const noexcept { return attackCoefficient; }
    float getReleaseCoefficient() const noexcept { return releaseCoefficient; }

private:
    static int blockLengthFor (int frames) noexcept;
    static int blockCountFor (int frames) noexcept;
    void setLength (int frames) noexcept;
    void rescanLargestBlock() noexcept;

    int lookAhead = 1;
    float attackCoefficient = 0, releaseCoefficient = 0;
    float lookAheadMs = 0, releaseMs = 0, capacityLookAheadMs = 0;
    float ceiling = 1.0f;
    int channels = capacityChannels;
    int rate = capacityRate;
    float gainFloor = 1.0f;

    std::vector<float> peakRing, blockMaxima, delayLine;
    std::vector<int> blockPeakPositions;

    int ringPosition = 0, blockIndex = 0, delayPosition = 0;
    int blockLength = 1, blockCount = 1, blockStart = 0, blockFill = 0;
    float gain = 1.0f;
    float largestBlockMaximum = 0, currentBlockMaximum = 0;
    int largestBlock = 0;
};
