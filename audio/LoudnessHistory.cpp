/*
 * Turns a stream of 10 ms blocks into momentary (400 ms) and short-term (3 s) loudness and
 * collects the windows in histograms. addBlock stores a block in a ring and calls update, which
 * moves the running sums on and counts full windows on the step grid; the gating, range and share
 * methods read only the histograms. Block indexes should rise by one: after a gap the sums are
 * rebuilt from the ring. clearDialogue can later take back a block's dialogue count while the ring
 * still holds it.
 */
#include "audio/LoudnessHistory.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int absoluteGateBin = 3000;   // -70 LUFS

    // Needs a value above zero, since the logarithm of 0 is minus infinity. A mean square of 1.0
    // gives -0.691.
    float levelOf (double meanSquare) noexcept
    {
        return (float) (10.0 * std::log10 (meanSquare)) - 0.691f;
    }

    int clampBin (float x) noexcept
    {
        // Guards the float-to-int conversion against NaN and infinities.
        if (! (x > 0.0f))
            return 0;

        if (x >= (float) (LoudnessHistory::numBins - 1))
            return LoudnessHistory::numBins - 1;

        return (int) x;
    }
}

float LoudnessHistory::emptyMeanSquare() noexcept
{
    static const float value = (float) std::pow (10.0, -9.8309);
    return value;
}

int LoudnessHistory::binOf (float meanSquare) noexcept
{
    // Zero, negative values and NaN go to bin 0, positive infinity to the top bin.
    if (! (meanSquare > 0.0f) || ! std::isfinite (meanSquare))
        return meanSquare > 0.0f ? numBins - 1 : 0;

    const float level = 10.0f * std::log10 (meanSquare) - 0.691f;
    // A bin is 0.01 LU wide. -22.995 LUFS gives 7700.5 + 4, truncated to bin 7704.
    return clampBin ((level + 100.0f) * 100.0f + 4.0f);
}

// The mean square that stands for every window counted in the bin: bin 7700 is -23 LUFS, about
// 0.00588.
float LoudnessHistory::nominalMeanSquare (int bin) noexcept
{
    const float level = (float) bin / 100.0f - 100.0f;
    return (float) std::pow (10.0, ((double) level + 0.691) / 10.0);
}

LoudnessHistory::LoudnessHistory()
{
    binTable.resize (numBins);

    // Filled once and left alone by reset(), so that the gating loops need no power function per
    // bin.
    for (int b = 0; b < numBins; ++b)
        binTable[(size_t) b] = nominalMeanSquare (b);

    reset();
}

void LoudnessHistory::reset() noexcept
{
    first = held = 0;

    for (auto& h : histograms)
    {
        std::fill (h.counts.begin(), h.counts.end(), 0);
        h.total = 0;
    }

    momentarySum = dialogueSum = extensionSum = 0;
    // With -1 here, block 0 counts as the successor of the last block and the running sums start
    // without a rebuild.
    lastMomentaryIndex = lastExtensionIndex = -1;
    momentaryMeanSquare = largestMomentaryMeanSquare = shortTermMeanSquare = 0;
    samplePeakMax = {};
    truePeakMax = {};
}

// Finds a block by its distance from the oldest one: if that is block 100, block 140 is at
// position 40. This relies on consecutive indexes, and the last comparison rejects a position that
// a gap has shifted.
int LoudnessHistory::positionOf (int64_t index) const noexcept
{
    if (held == 0)
        return -1;

    const int64_t distance = index - at (0).blockIndex;

    if (distance < 0 || distance >= held || at ((int) distance).blockIndex != index)
        return -1;

    return (int) distance;
}

const LoudnessHistory::Block* LoudnessHistory::findBlock (int64_t index) const noexcept
{
    const int position = positionOf (index);
    return position < 0 ? nullptr : &at (position);
}

// Needs a block to drop. The histograms keep its counts, so they cover the whole programme while
// the ring covers only its recent part.
void LoudnessHistory::dropFirst() noexcept
{
    first = (first + 1) % capacity;
    --held;
}

void LoudnessHistory::addBlock (int64_t index, float samplePeak, uint8_t samplePeakChannel,
                                float truePeak, uint8_t truePeakChannel,
                                float meanSquare, float dialogueMeanSquare) noexcept
{
    if (held == capacity)
        dropFirst();

    auto& block = at (held++);
    // Clearing the slot before update runs keeps it from withdrawing the bins of the block that
    // used the slot before.
    block = {};
    block.blockIndex = index;
    block.meanSquare = meanSquare;
    block.dialogueMeanSquare = dialogueMeanSquare;
    block.samplePeak = samplePeak;
    block.samplePeakChannel = samplePeakChannel;
    block.truePeak = truePeak;
    block.truePeakChannel = truePeakChannel;

    update (held - 1);

    // Ties keep the earlier block.
    if (samplePeak > samplePeakMax.value)
        samplePeakMax = { samplePeak, samplePeakChannel, index };

    if (truePeak > truePeakMax.value)
        truePeakMax = { truePeak, truePeakChannel, index };
}

void LoudnessHistory::notePeaks (float samplePeak, uint8_t samplePeakChannel,
                                 float truePeak, uint8_t truePeakChannel) noexcept
{
    // These peaks belong to no stored block, so they get the index the next one would have: 100
    // after block 99, or 0 when none is held.
    const int64_t index = held > 0 ? at (held - 1).blockIndex + 1 : 0;

    if (samplePeak > samplePeakMax.value)
        samplePeakMax = { samplePeak, samplePeakChannel, index };

    if (truePeak > truePeakMax.value)
        truePeakMax = { truePeak, truePeakChannel, index };
}

int64_t LoudnessHistory::windowsAboveGate (Histogram h, bool ungated) const noexcept
{
    const auto& counts = histogram (h).counts;
    int64_t n = 0;

    // Even the ungated count leaves out bin 0, where windows without a usable level are put.
    for (int b = ungated ? 1 : absoluteGateBin + 1; b < numBins; ++b)
        n += counts[(size_t) b];

    return n;
}

void LoudnessHistory::count (Histogram h, int16_t& slot, float meanSquare) noexcept
{
    const int bin = binOf (meanSquare);
    // The slot remembers the bin so that withdraw can undo exactly this count. As an int16_t it
    // limits numBins to 32768.
    slot = (int16_t) bin;
    auto& counts = histogram (h);
    ++counts.counts[(size_t) bin];
    ++counts.total;
}

void LoudnessHistory::withdraw (Histogram h, int16_t& slot) noexcept
{
    // A negative slot means not counted, which makes a second withdrawal harmless.
    if (slot < 0)
        return;

    auto& counts = histogram (h);
    --counts.counts[(size_t) slot];
    --counts.total;
    slot = -1;
}

void LoudnessHistory::update (int position) noexcept
{
    auto& block = at (position);
    const int64_t i = block.blockIndex;
    // A window is named by its last block: the grid's first 400 ms window
    // is blocks 0 to 39, so the first 10 ms of a file count like the rest.
    const bool isStep = isStepBlock (i);

    // Whatever this block has counted is taken back first, so updating it again cannot count a
    // window twice.
    withdraw (Histogram::momentary, block.momentaryBin);
    withdraw (Histogram::dialogue, block.dialogueBin);
    withdraw (Histogram::shortTerm, block.shortTermBin);

    // Momentary window: a running sum, one block in and one out, walking back
    // over the window only when the sums cannot be continued.
    bool incremental = false;
    int j = 0;

    if (i == lastMomentaryIndex + 1)
    {
        lastMomentaryIndex = i;
        momentarySum += block.meanSquare;
        dialogueSum += block.dialogueMeanSquare;

        // j counts the blocks in the window, this one included: the 40th
        // block held completes the first window, which starts at sample 0.
        j = std::min (momentaryBlocks, position + 1);

        if (position >= momentaryBlocks)
        {
            const int old = positionOf (i - momentaryBlocks);

            if (old >= 0)
            {
                // Rounding could leave the difference slightly below zero, hence the floor.
                momentarySum = std::max (0.0, momentarySum - at (old).meanSquare);
                dialogueSum = std::max (0.0, dialogueSum - at (old).dialogueMeanSquare);
                incremental = true;
            }
            else
            {
                // The block that should leave is not found, so the sum cannot be trusted and is
                // rebuilt below.
                j = -1;
            }
        }
    }
    else
    {
        j = -1;
    }

    if (j < 0)
    {
        lastMomentaryIndex = i;
        momentarySum = dialogueSum = 0;
        j = 0;

        // Takes up to 40 blocks by position, newest first, without comparing their indexes.
        for (int p = position; p >= 0 && j < momentaryBlocks; --p)
        {
            momentarySum += at (p).meanSquare;
            dialogueSum += at (p).dialogueMeanSquare;
            ++j;
        }
    }

    if (j < momentaryBlocks)
    {
        if (j > 0)
        {
            // A partial window is still divided by the full 40 blocks, so it reads low: 20 equal
            // blocks give half their mean square, 3 LU less. It can raise the momentary maximum
            // but enters no histogram.
            momentaryMeanSquare = momentarySum / momentaryBlocks;
            largestMomentaryMeanSquare = std::max (largestMomentaryMeanSquare, momentaryMeanSquare);
            shortTermMeanSquare = momentarySum / shortTermBlocks;
        }

        return;
    }

    momentaryMeanSquare = momentarySum / momentaryBlocks;
    largestMomentaryMeanSquare = std::max (largestMomentaryMeanSquare, momentaryMeanSquare);

    if (isStep)
    {
        count (Histogram::momentary, block.momentaryBin, (float) momentaryMeanSquare);

        if (block.isDialogue == 1)
            count (Histogram::dialogue, block.dialogueBin, (float) (dialogueSum / momentaryBlocks));
    }

    // Short-term extension: the 260 blocks before the momentary window.
    const int64_t e = i - momentaryBlocks;
    const int extensionPosition = positionOf (e);
    int k = -1;

    // The extension can continue only if the momentary window has just released block e, the one
    // that now joins it. Block 40 is the first for which this holds, with e = 0.
    if (incremental && e == lastExtensionIndex + 1 && extensionPosition >= 0)
    {
        lastExtensionIndex = e;
        extensionSum += at (extensionPosition).meanSquare;
        // k is the number of blocks in the short-term window. It first reaches 300 at block 299:
        // 40 momentary ones and blocks 0 to 259.
        k = momentaryBlocks + std::min (extensionBlocks, extensionPosition + 1);

        if (extensionPosition >= extensionBlocks)
        {
            const int old = positionOf (e - extensionBlocks);

            if (old >= 0)
                extensionSum = std::max (0.0, extensionSum - at (old).meanSquare);
            else
                k = -1;
        }
    }

    if (k < 0)
    {
        lastExtensionIndex = e;
        extensionSum = 0;
        int added = 0;

        for (int p = extensionPosition; p >= 0 && added < extensionBlocks; --p)
        {
            // Unlike the momentary walk, this one stops at a gap, which leaves k below 300 and the
            // window uncounted.
            if (at (p).blockIndex != e - added)
                break;

            extensionSum += at (p).meanSquare;
            ++added;
        }

        k = momentaryBlocks + added;
    }

    if (k == shortTermBlocks)
    {
        shortTermMeanSquare = (momentarySum + extensionSum) / shortTermBlocks;

        if (isStep)
            count (Histogram::shortTerm, block.shortTermBin, (float) shortTermMeanSquare);

        const int64_t f = i - shortTermBlocks;

        // Keeps the last 600 blocks besides the current one: at block 1000 those before 400 go.
        // This has to follow all use of positions, which shift with every drop.
        while (held > 0 && at (0).blockIndex < f - shortTermBlocks)
            dropFirst();
    }
    else if (isStep)
    {
        // A window shorter than 3 s is no short-term measurement: counting it,
        // scaled by the full window length, would read a rising ramp into the
        // loudness range of every programme and several LU into a short
        // steady one.
        shortTermMeanSquare = (momentarySum + extensionSum) / shortTermBlocks;
    }
}

void LoudnessHistory::clearDialogue (int64_t index) noexcept
{
    if (index < 0 || held == 0)
        return;

    const int position = positionOf (index);

    if (position < 0)
        return;

    auto& block = at (position);

    if (block.isDialogue != 1)
        return;

    // Only the dialogue count goes; the momentary one stays, so dialogueShare falls. A block off
    // the step grid has no bin and nothing is withdrawn.
    withdraw (Histogram::dialogue, block.dialogueBin);
    block.isDialogue = 0;
}

// Averages mean squares, not decibels, in two passes: the first over the windows above the
// absolute gate, the second over those above a gate relative to that mean. A relativeGate of 0
// turns the second pass off.
float LoudnessHistory::gatedMeanSquare (Histogram h, bool ungated, float relativeGate) const noexcept
{
    const auto& counts = histogram (h).counts;

    double n = 0, weighted = 0;

    for (int b = ungated ? 1 : absoluteGateBin + 1; b < numBins; ++b)
    {
        const auto c = counts[(size_t) b];

        if (c != 0)
        {
            n += (double) c;
            weighted += (double) c * binTable[(size_t) b];
        }
    }

    const float first = (weighted != 0 && n > 0) ? (float) (weighted / n) : emptyMeanSquare();

    if (ungated || relativeGate == 0.0f)
        return first;

    const float gate = levelOf (first) + relativeGate;
    // A first mean of -20 LUFS with a relative gate of -10 gives -30 LUFS and bin 7000. The gate
    // never falls below -70 LUFS, bin 3000.
    const int start = clampBin ((std::max (-70.0f, gate) + 100.0f) * 100.0f);

    n = 0;
    weighted = 0;

    for (int b = start; b < numBins; ++b)
    {
        const auto c = counts[(size_t) b];

        if (c != 0)
        {
            n += (double) c;
            weighted += (double) c * binTable[(size_t) b];
        }
    }

    // If no window passes the relative gate, the first mean stands.
    return (n > 0 && weighted != 0) ? (float) (weighted / n) : first;
}

// Gives both ends as mean squares, not levels. With no window above the gate both come from the
// same bin, so the range is zero.
void LoudnessHistory::loudnessRangeBounds (float& low, float& high) const noexcept
{
    const auto& counts = histogram (Histogram::shortTerm).counts;

    double n = 0, weighted = 0;

    for (int b = absoluteGateBin; b < numBins; ++b)
    {
        n += (double) counts[(size_t) b];
        weighted += (double) counts[(size_t) b] * binTable[(size_t) b];
    }

    const double mean = n > 0 ? weighted / n : 0.0;
    const float gate = mean > 0 ? levelOf (mean) - 20.0f : -70.0f;
    const int start = clampBin ((std::max (-70.0f, gate) + 100.0f) * 100.0f);

    int64_t total = 0;

    for (int b = start; b < numBins; ++b)
        total += counts[(size_t) b];

    // The value of rank round ((n - 1) p) among the n gated values, counted
    // from 0, so that each end is one of them: a rank of trunc (n p) is 0
    // for fewer than ten values, and the low end then fell to the gate,
    // 20 LU below the programme.
    auto percentileBin = [&] (double fraction)
    {
        if (total <= 0)
            return start;

        // With 20 values the low rank is 2 (2.4 truncated) and the high rank 18 (18.55 truncated):
        // the third and the nineteenth value from below.
        const auto rank = (int64_t) ((double) (total - 1) * fraction + 0.5);
        int64_t counted = 0;

        for (int b = start; b < numBins; ++b)
        {
            counted += counts[(size_t) b];

            if (counted > rank)
                return b;
        }

        return numBins - 1;
    };

    low = binTable[(size_t) percentileBin (0.1)];
    high = binTable[(size_t) percentileBin (0.95)];
}

float LoudnessHistory::lowestOccupiedBin (Histogram h) const noexcept
{
    const auto& counts = histogram (h).counts;

    for (int b = 0; b < numBins; ++b)
        if (counts[(size_t) b] > 0)
            return binTable[(size_t) b];

    // 0 means that the histogram is empty; even bin 0 has a nominal mean square above zero.
    return 0.0f;
}

float LoudnessHistory::highestOccupiedBin (Histogram h) const noexcept
{
    const auto& counts = histogram (h).counts;

    for (int b = numBins - 1; b >= 0; --b)
        if (counts[(size_t) b] > 0)
            return binTable[(size_t) b];

    return 0.0f;
}

float LoudnessHistory::dialogueShare() const noexcept
{
    const auto momentaryTotal = histogram (Histogram::momentary).total;

    if (momentaryTotal <= 0)
        return 0.0f;

    // A percentage: 30 dialogue windows out of 120 momentary ones give 25. update counts a
    // dialogue window only along with a momentary one, so the share stays within 100 but for
    // rounding.
    return (100.0f / (float) momentaryTotal) * (float) histogram (Histogram::dialogue).total;
}
