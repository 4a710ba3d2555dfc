/*
 * Exercises LoudnessHistory by feeding it synthetic blocks with known levels and comparing its
 * histograms, live windows, gated means, range bounds, dialogue counts and peak maxima with values
 * worked out by hand. Levels are written in LUFS and converted to mean squares on the way in, then
 * results are converted back so that tolerances can be read in LU. Block indices start at 0 and
 * rise by one without gaps, because an index decides which window a block completes. Each test
 * builds its own history, so no state passes between them.
 */
#include "audio/LoudnessHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    using H = LoudnessHistory::Histogram;

    // The 0.691 offset is the BS.1770 loudness constant, so a mean square of 1.0 reads -0.691 LUFS
    // and -20 LUFS gives about 0.0117.
    float meanSquareOf (double lufs)       { return (float) std::pow (10.0, (lufs + 0.691) / 10.0); }
    // Inverse of meanSquareOf, kept in double so that the conversion adds no visible error. A mean
    // square of 0 gives minus infinity, so it suits only results that are above zero.
    double lufsOf (double meanSquare)      { return 10.0 * std::log10 (meanSquare) - 0.691; }

    /** Appends blocks of a constant level, continuing the indices. */
    void addLevel (LoudnessHistory& history, int64_t& index, double lufs, int blocks, float dialogueLufs = NAN)
    {
        // An infinite level is the way to ask for digital silence, which is a mean square of
        // exactly 0.
        const float m = std::isinf (lufs) ? 0.0f : meanSquareOf (lufs);
        // NAN means no separate dialogue level was given, so the dialogue input follows the
        // programme level.
        const float d = std::isnan (dialogueLufs) ? m : meanSquareOf (dialogueLufs);

        // The index is the caller's own variable, so a second call carries on where the first
        // stopped and windows can span both segments.
        for (int i = 0; i < blocks; ++i, ++index)
            history.addBlock (index, 0.1f, 0, 0.1f, 0, m, d);
    }
}

TEST (LoudnessHistory, BinRuleAndNominalLevels)
{
    struct Case { float meanSquare; int bin; };
    const float inf = std::numeric_limits<float>::infinity();
    // The expected bins follow floor((LUFS + 100) * 100) + 4, limited to 0 ... 11199. For -23.005
    // this is floor(7699.5) + 4 = 7703, and for -70 it is 3000 + 4 = 3004.
    const Case cases[] = {
        { meanSquareOf (-23.005), 7703 },        // the added 4 bins, not a rounding half
        { meanSquareOf (-23.0), 7704 },
        { meanSquareOf (-70.0), 3004 },
        { 0.0f, 0 },                              // silence
        { -1.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { meanSquareOf (-120.0), 0 },            // clamped below
        { meanSquareOf (30.0), 11199 },          // clamped above
        { inf, 11199 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LoudnessHistory::binOf (c.meanSquare), c.bin) << c.meanSquare;

    // Reading a bin back does not remove the added 4: bin 7703 stands for 7703 / 100 - 100 =
    // -22.97 LUFS.
    EXPECT_NEAR (lufsOf (LoudnessHistory::nominalMeanSquare (7703)), -22.97, 1.0e-4);
    EXPECT_NEAR (lufsOf (LoudnessHistory::nominalMeanSquare (3000)), -70.0, 1.0e-4);
    EXPECT_NEAR (lufsOf (LoudnessHistory::emptyMeanSquare()), -99.0, 1.0e-4);
}

TEST (LoudnessHistory, WindowsFillFromTheFirstBlocks)
{
    LoudnessHistory history;
    const float m = meanSquareOf (-20.0);

    // Runs one block past the 601 that are held, so that the last pass drops block 0.
    for (int64_t i = 0; i <= 601; ++i)
    {
        history.addBlock (i, 0.1f, 0, 0.1f, 0, m, m);

        // Windows are named by their last block and lie on the 100 ms grid
        // from the first sample: blocks 0 to 39, then 10 to 49, ...
        if (i < 39)
        {
            // The divisor is the full window length from the first block on, so a partial window
            // reads low: after 10 blocks the momentary value is 10/40 of m, about 6 LU down.
            EXPECT_NEAR (history.currentMomentary(), (i + 1) * (double) m / 40.0, 1.0e-9) << i;
            EXPECT_NEAR (history.currentShortTerm(), (i + 1) * (double) m / 300.0, 1.0e-9) << i;
            EXPECT_EQ (history.total (H::momentary), 0) << i;
        }
        else if (i == 39)
        {
            EXPECT_EQ (history.total (H::momentary), 1);
            EXPECT_EQ (history.total (H::dialogue), 1);
            EXPECT_NEAR (history.currentMomentary(), m, 1.0e-9);
            EXPECT_EQ (history.count (H::momentary, LoudnessHistory::binOf (m)), 1);
        }
        else if (i == 48)
        {
            EXPECT_EQ (history.total (H::momentary), 1) << "only step blocks are counted";
        }

        if (i == 298)
        {
            // Partial short-term windows only report a live value; the range counts full ones.
            EXPECT_EQ (history.total (H::shortTerm), 0);
            EXPECT_LT (history.currentShortTerm(), m);
        }

        if (i == 299)
        {
            EXPECT_EQ (history.total (H::shortTerm), 1);
            EXPECT_NEAR (history.currentShortTerm(), m, 1.0e-9);
        }

        if (i == 600)
        {
            EXPECT_EQ (history.heldBlocks(), 601);
            EXPECT_NE (history.findBlock (0), nullptr);
        }
    }

    EXPECT_EQ (history.findBlock (0), nullptr);
    EXPECT_NE (history.findBlock (1), nullptr);
    EXPECT_EQ (history.heldBlocks(), 601);
    // A momentary window is counted every 10 blocks from block 39, so (599 - 39) / 10 + 1 = 57;
    // the next would end at block 609.
    EXPECT_EQ (history.total (H::momentary), 57);   // steps 39 ... 599
}

TEST (LoudnessHistory, GatesOnBuiltHistograms)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, int>> segments;   // level, blocks
        float relativeGate;
        double gated, ungated;
    };

    // A level of -20 falls in bin 8004 or, if float rounding lands just below the edge, 8003.
    // These read back as -19.96 and -19.97, so the tests expect the midpoint of the two offsets.
    const double bias = 0.035;   // the bin rule reads steady levels 0.03 ... 0.04 LU high
    // Levels are averaged as energy, not in LU: equal parts of -20 and -35 give about -22.9, which
    // puts a gate 10 LU lower at about -32.9 and excludes the -35 part.
    const double mixed = lufsOf ((meanSquareOf (-20) + meanSquareOf (-35)) / 2.0);
    const Case cases[] = {
        { "one level", { { -23.0, 6000 } }, -10.0f, -23.0, -23.0 },
        { "absolute gate drops -75", { { -30.0, 6000 }, { -75.0, 6000 } }, -10.0f, -30.0,
          lufsOf ((meanSquareOf (-30) + meanSquareOf (-75)) / 2.0) },
        { "relative gate drops -35", { { -20.0, 6000 }, { -35.0, 6000 } }, -10.0f, -20.0, mixed },
        { "offset 0 is the absolute gate", { { -20.0, 6000 }, { -35.0, 6000 } }, 0.0f, mixed, mixed },
        { "silence is excluded", { { -20.0, 6000 }, { -INFINITY, 6000 } }, -10.0f, -20.0, -20.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessHistory history;
        int64_t index = 0;

        // Segments are long because the three windows that straddle each change hold a blend of
        // both levels. Among almost 1200 windows they move the mean by about 0.01 LU, inside the
        // tolerance.
        for (const auto& [level, blocks] : c.segments)
            addLevel (history, index, level, blocks);

        EXPECT_NEAR (lufsOf (history.gatedMeanSquare (H::momentary, false, c.relativeGate)), c.gated + bias, 0.03);
        // With the flag set, the relative offset has no effect and levels below -70 count too, as
        // the -75 case shows. Silence stays out even here.
        EXPECT_NEAR (lufsOf (history.gatedMeanSquare (H::momentary, true, c.relativeGate)), c.ungated + bias, 0.03);
    }
}

TEST (LoudnessHistory, RangeBoundsOnBuiltHistograms)
{
    struct Case { std::vector<std::pair<double, int>> segments; double low, high; };
    // In the last case the energy mean is near -26.7, so a gate 20 LU lower sits near -46.7 and
    // removes the -50 parts, leaving -35 as the low end. In the second case the gate is near -43,
    // so -40 survives.
    const Case cases[] = {
        { { { -20.0, 2000 }, { -30.0, 2000 } }, -30.0, -20.0 },
        { { { -40.0, 2000 }, { -20.0, 2000 } }, -40.0, -20.0 },
        { { { -50.0, 2000 }, { -35.0, 2000 }, { -20.0, 2000 }, { -35.0, 2000 }, { -50.0, 2000 } }, -35.0, -20.0 },
    };

    for (const auto& c : cases)
    {
        LoudnessHistory history;
        int64_t index = 0;

        for (const auto& [level, blocks] : c.segments)
            addLevel (history, index, level, blocks);

        float low = 0, high = 0;
        history.loudnessRangeBounds (low, high);
        EXPECT_NEAR (lufsOf (low), c.low + 0.035, 0.03);
        EXPECT_NEAR (lufsOf (high), c.high + 0.035, 0.03);
        // The bin offset is nearly the same at both ends and cancels in the difference, which
        // allows a tighter tolerance.
        EXPECT_NEAR (lufsOf (high) - lufsOf (low), c.high - c.low, 0.02);
    }
}

TEST (LoudnessHistory, ASteadyShortProgrammeHasNoLoudnessRange)
{
    // The lengths start just above one full 300-block window. If the partial windows of the first
    // blocks were counted, they would pull the low end down: after 30 blocks the short-term value
    // is still 10 LU under the level.
    for (const int blocks : { 310, 350, 500, 1000 })
    {
        LoudnessHistory history;
        int64_t index = 0;
        addLevel (history, index, -20.0, blocks);

        float low = 0, high = 0;
        history.loudnessRangeBounds (low, high);
        EXPECT_NEAR (lufsOf (high) - lufsOf (low), 0.0, 0.02) << blocks << " blocks";

        // Both ends are short-term values, never the gate 20 LU below them.
        EXPECT_NEAR (lufsOf (low), -20.0 + 0.035, 0.03) << blocks << " blocks";
    }
}

TEST (LoudnessHistory, SilenceAndEmptyHistograms)
{
    LoudnessHistory history;
    EXPECT_EQ (history.lowestOccupiedBin (H::momentary), 0.0f);
    EXPECT_EQ (history.highestOccupiedBin (H::shortTerm), 0.0f);
    EXPECT_EQ (history.dialogueShare(), 0.0f);   // nothing counted: no 0/0

    int64_t index = 0;
    addLevel (history, index, -INFINITY, 1000);

    // With no window left after gating, the result is the finite -99 LUFS placeholder rather than
    // 0, whose logarithm would be minus infinity.
    EXPECT_NEAR (lufsOf (history.gatedMeanSquare (H::momentary, false, -10.0f)), -99.0, 1.0e-3);
    EXPECT_NEAR (lufsOf (history.gatedMeanSquare (H::momentary, true, -10.0f)), -99.0, 1.0e-3);
    EXPECT_NEAR (lufsOf (history.gatedMeanSquare (H::dialogue, false, -10.0f)), -99.0, 1.0e-3);
    EXPECT_EQ (history.windowsAboveGate (H::momentary, true), 0);

    float low = 0, high = 0;
    history.loudnessRangeBounds (low, high);
    // With nothing above the absolute gate, both bounds settle on the -70 LUFS bin, so the range
    // is 0.
    EXPECT_EQ (low, LoudnessHistory::nominalMeanSquare (3000));
    EXPECT_EQ (high, LoudnessHistory::nominalMeanSquare (3000));
    // Silent windows are still counted in bin 0, so this differs from the plain 0 returned while
    // the histogram is empty.
    EXPECT_EQ (history.lowestOccupiedBin (H::momentary), LoudnessHistory::nominalMeanSquare (0));
    EXPECT_FLOAT_EQ (history.dialogueShare(), 100.0f);
}

TEST (LoudnessHistory, ClearDialogueWithdrawsOnlyFlaggedStepWindows)
{
    LoudnessHistory history;
    int64_t index = 0;
    addLevel (history, index, -20.0, 700);

    const auto momentary = history.total (H::momentary);
    const auto shortTerm = history.total (H::shortTerm);
    const auto dialogue = history.total (H::dialogue);

    // Block 649 is a step block (39 + 61 * 10) and still among the 601 held after 700 blocks, so
    // clearing it takes one window out of the dialogue histogram.
    history.clearDialogue (649);
    EXPECT_EQ (history.total (H::dialogue), dialogue - 1);
    EXPECT_EQ (history.total (H::momentary), momentary);
    EXPECT_EQ (history.total (H::shortTerm), shortTerm);
    ASSERT_NE (history.findBlock (649), nullptr);
    EXPECT_EQ (history.findBlock (649)->isDialogue, 0);

    history.clearDialogue (649);      // already withdrawn
    history.clearDialogue (650);      // not a step block: flag only
    history.clearDialogue (10);       // no longer held
    history.clearDialogue (-10);
    history.clearDialogue (5000);     // not yet held
    EXPECT_EQ (history.total (H::dialogue), dialogue - 1);
    EXPECT_EQ (history.findBlock (650)->isDialogue, 0);
    EXPECT_NEAR (history.dialogueShare(), 100.0f * (float) (dialogue - 1) / (float) momentary, 1.0e-3f);

    // A withdrawn step no longer enters the dialogue window; later steps do.
    addLevel (history, index, -20.0, 10);
    // The ten new blocks include one step, 709, whose window makes up for the one withdrawn.
    EXPECT_EQ (history.total (H::dialogue), dialogue);
}

TEST (LoudnessHistory, PeakMaximaKeepTheFirstLargest)
{
    LoudnessHistory history;
    uint8_t channel = 0;
    EXPECT_EQ (history.maxSamplePeak (channel), 0.0f);
    // Channel 255 means that no peak has been seen yet.
    EXPECT_EQ (channel, 255);

    history.addBlock (0, 0.5f, 1, 0.6f, 1, 0.01f, 0.01f);
    history.addBlock (1, 0.5f, 0, 0.7f, 0, 0.01f, 0.01f);   // a tie keeps channel 1
    EXPECT_EQ (history.maxSamplePeak (channel), 0.5f);
    EXPECT_EQ (channel, 1);
    EXPECT_EQ (history.maxTruePeak (channel), 0.7f);
    EXPECT_EQ (channel, 0);

    // Pushes blocks 0 and 1 out of the held range, so the maxima cannot come from a scan of the
    // blocks still stored.
    for (int64_t i = 2; i < 1000; ++i)
        history.addBlock (i, 0.1f, 2, 0.1f, 2, 0.01f, 0.01f);

    EXPECT_EQ (history.maxSamplePeak (channel), 0.5f);   // dropping old blocks keeps the maxima

    // Peaks can also be raised without adding a block; a larger value replaces both the maximum
    // and its channel.
    history.notePeaks (0.9f, 3, 0.95f, 3);
    EXPECT_EQ (history.maxSamplePeak (channel), 0.9f);
    EXPECT_EQ (channel, 3);

    history.reset();
    EXPECT_EQ (history.maxTruePeak (channel), 0.0f);
    EXPECT_EQ (history.heldBlocks(), 0);
    EXPECT_EQ (history.total (H::momentary), 0);
}
