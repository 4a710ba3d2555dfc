/*
 * Checks how a measured level and a target become a gain, and what applying a gain does to the
 * samples. The GainDecision tests set the target type and level, run measure over a whole signal
 * and read the wanted gain, the gain allowed and the need for limiting back from the same meter.
 * The GainStage tests do without measuring: they set gain and limiting directly and look at the
 * samples applyGain rewrites in place, or at which settings are refused.
 */
#include "audio/LoudnessMeter.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsignals;

namespace
{
    /** About -26 LUFS (-3 LU) with a true peak near -1 dBFS: a quiet tone and one loud click. */
    Audio quietWithClick()
    {
        auto a = sine (48000, 2, 20.0, 1000.0, -26.0);
        // One sample of the first channel at 10 s, frame 480000 times 2 channels. It sets the peak
        // and hardly touches the loudness.
        a.samples[(size_t) 48000 * 10 * 2] = fromDb (-1.0);
        return a;
    }
}

TEST (GainDecision, FollowsTheTargetTypeTable)
{
    // The signal, worked out by hand: a 1 kHz tone at -26 dBFS on both
    // channels reads -26 LUFS (-3 LU against the calibration of -23), gated
    // and ungated alike; the click puts the sample and the true peak at
    // -1 dBFS. The PPM envelope rides 0.1 dB under the tone's crest
    // (0.0495) and the click lifts it by 1 % of its excess (attack 1 % per
    // sample at 48 kHz): 0.0580, which is -24.73 dB, -15.73 dB over the PPM
    // calibration of -9. Dialogue needs 120 s, so the dialogue types fall back.
    // Loudness targets are held at the peak (gain = +1 dB at most); peak
    // targets are not. Limiting is needed when peak + wanted passes -1 dB,
    // and its effective threshold is then -1 - wanted.
    struct Case
    {
        const char* name;
        int type;
        float level;
        float wanted, gain;
        bool limiting;
        float effectiveLimit;
    };

    // The first row traced: the tone reads -3 LU, so 0 LU wants +3 dB, but the -1 dBFS peak leaves
    // room for a gain of only +1 dB. Peak plus wanted is +2 dB, above -1 dB, so limiting is
    // needed, with a threshold of -1 - 3 = -4 dB. The -2.5 row wants 0.5 dB, which is under the
    // hold, yet needs limiting because the peak would reach -0.5 dB.
    const Case cases[] = {
        { "LU at 0",                                LoudnessMeter::idLU,                  0.0f,   3.0f,   1.0f,  true,  -4.0f },
        { "LU at -6",                               LoudnessMeter::idLU,                 -6.0f,  -3.0f,  -3.0f,  false,  0.0f },
        { "LUFS",                                   LoudnessMeter::idLUFS,              -20.0f,   6.0f,   1.0f,  true,  -7.0f },
        { "LUFS_UNGATED",                           LoudnessMeter::idLUFSUngated,       -30.0f,  -4.0f,  -4.0f,  false,  0.0f },
        { "LUFS_Dialog falls back to LUFS",         LoudnessMeter::idLUFSDialog,        -24.0f,   2.0f,   1.0f,  true,  -3.0f },
        { "LU_Dialog falls back to LU",             LoudnessMeter::idLUDialog,           -2.5f,   0.5f,   0.5f,  true,  -1.5f },
        { "LU_Dialog_UNGATED falls back",           LoudnessMeter::idLUDialogUngated,    -5.0f,  -2.0f,  -2.0f,  false,  0.0f },
        { "LUFS_Dialog_UNGATED falls back",         LoudnessMeter::idLUFSDialogUngated, -27.0f,  -1.0f,  -1.0f,  false,  0.0f },
        { "PPM",                                    LoudnessMeter::idPPMMax,            -20.0f, -4.27f, -4.27f,  false,  0.0f },
        { "TruePeakHP is not held at the peak",     LoudnessMeter::idTruePeakHP,          0.0f,   1.0f,   1.0f,  true,  -2.0f },
        { "Peak above full scale is not held",      LoudnessMeter::idPeak,                2.0f,   3.0f,   3.0f,  true,  -4.0f },
        { "AutoPeak",                               LoudnessMeter::idAutoPeak,           -3.0f,  -2.0f,  -2.0f,  false,  0.0f },
        { "a type without meaning",                 LoudnessMeter::idDialogPercentage,    5.0f,   0.0f,   0.0f,  false,  0.0f },
    };

    // One meter serves every row, so anything measure carried over from the row before would show
    // as a wrong result.
    LoudnessMeter meter;
    const auto audio = quietWithClick();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        meter.setTargetType (c.type);
        meter.setTargetLevel (c.level);
        measure (meter, audio);

        EXPECT_NEAR (meter.getResult (LoudnessMeter::idAdjustLevelNoLimit), c.wanted, 0.1);
        EXPECT_NEAR (meter.getResult (LoudnessMeter::idAdjustLevel), c.gain, 0.1);
        EXPECT_EQ (meter.getNeedLimiting(), c.limiting);
        EXPECT_NEAR (meter.getResult (LoudnessMeter::idEffectiveLimit), c.effectiveLimit, 0.1);
        // Holds for the last row too: its 0 dB is not flagged as neutral, unlike the 0 dB in the
        // next test.
        EXPECT_FALSE (meter.gainWasNeutral());
        // The effective limit is only reported; the limiter's own ceiling stays at -1 dB in every
        // row.
        EXPECT_NEAR (meter.getLimiter().getCeiling(), fromDb (-1.0), 1.0e-6);
    }
}

TEST (GainDecision, NothingMeasuredGivesZeroDecibels)
{
    struct Case { const char* name; Audio audio; int type; float level; };
    // Each row lacks one half of the sum: a usable measurement in the first four, a usable target
    // in the last two. The 0.3 s tone ends before one 0.4 s momentary window is full.
    const Case cases[] = {
        { "silence", Audio { 48000, 2, std::vector<float> (48000 * 4, 0.0f) }, LoudnessMeter::idLU, 0.0f },
        { "shorter than a momentary window", sine (48000, 2, 0.3, 1000.0, -20.0), LoudnessMeter::idLUFS, -23.0f },
        { "silence to a peak target", Audio { 48000, 1, std::vector<float> (48000, 0.0f) }, LoudnessMeter::idPeak, -1.0f },
        { "no RMS measurement", sine (48000, 2, 5.0, 1000.0, -20.0), LoudnessMeter::idRMSMax, -20.0f },
        { "a non-finite target level", sine (48000, 2, 5.0, 1000.0, -20.0), LoudnessMeter::idLUFS, NAN },
        { "an unreachable target level", sine (48000, 2, 5.0, 1000.0, -20.0), LoudnessMeter::idLUFS, 1.0e30f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessMeter meter;
        meter.setGainDb (6.0);   // whatever an earlier file left
        meter.setTargetType (c.type);
        meter.setTargetLevel (c.level);
        measure (meter, c.audio);

        EXPECT_EQ (meter.getResult (LoudnessMeter::idAdjustLevel), 0.0f);
        EXPECT_EQ (meter.getResult (LoudnessMeter::idAdjustLevelNoLimit), 0.0f);
        EXPECT_TRUE (meter.gainWasNeutral());
        EXPECT_FALSE (meter.getNeedLimiting());
    }
}

TEST (GainStage, AppliesGainDitherAndClip)
{
    LoudnessMeter meter;
    meter.prepare (1, 48000, 24);
    ASSERT_TRUE (meter.setGainDb (3.0));
    meter.setNeedLimiting (false);

    std::vector<float> samples { 0.99f, -0.99f, 0.5f, std::nanf (""), INFINITY };
    EXPECT_FALSE (meter.applyGain (samples.data(), (int) samples.size()));
    EXPECT_EQ (samples[0], 1.0f);    // dither comes before the clip
    EXPECT_EQ (samples[1], -1.0f);
    // 0.5 * 1.4125 = 0.7063 stays in range, so gain and dither show unclipped. One 24-bit step is
    // 1/8388608; dither takes up to one, the second leaves room for rounding.
    EXPECT_NEAR (samples[2], 0.5f * fromDb (3.0), 2.0f / 8388608.0f);
    EXPECT_NEAR (samples[3], 0.0f, 2.0f / 8388608.0f);   // non-finite input counts as silence
    EXPECT_NEAR (samples[4], 0.0f, 2.0f / 8388608.0f);

    EXPECT_TRUE (meter.applyGain (samples.data(), 0));
}

TEST (GainStage, DitherIsTriangularAtTheOutputWordLengthAndSeedable)
{
    for (int bits : { 16, 24 })
    {
        LoudnessMeter meter;
        meter.prepare (2, 48000, bits);
        meter.setGainDb (0.0);
        meter.setNeedLimiting (false);
        meter.setDitherSeed (42);

        const int n = 48000;
        std::vector<float> silence ((size_t) n * 2, 0.0f);
        meter.applyGain (silence.data(), n);

        // One step of the output word, 1/32768 for 16 bits. The input was silence, so what is
        // measured in these steps is the dither alone.
        const double step = std::ldexp (1.0, -(bits - 1));
        double sum = 0, squares = 0, largest = 0;

        for (auto x : silence)
        {
            sum += x / step;
            squares += (x / step) * (x / step);
            largest = std::max (largest, std::abs ((double) x) / step);
        }

        // Two independent uniform values, each one step wide, add a variance of 1/12 each, which
        // gives 1/6. Over 96000 samples the mean strays by about 0.0013 steps, well inside 0.01.
        const double mean = sum / silence.size(), variance = squares / silence.size() - mean * mean;
        EXPECT_NEAR (mean, 0.0, 0.01) << bits;
        EXPECT_NEAR (variance, 1.0 / 6.0, 0.01) << bits;   // triangular on -1 ... +1 step
        EXPECT_LE (largest, 1.0) << bits;

        // A second meter with equal settings and seed has to repeat the noise sample for sample,
        // so the comparison is exact.
        LoudnessMeter again;
        again.prepare (2, 48000, bits);
        again.setGainDb (0.0);
        again.setNeedLimiting (false);
        again.setDitherSeed (42);
        std::vector<float> second ((size_t) n * 2, 0.0f);
        again.applyGain (second.data(), n);
        EXPECT_EQ (second, silence) << bits;
    }
}

TEST (GainStage, LimiterHoldsTheCeilingWithItsDelay)
{
    LoudnessMeter meter;
    meter.prepare (2, 48000, 24);
    // The -6 dBFS tone would peak at +6 dBFS after this gain, 7 dB over the threshold.
    meter.setGainDb (12.0);
    meter.setNeedLimiting (true);
    ASSERT_TRUE (meter.setLimitThreshold (-1.0f));
    EXPECT_EQ (meter.getLimiterLatency(), 960);

    auto audio = sine (48000, 2, 1.0, 440.0, -6.0);
    meter.applyGain (audio.samples.data(), (int) audio.frames());

    float largest = 0;

    // Exact zeros also show that no dither is added behind the delay line, where it would leave
    // values of up to one step.
    for (size_t i = 0; i < 960 * 2; ++i)
        EXPECT_EQ (audio.samples[i], 0.0f);   // the cleared delay line

    for (auto x : audio.samples)
        largest = std::max (largest, std::abs (x));

    EXPECT_LE (largest, fromDb (-1.0));
    // The lower bound catches a limiter that keeps the ceiling by turning the tone down too far:
    // the peak has to end between 0.841 and 0.891.
    EXPECT_GT (largest, fromDb (-1.5));
}

TEST (GainStage, RefusesUnusableSettings)
{
    LoudnessMeter meter;
    EXPECT_FALSE (meter.setLimitThreshold (NAN));
    // The ceiling is a linear amplitude and must be positive and finite, while the threshold is in
    // decibels and may be negative.
    EXPECT_FALSE (meter.setLimiterCeiling (0.0f));
    EXPECT_FALSE (meter.setLimiterCeiling (-0.5f));
    EXPECT_FALSE (meter.setLimiterCeiling (INFINITY));
    EXPECT_FALSE (meter.setGainDb (NAN));
    EXPECT_FALSE (meter.setGainDb (1.0e6));
    EXPECT_EQ (meter.getLimitThreshold(), -1.0f);
    EXPECT_NEAR (meter.getLimiter().getCeiling(), fromDb (-1.0), 1.0e-6);

    EXPECT_TRUE (meter.setLimiterCeiling (0.5f));
    EXPECT_EQ (meter.getLimiter().getCeiling(), 0.5f);
    // Setting the threshold also moves the ceiling: the 0.5 set just before gives way to 0.708.
    EXPECT_TRUE (meter.setLimitThreshold (-3.0f));
    EXPECT_NEAR (meter.getLimiter().getCeiling(), fromDb (-3.0), 1.0e-6);
}

TEST (GainDecision, DialogueMeasuresCountOnceTheProgrammeIsLongEnough)
{
    // 5.1 with a loud centre: the dialogue channel alone is louder than the mix's gated loudness.
    for (double seconds : { 100.0, 130.0 })
    {
        SCOPED_TRACE (seconds);
        const auto audio = sine (32000, 6, seconds, 1000.0, -20.0, 0.0, { 0.5f, 0.5f, 1.0f, 0.0f, 0.5f, 0.5f });
        LoudnessMeter meter;
        meter.setTargetType (LoudnessMeter::idLUFSDialog);
        meter.setTargetLevel (-23.0f);
        measure (meter, audio);

        const float dialogue = meter.getResult (LoudnessMeter::idLUFSDialog);
        const float integrated = meter.getResult (LoudnessMeter::idLUFS);
        // If the two measures agreed, the last check could not tell which of them was used.
        ASSERT_GT (std::abs (dialogue - integrated), 0.1f);
        // The dialogue share is 100 % in both runs, so only the length decides.
        EXPECT_FLOAT_EQ (meter.getResult (LoudnessMeter::idDialogPercentage), 100.0f);

        // The 100 s run falls back to the integrated loudness; the 130 s run uses the dialogue
        // measure.
        const float expected = seconds > 120.0 ? -23.0f - dialogue : -23.0f - integrated;
        EXPECT_NEAR (meter.getResult (LoudnessMeter::idAdjustLevelNoLimit), expected, 1.0e-3);
    }
}
