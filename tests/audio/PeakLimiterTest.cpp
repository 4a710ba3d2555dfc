/*
 * Drives the peak limiter through its setters and its in-place, interleaved process call, whose
 * frame count does not multiply by channels. Output trails input by the look-ahead, so the tests
 * compare a sample with the one that many frames earlier. One gain serves all channels: it stays
 * at 1 for quiet audio, falls while a peak waits in the delay, and recovers after the peak has
 * left.
 */
#include "audio/PeakLimiter.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // -1 dB as a linear value, about 0.891.
    const float ceiling = (float) std::pow (10.0, -0.05);
}

TEST (PeakLimiter, BlockTablesFollowTheLookAhead)
{
    // Length is 20 ms in frames, and the blocks together cover at least length + 1 frames: 31 * 31
    // = 961 for 960, 29 * 31 = 899 for 882.
    struct Case { int rate; int length, blockLength, blockCount; };
    const Case cases[] = {
        { 44100, 882, 29, 31 },
        { 48000, 960, 31, 31 },
        { 192000, 3840, 61, 63 },
        { 8000, 160, 12, 14 },
    };

    PeakLimiter limiter (20.0f, 20.0f, ceiling);

    for (const auto& c : cases)
    {
        ASSERT_EQ (limiter.setSampleRate (c.rate), 0) << c.rate;
        EXPECT_EQ (limiter.getLookAheadFrames(), c.length) << c.rate;
        EXPECT_EQ (limiter.getBlockLength(), c.blockLength) << c.rate;
        EXPECT_EQ (limiter.getBlockCount(), c.blockCount) << c.rate;
        // The coefficient decays to a tenth over length + 1 frames.
        EXPECT_NEAR (limiter.getAttackCoefficient(), std::pow (0.1, 1.0 / (c.length + 1)), 1.0e-7);
    }
}

TEST (PeakLimiter, RefusalsChangeNothing)
{
    PeakLimiter limiter (20.0f, 20.0f, ceiling);
    ASSERT_EQ (limiter.setSampleRate (48000), 0);

    EXPECT_EQ (limiter.setLookAhead (25.0f), PeakLimiter::refused);
    EXPECT_EQ (limiter.setChannels (7), PeakLimiter::refused);
    EXPECT_EQ (limiter.setSampleRate (192001), PeakLimiter::refused);
    EXPECT_EQ (limiter.setSampleRate (40), PeakLimiter::refused);   // under one frame of look-ahead
    EXPECT_EQ (limiter.setCeiling (0.0f), PeakLimiter::refused);
    EXPECT_EQ (limiter.setCeiling (-0.5f), PeakLimiter::refused);
    // NaN compares false with everything, so a plain check for values at or below zero would let
    // it through.
    EXPECT_EQ (limiter.setCeiling (std::numeric_limits<float>::quiet_NaN()), PeakLimiter::refused);
    EXPECT_EQ (limiter.getCeiling(), ceiling);
    EXPECT_EQ (limiter.getLookAheadFrames(), 960);
    EXPECT_EQ (limiter.getSampleRate(), 48000);
    EXPECT_EQ (limiter.getChannels(), 6);

    // A valid value still works after the refusals: 10 ms at 48000 is 480 frames.
    EXPECT_EQ (limiter.setLookAhead (10.0f), 0);
    EXPECT_EQ (limiter.getLookAheadFrames(), 480);
}

TEST (PeakLimiter, QuietAudioComesOutUnchangedAndDelayed)
{
    PeakLimiter limiter (20.0f, 20.0f, ceiling);
    limiter.setSampleRate (48000);
    limiter.setChannels (2);
    const auto input = testsignals::sine (48000, 2, 0.2, 997.0, -3.0);
    auto output = input.samples;
    limiter.process (output.data(), (int) input.frames());

    const int delay = limiter.getLookAheadFrames();

    for (int64_t i = 0; i < input.frames() * 2; ++i)
    {
        // Two channels make the 960 frame delay 1920 samples, silent at first. Equality needs a
        // gain of exactly 1 throughout.
        const float expected = i < delay * 2 ? 0.0f : input.samples[(size_t) (i - delay * 2)];
        ASSERT_EQ (output[(size_t) i], expected) << i;
    }

    EXPECT_EQ (limiter.getGain(), 1.0f);
}

TEST (PeakLimiter, AnImpulseLeavesExactlyAtTheCeiling)
{
    PeakLimiter limiter (20.0f, 20.0f, ceiling);
    limiter.setSampleRate (48000);
    limiter.setChannels (2);
    const int delay = limiter.getLookAheadFrames();
    const int frames = delay * 4;

    std::vector<float> audio ((size_t) frames * 2, 0.0f);
    audio[0] = 1.0f;           // left: full scale
    audio[delay * 2 + 1] = 0.5f; // right, later: well below the ceiling
    std::vector<float> gains;
    auto processed = audio;

    for (int f = 0; f < frames; ++f)
    {
        // One frame per call lets the gain be recorded for each frame.
        limiter.process (processed.data() + f * 2, 1);
        gains.push_back (limiter.getGain());
    }

    EXPECT_LT (gains[0], 1.0f);                                 // falls from the frame the impulse enters
    EXPECT_NEAR (processed[(size_t) delay * 2], ceiling, 1.0e-6f);  // and leaves at the ceiling
    EXPECT_NEAR (gains[(size_t) delay], ceiling, 1.0e-6f);

    for (int f = 1; f <= delay; ++f)
        EXPECT_LE (gains[(size_t) f], gains[(size_t) f - 1]) << f;

    // Afterwards the gain recovers towards 1.
    EXPECT_GT (gains.back(), gains[(size_t) delay + 10]);
    // Only 60 ms have passed since the impulse left, too short for full recovery.
    EXPECT_LT (gains.back(), 1.0f);

    // The single gain also scaled the right channel's later sample.
    const float right = processed[(size_t) (2 * delay) * 2 + 1];
    // This sample entered at frame 960 and leaves at 1920; at 0.5 it needs no reduction of its
    // own.
    EXPECT_NEAR (right, 0.5f * gains[(size_t) 2 * delay], 1.0e-6f);
}

TEST (PeakLimiter, LoudNoiseNeverPassesTheCeiling)
{
    for (int channels : { 1, 2, 6 })
    {
        PeakLimiter limiter (20.0f, 20.0f, ceiling);
        limiter.setSampleRate (44100);
        limiter.setChannels (channels);
        testsignals::Random random ((uint64_t) channels);
        std::vector<float> audio ((size_t) (44100 * channels));

        for (auto& x : audio)
            x = (float) (2.0 * random.uniform());

        limiter.process (audio.data(), 44100);
        float largest = 0;

        for (auto x : audio)
            largest = std::max (largest, std::abs (x));

        // No tolerance here: the ceiling is a hard limit. The lower bound catches a limiter that
        // mutes or overreduces.
        EXPECT_LE (largest, ceiling) << channels;
        EXPECT_GT (largest, 0.5f * ceiling) << channels;
    }
}
