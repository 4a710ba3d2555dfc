#include "audio/LoudnessMeter.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace testsignals;

namespace
{
    /** About -26 LUFS (-3 LU) with a true peak near -1 dBFS: a quiet tone and one loud click. */
    Audio quietWithClick()
    {
        auto a = sine (48000, 2, 20.0, 1000.0, -26.0);
        a.samples[(size_t) 48000 * 10 * 2] = fromDb (-1.0);
        return a;
    }

    struct Readings { float lu, lufs, ungated, ppm, peak; };

    Readings readingsOf (LoudnessMeter& m)
    {
        return { m.getResult (LoudnessMeter::idLU), m.getResult (LoudnessMeter::idLUFS),
                 m.getResult (LoudnessMeter::idLUFSUngated), m.getResult (LoudnessMeter::idPPMMax),
                 m.getResult (LoudnessMeter::idTruePeakHP) };
    }
}

TEST (GainDecision, FollowsTheTargetTypeTable)
{
    struct Case
    {
        const char* name;
        int type;
        float level;
        std::function<float (const Readings&)> wanted;
        bool protect;
    };

    const Case cases[] = {
        { "LU at 0", LoudnessMeter::idLU, 0.0f, [] (const Readings& r) { return 0.0f - r.lu; }, true },
        { "LU at -6", LoudnessMeter::idLU, -6.0f, [] (const Readings& r) { return -6.0f - r.lu; }, true },
        { "LUFS", LoudnessMeter::idLUFS, -20.0f, [] (const Readings& r) { return -20.0f - r.lufs; }, true },
        { "LUFS_UNGATED", LoudnessMeter::idLUFSUngated, -30.0f, [] (const Readings& r) { return -30.0f - r.ungated; }, true },
        { "LUFS_Dialog falls back on a short file", LoudnessMeter::idLUFSDialog, -24.0f, [] (const Readings& r) { return -24.0f - r.lufs; }, true },
        { "LU_Dialog falls back to LU", LoudnessMeter::idLUDialog, -2.0f, [] (const Readings& r) { return -2.0f - r.lu; }, true },
        { "LU_Dialog_UNGATED falls back", LoudnessMeter::idLUDialogUngated, -2.0f, [] (const Readings& r) { return -2.0f - (r.ungated + 23.0f); }, true },
        { "LUFS_Dialog_UNGATED falls back", LoudnessMeter::idLUFSDialogUngated, -25.0f, [] (const Readings& r) { return -25.0f - r.ungated; }, true },
        { "PPM", LoudnessMeter::idPPMMax, -10.0f, [] (const Readings& r) { return -10.0f - r.ppm; }, true },
        { "Peak at its own level", LoudnessMeter::idTruePeakHP, 0.0f, [] (const Readings& r) { return 0.0f - r.peak; }, false },
        { "Peak above full scale is not protected", LoudnessMeter::idPeak, 2.0f, [] (const Readings& r) { return 2.0f - r.peak; }, false },
        { "AutoPeak", LoudnessMeter::idAutoPeak, -3.0f, [] (const Readings& r) { return -3.0f - r.peak; }, false },
        { "a type without meaning", LoudnessMeter::idDialogPercentage, 5.0f, [] (const Readings&) { return 0.0f; }, false },
    };

    LoudnessMeter meter;
    const auto audio = quietWithClick();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        meter.setTargetType (c.type);
        meter.setTargetLevel (c.level);
        measure (meter, audio);
        const auto r = readingsOf (meter);
        ASSERT_NEAR (r.peak, -1.0f, 0.1f);
        ASSERT_NEAR (r.lu, -3.0f, 0.1f);

        const float wanted = c.wanted (r);
        const float expectedGain = (c.protect && r.peak + wanted > 0.0f) ? -r.peak : wanted;
        EXPECT_NEAR (meter.getResult (LoudnessMeter::idAdjustLevelNoLimit), wanted, 1.0e-3);
        EXPECT_NEAR (meter.getResult (LoudnessMeter::idAdjustLevel), expectedGain, 1.0e-3);
        EXPECT_EQ (meter.getNeedLimiting(), r.peak + wanted > -1.0f);

        if (meter.getNeedLimiting())
        {
            EXPECT_NEAR (meter.getResult (LoudnessMeter::idEffectiveLimit), -1.0f - wanted, 1.0e-4);
        }
        else
        {
            EXPECT_EQ (meter.getResult (LoudnessMeter::idEffectiveLimit), 0.0f);
        }

        EXPECT_FALSE (meter.gainWasNeutral());
        EXPECT_NEAR (meter.getLimiter().getCeiling(), fromDb (-1.0), 1.0e-6);
    }
}

TEST (GainDecision, NothingMeasuredGivesZeroDecibels)
{
    struct Case { const char* name; Audio audio; int type; float level; };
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

        const double step = std::ldexp (1.0, -(bits - 1));
        double sum = 0, squares = 0, largest = 0;

        for (auto x : silence)
        {
            sum += x / step;
            squares += (x / step) * (x / step);
            largest = std::max (largest, std::abs ((double) x) / step);
        }

        const double mean = sum / silence.size(), variance = squares / silence.size() - mean * mean;
        EXPECT_NEAR (mean, 0.0, 0.01) << bits;
        EXPECT_NEAR (variance, 1.0 / 6.0, 0.01) << bits;   // triangular on -1 ... +1 step
        EXPECT_LE (largest, 1.0) << bits;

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
    meter.setGainDb (12.0);
    meter.setNeedLimiting (true);
    ASSERT_TRUE (meter.setLimitThreshold (-1.0f));
    EXPECT_EQ (meter.getLimiterLatency(), 960);

    auto audio = sine (48000, 2, 1.0, 440.0, -6.0);
    meter.applyGain (audio.samples.data(), (int) audio.frames());

    float largest = 0;

    for (size_t i = 0; i < 960 * 2; ++i)
        EXPECT_EQ (audio.samples[i], 0.0f);   // the cleared delay line

    for (auto x : audio.samples)
        largest = std::max (largest, std::abs (x));

    EXPECT_LE (largest, fromDb (-1.0));
    EXPECT_GT (largest, fromDb (-1.5));
}

TEST (GainStage, RefusesUnusableSettings)
{
    LoudnessMeter meter;
    EXPECT_FALSE (meter.setLimitThreshold (NAN));
    EXPECT_FALSE (meter.setLimiterCeiling (0.0f));
    EXPECT_FALSE (meter.setLimiterCeiling (-0.5f));
    EXPECT_FALSE (meter.setLimiterCeiling (INFINITY));
    EXPECT_FALSE (meter.setGainDb (NAN));
    EXPECT_FALSE (meter.setGainDb (1.0e6));
    EXPECT_EQ (meter.getLimitThreshold(), -1.0f);
    EXPECT_NEAR (meter.getLimiter().getCeiling(), fromDb (-1.0), 1.0e-6);

    EXPECT_TRUE (meter.setLimiterCeiling (0.5f));
    EXPECT_EQ (meter.getLimiter().getCeiling(), 0.5f);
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
        ASSERT_GT (std::abs (dialogue - integrated), 0.1f);
        EXPECT_FLOAT_EQ (meter.getResult (LoudnessMeter::idDialogPercentage), 100.0f);

        const float expected = seconds > 120.0 ? -23.0f - dialogue : -23.0f - integrated;
        EXPECT_NEAR (meter.getResult (LoudnessMeter::idAdjustLevelNoLimit), expected, 1.0e-3);
    }
}
