#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** Turns the stream of 10 ms loudness blocks into the sliding momentary
    (400 ms) and short-term (3 s) values, the three whole-file histograms
    (momentary, dialogue, short-term) with their gated means and the loudness
    range, and the largest sample and true peaks.

    Memory is fixed: histograms of 11,200 bins of 0.01 LU and a ring of the
    last ~6 s of blocks, enough for the windows and for the late dialogue
    decisions. Used only on the thread that runs the meter.
*/
class LoudnessHistory
{
public:
    static constexpr int numBins = 11200;
    static constexpr int blockMilliseconds = 10;
    static constexpr int blocksPerStep = 100 / blockMilliseconds;     // H
    static constexpr int momentaryBlocks = 4 * blocksPerStep;         // 400 ms
    static constexpr int shortTermBlocks = 30 * blocksPerStep;        // 3 s
    static constexpr int extensionBlocks = shortTermBlocks - momentaryBlocks;

    /** The mean square that reads as -99.0 LUFS: the gated mean of nothing. */
    static float emptyMeanSquare() noexcept;

    struct Block
    {
        int64_t blockIndex = 0;
        float meanSquare = 0, dialogueMeanSquare = 0;
        float samplePeak = 0;
        uint8_t samplePeakChannel = 255;
        float truePeak = 0;
        uint8_t truePeakChannel = 255;
        uint8_t isDialogue = 1;
        int16_t momentaryBin = -1, shortTermBin = -1, dialogueBin = -1;
    };

    enum class Histogram { momentary, dialogue, shortTerm };

    LoudnessHistory();

    void reset() noexcept;

    /** True for the block that ends a window on the 100 ms grid counted
        from the first sample: the windows the histograms gate on. */
    static constexpr bool isStepBlock (int64_t index) noexcept { return (index + 1) % blocksPerStep == 0; }

    /** One 10 ms block; indices grow by one from block to block. */
    void addBlock (int64_t index, float samplePeak, uint8_t samplePeakChannel,
                   float truePeak, uint8_t truePeakChannel,
                   float meanSquare, float dialogueMeanSquare) noexcept;

    /** Peaks of audio that ends the file without completing a block: they
        count for the peak maxima only. */
    void notePeaks (float samplePeak, uint8_t samplePeakChannel, float truePeak, uint8_t truePeakChannel) noexcept;

    /** Withdraws the dialogue window of a held step block (the detector heard no speech). */
    void clearDialogue (int64_t index) noexcept;

    double currentMomentary() const noexcept    { return momentaryMeanSquare; }
    double largestMomentary() const noexcept    { return largestMomentaryMeanSquare; }
    double currentShortTerm() const noexcept    { return shortTermMeanSquare; }

    int64_t total (Histogram h) const noexcept  { return histogram (h).total; }
    int64_t count (Histogram h, int bin) const noexcept { return histogram (h).counts[(size_t) bin]; }

    float maxSamplePeak (uint8_t& channel) const noexcept { channel = samplePeakMax.channel; return samplePeakMax.value; }
    float maxTruePeak (uint8_t& channel) const noexcept   { channel = truePeakMax.channel; return truePeakMax.value; }

    /** Gated (absolute -70 LUFS, then relativeGate LU below the first mean) or
        ungated mean square of the momentary or dialogue histogram. */
    float gatedMeanSquare (Histogram h, bool ungated, float relativeGate) const noexcept;

    /** The 10 % and 95 % bounds of the short-term histogram after the -70 LUFS
        and -20 LU gates, as nominal mean squares: each the bin of one of the
        gated values. With none, both are the gate's bin. */
    void loudnessRangeBounds (float& low, float& high) const noexcept;

    /** Nominal mean square of the lowest or highest occupied bin, 0 when empty. */
    float lowestOccupiedBin (Histogram h) const noexcept;
    float highestOccupiedBin (Histogram h) const noexcept;

    /** Windows counted in the first stage of gatedMeanSquare. */
    int64_t windowsAboveGate (Histogram h, bool ungated) const noexcept;

    /** Percentage of counted 400 ms windows that count as dialogue; 0 when none was counted. */
    float dialogueShare() const noexcept;

    /** Number of blocks currently held (at most ~601). */
    int heldBlocks() const noexcept             { return held; }

    /** The held block with this index, or nullptr. */
    const Block* findBlock (int64_t index) const noexcept;

    /** trunc ((10 log10 P - 0.691 + 100) * 100 + 4), clamped to the bins; silence is bin 0. */
    static int binOf (float meanSquare) noexcept;

    /** The nominal mean square of a bin. */
    static float nominalMeanSquare (int bin) noexcept;

private:
    struct Counts
    {
        std::vector<int64_t> counts = std::vector<int64_t> (numBins, 0);
        int64_t total = 0;
    };

    struct PeakMax
    {
        float value = 0;
        uint8_t channel = 255;
        int64_t index = -1;
    };

    static constexpr int capacity = 1024;   // ring of held blocks; the rules keep at most 602

    Block& at (int position) noexcept             { return ring[(size_t) ((first + position) % capacity)]; }
    const Block& at (int position) const noexcept { return ring[(size_t) ((first + position) % capacity)]; }
    int positionOf (int64_t index) const noexcept;
    void dropFirst() noexcept;
    void update (int position) noexcept;
    void count (Histogram h, int16_t& slot, float meanSquare) noexcept;
    void withdraw (Histogram h, int16_t& slot) noexcept;
    Counts& histogram (Histogram h) noexcept             { return histograms[(size_t) h]; }
    const Counts& histogram (Histogram h) const noexcept { return histograms[(size_t) h]; }

    std::vector<Block> ring = std::vector<Block> (capacity);
    int first = 0, held = 0;

    std::array<Counts, 3> histograms;
    std::vector<float> binTable;

    double momentarySum = 0, dialogueSum = 0, extensionSum = 0;
    int64_t lastMomentaryIndex = -1, lastExtensionIndex = -1;
    double momentaryMeanSquare = 0, largestMomentaryMeanSquare = 0, shortTermMeanSquare = 0;

    PeakMax samplePeakMax, truePeakMax;
};
