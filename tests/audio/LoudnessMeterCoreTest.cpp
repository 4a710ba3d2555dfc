/*
 * Feeds generated audio into the meter core and checks what it then holds: the 10 ms blocks of its
 * history, the channel weights, the dialogue share and the peaks. Expected block values are worked
 * out here, one channel at a time, as the mean of the K-weighted squares. A core gets its rate,
 * its channels and a reset before it is fed, which prepareCore does; the dialogue percentage is
 * read through a whole LoudnessMeter. Setters for order and weight return true when they refuse,
 * while reset and setPeakOption return true on success.
 */
#include "audio/LoudnessMeterCore.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsignals;

namespace
{
    // A failed assertion here leaves only this helper: the calling test records the failure and
    // runs on.
    void prepareCore (LoudnessMeterCore& core, int channels, int rate)
    {
        core.setSampleRate (rate);
        core.setChannels (channels);
        ASSERT_TRUE (core.reset());
    }

    /** The K-weighted sum of squares of one channel of a block, filtered from rest. */
    double weightedSquares (const std::vector<float>& interleaved, int channels, int channel, int frames, int rate)
    {
        // A new filter for each call keeps the channels' states apart. Starting from rest also
        // means the sum matches only the first block after a reset, since later blocks inherit
        // filter state.
        KWeightingFilter k;
        k.design (rate);
        k.clear();
        double sum = 0;

        for (int f = 0; f < frames; ++f)
        {
            const double y = k.process (interleaved[(size_t) (f * channels + channel)]);
            sum += y * y;
        }

        return sum;
    }

    // The same seed gives the same block. gains needs an entry for each channel; unequal gains
    // make a swapped pair of channels change the weighted sum.
    std::vector<float> noiseBlock (int frames, int channels, std::vector<float> gains, uint64_t seed)
    {
        Random random (seed);
        std::vector<float> block ((size_t) (frames * channels));

        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                block[(size_t) (f * channels + c)] = (float) (0.5 * random.uniform()) * gains[(size_t) c];

        return block;
    }
}

TEST (LoudnessMeterCore, BlocksCarryOverBetweenFeeds)
{
    LoudnessMeterCore core;
    prepareCore (core, 2, 44100);
    const auto block = noiseBlock (1024, 2, { 1.0f, 1.0f }, 1);

    core.feed (block.data(), 1024);
    EXPECT_EQ (core.getHistory().heldBlocks(), 2);    // 441 + 441, 142 frames counted toward the third

    core.feed (block.data(), 1024);
    EXPECT_EQ (core.getHistory().heldBlocks(), 4);    // 142 + 1024 = 2 blocks and 284 frames

    // Stereo with weights 1, 1: (squares of weighted L + squares of weighted R) / 441.
    const double expected = (weightedSquares (block, 2, 0, 441, 44100) + weightedSquares (block, 2, 1, 441, 44100)) / 441.0;
    ASSERT_NE (core.getHistory().findBlock (0), nullptr);
    // The tolerance is relative, 1e-5 of the value, because the mean squares are small numbers.
    EXPECT_NEAR (core.getHistory().findBlock (0)->meanSquare, expected, expected * 1.0e-5);
    EXPECT_FLOAT_EQ (core.getHistory().findBlock (0)->dialogueMeanSquare, core.getHistory().findBlock (0)->meanSquare);
}

TEST (LoudnessMeterCore, ChannelRulesBySurroundOrderAndLayout)
{
    struct Case
    {
        const char* name;
        int channels, order;
        std::vector<float> gains;
        std::vector<float> weights;    // per channel of the file
        int dialogueChannel;           // -1: the dialogue value is the block value
    };

    // Each weight row follows the channel order of the file, so the LFE's 0 moves with the layout:
    // index 3 in order 0, index 5 in orders 1 and 2. The centre, which supplies the dialogue
    // value, moves from index 2 to 1 and 4.
    const Case cases[] = {
        { "5.0 in order 0 skips the LFE slot", 5, 0, { 1, 0.5f, 0.7f, 0.3f, 0.9f }, { 1, 1, 1, 1.41f, 1.41f }, 2 },
        { "5.1 in order 0 drops the LFE", 6, 0, { 1, 0.5f, 0.7f, 1, 0.3f, 0.9f }, { 1, 1, 1, 0, 1.41f, 1.41f }, 2 },
        { "5.1 in FilmDolbyDigital", 6, 1, { 1, 0.5f, 0.7f, 0.3f, 0.9f, 1 }, { 1, 1, 1, 1.41f, 1.41f, 0 }, 1 },
        { "5.1 in DTS_ProControl", 6, 2, { 1, 0.5f, 0.7f, 0.3f, 0.9f, 1 }, { 1, 1, 1.41f, 1.41f, 1, 0 }, 4 },
        { "5.1 in an unknown order", 6, 7, { 1, 0.5f, 0.7f, 0.3f, 0.9f, 1 }, { 1, 1, 1, 1.41f, 0.1f, 1.41f }, 2 },
        { "four channels", 4, 0, { 1, 0.5f, 0.7f, 0.3f }, { 1, 1, 1, 0 }, -1 },
        { "mono", 1, 0, { 1 }, { 1 }, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessMeterCore core;
        // The order is chosen before the channel count is set and the core is reset, so it has to
        // survive both.
        EXPECT_EQ (core.setSurroundOrder (c.order), c.order < 0 || c.order > 2);
        prepareCore (core, c.channels, 48000);

        const auto block = noiseBlock (1024, c.channels, c.gains, 3);
        core.feed (block.data(), 1024);

        double expected = 0;

        // At 48 kHz a block is 480 frames. Each channel's mean square is weighted before the sum,
        // so a channel of weight 0 adds nothing however loud it is.
        for (int ch = 0; ch < c.channels; ++ch)
            expected += weightedSquares (block, c.channels, ch, 480, 48000) / 480.0 * c.weights[(size_t) ch];

        const auto* first = core.getHistory().findBlock (0);
        ASSERT_NE (first, nullptr);
        EXPECT_NEAR (first->meanSquare, expected, expected * 1.0e-5);

        const double dialogue = c.dialogueChannel < 0 ? first->meanSquare
                                                      : weightedSquares (block, c.channels, c.dialogueChannel, 480, 48000) / 480.0;
        EXPECT_NEAR (first->dialogueMeanSquare, dialogue, dialogue * 1.0e-5);
    }
}

TEST (LoudnessMeterCore, ChannelSlotsAndWeights)
{
    LoudnessMeterCore core;
    core.setChannels (6);

    // The index is a channel's place in order 0 and the value is its slot in the other order:
    // film[3] = 5 puts the LFE last.
    const int film[] = { 0, 2, 1, 5, 3, 4 };
    const int dts[] = { 0, 1, 4, 5, 2, 3 };
    core.setSurroundOrder (1);

    for (int n = 0; n < 6; ++n)
        EXPECT_EQ (core.channelSlot (n), film[n]);

    EXPECT_EQ (core.getChannelWeight (2), 1.0f);     // C of the first layout sits in slot 1
    EXPECT_EQ (core.getChannelWeight (3), 0.0f);     // the LFE
    core.setSurroundOrder (2);

    for (int n = 0; n < 6; ++n)
        EXPECT_EQ (core.channelSlot (n), dts[n]);

    // A number beyond the six mapped channels comes back unchanged.
    EXPECT_EQ (core.channelSlot (9), 9);
    core.setSurroundOrder (0);
    EXPECT_STREQ (LoudnessMeterCore::surroundOrderName (1), "FilmDolbyDigital");
    // An unknown order must give an empty text, not a null pointer, which EXPECT_STREQ would tell
    // apart.
    EXPECT_STREQ (LoudnessMeterCore::surroundOrderName (-1), "");

    core.setChannels (2);
    EXPECT_FALSE (core.setChannelWeight (1, 0.5f));
    EXPECT_TRUE (core.setChannelWeight (2, 0.5f));    // not below the channel count
    EXPECT_EQ (core.getSlotWeight (1), 0.5f);
    // The refused write left slot 2 alone. Asking by channel instead, as the next line does, reads
    // 0 past the channel count.
    EXPECT_EQ (core.getSlotWeight (2), 1.0f);
    EXPECT_EQ (core.getChannelWeight (4), 0.0f);
}

TEST (LoudnessMeterCore, TheDialogueGateNumbersBlocksFromOne)
{
    for (bool gate : { false, true })
    {
        LoudnessMeterCore core;
        core.setDialogueGate (gate);
        prepareCore (core, 1, 48000);
        const auto block = noiseBlock (1024, 1, { 1.0f }, 5);
        core.feed (block.data(), 1024);
        // 1024 frames hold two whole blocks of 480. They are numbered 0 and 1 without the gate, 1
        // and 2 with it, so only block 1 exists both ways.
        EXPECT_EQ (core.getHistory().findBlock (0) != nullptr, ! gate);
        EXPECT_EQ (core.getHistory().findBlock (1) != nullptr, true);
        EXPECT_EQ (core.getHistory().findBlock (2) != nullptr, gate);
    }
}

TEST (LoudnessMeterCore, ATonesDialogueIsWithdrawnWithTheGateOn)
{
    for (int rate : { 32000, 44100, 48000, 96000 })
    {
        SCOPED_TRACE (rate);
        LoudnessMeter meter;
        meter.getCore().setDialogueGate (true);
        measure (meter, sine (rate, 2, 20.0, 1000.0, -20.0));

        if (rate == 96000)
        {
            // No detector at this rate: every block stays dialogue.
            EXPECT_EQ (meter.getCore().getDetector(), nullptr);
            EXPECT_FLOAT_EQ (meter.getResult (LoudnessMeter::idDialogPercentage), 100.0f);
        }
        else
        {
            ASSERT_NE (meter.getCore().getDetector(), nullptr);
            // Two seconds out of 20 are 10 %, so the bound of 25 % leaves room for the detector to
            // settle.
            EXPECT_LT (meter.getResult (LoudnessMeter::idDialogPercentage), 25.0f);
            EXPECT_GT (meter.getResult (LoudnessMeter::idDialogPercentage), 0.0f);   // the first 2 s stay
        }
    }
}

TEST (LoudnessMeterCore, PeakOptionsSwitchOversamplingAndThePpm)
{
    LoudnessMeterCore core;
    prepareCore (core, 1, 48000);
    EXPECT_EQ (core.getTruePeakRate(), 192000);   // x4 from construction

    EXPECT_TRUE (core.setPeakOption (17, true));
    // The new rate shows at once, before any reset: 8 x 48000.
    EXPECT_EQ (core.getTruePeakRate(), 384000);
    EXPECT_TRUE (core.setPeakOption (16, true));
    EXPECT_EQ (core.getTruePeakRate(), 192000);

    EXPECT_TRUE (core.setPeakOption (17, false));
    EXPECT_TRUE (core.setPeakOption (35, false));
    EXPECT_TRUE (core.setPeakOption (15, true));
    EXPECT_FALSE (core.setPeakOption (9, true));
    ASSERT_TRUE (core.reset());

    const auto block = noiseBlock (1024, 1, { 1.0f }, 9);
    core.feed (block.data(), 1024);
    // A sample peak above zero proves the block was measured, so the two zeros below come from the
    // options and not from missing audio.
    EXPECT_GT (core.value (LoudnessMeterCore::samplePeak), 0.0);
    EXPECT_EQ (core.value (LoudnessMeterCore::truePeakHigh), 0.0);    // not oversampled
    EXPECT_EQ (core.value (LoudnessMeterCore::ppmMaximum), 0.0);      // no envelope
}
