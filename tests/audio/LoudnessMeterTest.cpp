#include "audio/LoudnessMeter.h"

#include "ExternalTool.h"
#include "ReferenceMeter.h"
#include "TestSignals.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsignals;

namespace
{
    Audio multiTone (int rate, int channels, double seconds)
    {
        Audio a { rate, channels, {} };
        const auto frames = (int64_t) (seconds * rate);
        a.samples.resize ((size_t) (frames * channels));

        for (int64_t f = 0; f < frames; ++f)
        {
            const double t = (double) f / rate;
            const double envelope = 0.6 + 0.4 * std::sin (2.0 * pi * 0.2 * t);

            for (int c = 0; c < channels; ++c)
                a.samples[(size_t) (f * channels + c)] = (float) (envelope * (0.2 * std::sin (2.0 * pi * 100.0 * t + c)
                                                                 + 0.15 * std::sin (2.0 * pi * 1000.0 * t + 2 * c)
                                                                 + 0.08 * std::sin (2.0 * pi * 5000.0 * t + 3 * c)));
        }

        return a;
    }

    Audio sequence (int channels, std::vector<std::pair<double, double>> levels, std::vector<float> gains = {})
    {
        Audio a { 48000, channels, {} };

        for (const auto& [dBFS, seconds] : levels)
            a.append (sine (48000, channels, seconds, 1000.0, dBFS, 0.0, gains));

        return a;
    }
}

TEST (LoudnessMeter, AgreesWithTheReferenceMeterAcrossRatesAndLayouts)
{
    for (int rate : { 32000, 44100, 48000, 96000 })
    {
        for (int channels : { 1, 2, 5, 6 })
        {
            for (int signal = 0; signal < 2; ++signal)
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, " << channels << " channels, signal " << signal);
                const auto audio = signal == 0 ? programme (rate, channels, 20.0, -24.0, 6.0, (uint64_t) (rate + channels))
                                               : multiTone (rate, channels, 20.0);
                const auto ours = measure (audio);
                const auto theirs = reference (audio);

                // The reference's high-pass is not normalised: its pass-band gain
                // grows from +0.043 dB at 48 kHz to +0.065 dB at 32 kHz, which
                // this meter's filter (unity gain at every rate) does not share.
                EXPECT_NEAR (ours.integrated, theirs.integrated, rate == 32000 ? 0.07 : 0.05);
                EXPECT_NEAR (ours.maxMomentary, theirs.maxMomentary, 0.1);
                EXPECT_NEAR (ours.maxShortTerm, theirs.maxShortTerm, 0.1);
                EXPECT_NEAR (ours.samplePeakDb, theirs.samplePeakDb, 0.001);
            }
        }
    }
}

// A sound that fits below 4 kHz is the same sound at every rate: sampled at
// 8, 12 or 16 kHz it measures as it does at 48 kHz. The reference meter does
// not: its high-pass keeps its feed-forward coefficients at every rate, so
// its pass band rises as the rate falls (+0.26 dB at 8 kHz), which is the
// whole of its lead over this meter on MP3s at those rates.
TEST (LoudnessMeter, AtLowRatesTheSameSoundMeasuresAsAt48kHz)
{
    auto tones = [] (int rate)
    {
        Audio a { rate, 2, {} };
        const auto frames = (int64_t) (20.0 * rate);
        a.samples.resize ((size_t) (frames * 2));

        for (int64_t f = 0; f < frames; ++f)
        {
            const double t = (double) f / rate;
            const double envelope = 0.6 + 0.4 * std::sin (2.0 * pi * 0.2 * t);

            for (int c = 0; c < 2; ++c)
                a.samples[(size_t) (f * 2 + c)] = (float) (envelope * (0.2 * std::sin (2.0 * pi * 100.0 * t + c)
                                                                      + 0.15 * std::sin (2.0 * pi * 1000.0 * t + 2 * c)
                                                                      + 0.08 * std::sin (2.0 * pi * 3500.0 * t + 3 * c)));
        }

        return a;
    };

    const auto at48k = measure (tones (48000)).integrated;
    const auto reference48k = reference (tones (48000)).integrated;

    for (int rate : { 8000, 12000, 16000 })
    {
        SCOPED_TRACE (rate);
        const auto low = measure (tones (rate)).integrated;
        EXPECT_NEAR (low, at48k, 0.02);
        EXPECT_NEAR (low, reference48k, 0.06);
    }
}

TEST (LoudnessMeter, LoudnessRangeOfNoiseProgrammesAgreesWithTheReference)
{
    for (uint64_t seed : { 1u, 2u, 3u })
    {
        const auto audio = programme (48000, 2, 120.0, -26.0, 8.0, seed);
        const auto ours = measure (audio);
        const auto theirs = reference (audio);
        EXPECT_NEAR (ours.range, theirs.range, 0.5) << "seed " << seed;
        EXPECT_GT (theirs.range, 3.0);
    }
}

TEST (LoudnessMeter, TheRangeOfAShortProgrammeIsThatOfItsShortTermValues)
{
    // Short-term values start at 3 s, ten a second: below 4 s there are
    // fewer than ten of them, and the 10th percentile is still one of them.
    double widest = 0;

    for (const double seconds : { 2.9, 3.0, 3.1, 3.2, 3.3, 3.5, 3.7, 3.9, 4.0, 4.2, 4.5 })
    {
        SCOPED_TRACE (testing::Message() << seconds << " s");
        // Speech-like noise that grows louder by 3 dB a second.
        auto audio = programme (48000, 2, seconds, -30.0, 6.0, 11);

        for (int64_t f = 0; f < audio.frames(); ++f)
            for (int c = 0; c < audio.channels; ++c)
                audio.samples[(size_t) (f * audio.channels + c)] *= fromDb (3.0 * (double) f / audio.rate);

        // The meter is fed whole blocks of 1024 frames, the last one padded with silence.
        auto padded = audio;
        padded.samples.resize ((size_t) ((audio.frames() + 1023) / 1024 * 1024 * audio.channels), 0.0f);
        const auto oracle = referenceRange (padded);

        LoudnessMeter meter;
        EXPECT_NEAR (measure (meter, audio).range, oracle.range, 0.1) << oracle.values << " short-term values";

        if (oracle.values > 0)
        {
            EXPECT_NEAR (meter.getResult (LoudnessMeter::idLRALow), oracle.low, 0.1);
            EXPECT_NEAR (meter.getResult (LoudnessMeter::idLRAHigh), oracle.high, 0.1);
        }

        widest = std::max (widest, oracle.range);
    }

    EXPECT_GT (widest, 0.5) << "the programme must move for the range to say anything";
}

TEST (LoudnessMeter, ReadsTheTech3341Cases)
{
    struct Case { const char* name; Audio audio; double momentary, shortTerm, integrated; };
    const double none = NAN;
    const Case cases[] = {
        { "1: -23 dBFS", sequence (2, { { -23.0, 20.0 } }), -23.0, -23.0, -23.0 },
        { "2: -33 dBFS", sequence (2, { { -33.0, 20.0 } }), -33.0, -33.0, -33.0 },
        { "3: -36 -23 -36", sequence (2, { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }), none, none, -23.0 },
        { "4: -72 -36 -23 -36 -72", sequence (2, { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }), none, none, -23.0 },
        { "5: -26 -20 -26", sequence (2, { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }), none, none, -23.0 },
        { "6: 5.0 surround", sequence (5, { { -24.0, 20.0 } }, { fromDb (-4.0), fromDb (-4.0), 1.0f, fromDb (-6.0), fromDb (-6.0) }), none, none, -23.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto m = measure (c.audio);
        EXPECT_NEAR (m.integrated, c.integrated, 0.1);

        if (! std::isnan (c.momentary))
        {
            EXPECT_NEAR (m.maxMomentary, c.momentary, 0.1);
            EXPECT_NEAR (m.maxShortTerm, c.shortTerm, 0.1);
        }
    }
}

TEST (LoudnessMeter, ReadsTheTech3342Cases)
{
    // The range's ends are the 10th and 95th percentiles of the short-term
    // loudness: the quieter and the louder tone, except that case 4's -50 dB
    // parts fall under the relative gate (20 LU below about -25 LUFS).
    struct Case { const char* name; Audio audio; double range, low, high; };
    const Case cases[] = {
        { "1", sequence (2, { { -20.0, 20.0 }, { -30.0, 20.0 } }), 10.0, -30.0, -20.0 },
        { "2", sequence (2, { { -20.0, 20.0 }, { -15.0, 20.0 } }), 5.0, -20.0, -15.0 },
        { "3", sequence (2, { { -40.0, 20.0 }, { -20.0, 20.0 } }), 20.0, -40.0, -20.0 },
        { "4", sequence (2, { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } }), 15.0, -35.0, -20.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "case " << c.name);
        LoudnessMeter meter;
        EXPECT_NEAR (measure (meter, c.audio).range, c.range, 0.1);
        EXPECT_NEAR (meter.getResult (LoudnessMeter::idLRALow), c.low, 0.1);
        EXPECT_NEAR (meter.getResult (LoudnessMeter::idLRAHigh), c.high, 0.1);
    }
}

TEST (LoudnessMeter, TruePeakFindsTheCrestOfSines)
{
    struct Case { double cyclesPerSample; double phase; };
    const Case cases[] = {
        { 0.25, pi / 4 },                  // samples miss the crest by 3 dB
        { 0.25, pi / 4 + pi / 32 },        // and the 8x grid misses it by the most
        { 0.25, 0.1 },
        { 997.0 / 48000.0, 0.7 },
        { 0.3, 0.2 },
        { 0.4, 1.0 },
        { 0.449, 0.5 },
    };

    for (int rate : { 44100, 48000 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << c.cyclesPerSample << " fs, phase " << c.phase);
            auto audio = sine (rate, 1, 1.0, c.cyclesPerSample * rate, -1.0, c.phase);

            // Faded in and out: an abrupt start or end would overshoot for real.
            const int fade = rate / 20;

            for (int i = 0; i < fade; ++i)
            {
                const float g = (float) (0.5 - 0.5 * std::cos (pi * i / fade));
                audio.samples[(size_t) i] *= g;
                audio.samples[audio.samples.size() - 1 - (size_t) i] *= g;
            }

            const auto m = measure (audio);
            EXPECT_NEAR (m.truePeakDb, -1.0, 0.05);
            EXPECT_GE (m.truePeakDb, m.samplePeakDb);
        }
    }
}

TEST (LoudnessMeter, TruePeakSeesTheEndOfTheFileAndNotThePreviousOne)
{
    LoudnessMeter meter;
    Audio loud { 48000, 2, std::vector<float> (48000 * 2, 0.0f) };
    loud.samples.back() = 0.9f;   // the very last sample, still inside the oversampler at the end
    const auto first = measure (meter, loud);
    EXPECT_NEAR (first.samplePeakDb, 20.0 * std::log10 (0.9), 1.0e-4);
    EXPECT_GE (first.truePeakDb, first.samplePeakDb);

    // The next file is quiet: nothing of the previous file's end may show.
    const auto quiet = sine (48000, 2, 1.0, 1000.0, -40.0);
    const auto second = measure (meter, quiet);
    EXPECT_NEAR (second.truePeakDb, -40.0, 0.05);
}

TEST (LoudnessMeter, PeakAndPpmReadings)
{
    LoudnessMeter meter;

    // A full-scale square wave reads 0.0 dB.
    Audio square { 48000, 2, {} };

    for (int f = 0; f < 48000; ++f)
        for (int c = 0; c < 2; ++c)
            square.samples.push_back ((f / 24) % 2 == 0 ? 1.0f : -1.0f);

    EXPECT_EQ (measure (meter, square).samplePeakDb, 0.0);

    // A constant amplitude A: the PPM reading approaches 20 log10 A + 9 dB.
    Audio constant { 48000, 1, std::vector<float> (48000, 0.5f) };
    measure (meter, constant);
    EXPECT_NEAR (meter.getResult (LoudnessMeter::idPPMMax), 20.0 * std::log10 (0.5) + 9.0, 0.01);
    EXPECT_TRUE (std::isinf (meter.getResult (LoudnessMeter::idRMSMax)));
    EXPECT_LT (meter.getResult (LoudnessMeter::idRMSMax), 0.0f);
    EXPECT_EQ (meter.getResult (LoudnessMeter::idPSRMin), 0.0f);

    // Peak mode 0: no true peak, and the peak-to-loudness ratio uses the sample peak.
    meter.prepare (2, 48000, 24);
    meter.setPeakMode (0);
    meter.prepare (2, 48000, 24);
    feedMeter (meter, sine (48000, 2, 5.0, 1000.0, -10.0));
    EXPECT_EQ (meter.getResult (LoudnessMeter::idTruePeakHP), LoudnessMeter::notMeasured);
    EXPECT_NEAR (meter.getResult (LoudnessMeter::idPeakLoudness),
                 meter.getResult (LoudnessMeter::idPeak) - meter.getResult (LoudnessMeter::idLUFS), 1.0e-4);
    EXPECT_EQ (meter.getResult (LoudnessMeter::idAutoPeak), meter.getResult (LoudnessMeter::idPeak));
}

TEST (LoudnessMeter, OversamplersAreRebuiltOnlyForANewRate)
{
    LoudnessMeter meter;
    meter.startAnalysis();
    meter.prepare (2, 44100, 24);
    EXPECT_EQ (meter.getCore().getTruePeakRate(), 352800);
    const auto* first = meter.getCore().getOversampler (0);

    meter.prepare (2, 44100, 24);
    EXPECT_EQ (meter.getCore().getOversampler (0), first);

    meter.prepare (2, 48000, 24);
    EXPECT_EQ (meter.getCore().getTruePeakRate(), 384000);
}

TEST (LoudnessMeter, CalibrationsAndDialogueDefaults)
{
    // LU is the loudness against the calibration level: a tone of known
    // loudness read with several calibrations.
    struct Case { float calibration; double lu; };
    const Case cases[] = { { -23.0f, -7.0 }, { -18.0f, -12.0 }, { 0.0f, -30.0 }, { -40.0f, 10.0 } };
    const auto audio = sequence (2, { { -30.0, 10.0 } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.calibration);
        LoudnessMeter meter;
        ASSERT_FALSE (meter.setCalibration (0, c.calibration));
        measure (meter, audio);
        EXPECT_NEAR (meter.getResult (LoudnessMeter::idLUFS), -30.0, 0.1);
        EXPECT_NEAR (meter.getResult (LoudnessMeter::idLU), c.lu, 0.1);
        EXPECT_NEAR (meter.getResult (LoudnessMeter::idMaxM), c.lu, 0.1);
        EXPECT_NEAR (meter.getResult (LoudnessMeter::idMaxS), c.lu, 0.1);
    }

    // Without dialogue detection all of the programme counts as dialogue, and
    // a steady tone has no range: both ends sit at its loudness.
    LoudnessMeter meter;
    measure (meter, audio);
    EXPECT_FLOAT_EQ (meter.getResult (LoudnessMeter::idLUFSDialog), meter.getResult (LoudnessMeter::idLUFS));
    EXPECT_FLOAT_EQ (meter.getResult (LoudnessMeter::idDialogPercentage), 100.0f);
    EXPECT_NEAR (meter.getResult (LoudnessMeter::idLRA), 0.0, 0.1);
    EXPECT_NEAR (meter.getResult (LoudnessMeter::idLRALow), -30.0, 0.1);
    EXPECT_NEAR (meter.getResult (LoudnessMeter::idLRAHigh), -30.0, 0.1);
    EXPECT_TRUE (meter.setCalibration (9, 1.0f));   // not a calibration type
}

TEST (LoudnessMeter, ResultsAreComputedLazily)
{
    LoudnessMeter meter;
    meter.startAnalysis();
    meter.prepare (2, 48000, 24);
    EXPECT_EQ (meter.getResult (LoudnessMeter::idLUFS), LoudnessMeter::notMeasured);

    auto feed = [&meter] (const Audio& a)
    {
        for (int64_t start = 0; start + 1024 <= a.frames(); start += 1024)
            meter.processBlock (a.samples.data() + start * a.channels);
    };

    // Six seconds at -20 dBFS, read (the results are computed), then a
    // current value is read, then six more seconds at -30 dBFS: the next read
    // of a cached result must see the new blocks. Equal parts at -20 and -30
    // give 10 log10 ((0.01 + 0.001) / 2) = -22.6 LUFS.
    feed (sequence (2, { { -20.0, 6.0 } }));
    EXPECT_NEAR (meter.getResult (LoudnessMeter::idLUFS), -20.0, 0.1);

    feed (sequence (2, { { -30.0, 6.0 } }));
    EXPECT_NEAR (meter.getResult (LoudnessMeterCore::currentShortTermFS), -30.0, 0.1);
    EXPECT_NEAR (meter.getResult (LoudnessMeter::idLUFS), -22.6, 0.1);
    EXPECT_NEAR (meter.getResult (LoudnessMeter::idLU), 0.4, 0.1);

    // A new preparation forgets everything measured.
    meter.prepare (2, 48000, 24);
    EXPECT_EQ (meter.getResult (LoudnessMeter::idLUFS), LoudnessMeter::notMeasured);
}

TEST (LoudnessMeter, MoreThanSixChannelsIsRefused)
{
    LoudnessMeter meter;
    EXPECT_TRUE (meter.prepare (7, 48000, 24));
    EXPECT_FALSE (meter.isValid());
    std::vector<float> block (1024 * 7, 0.5f);
    EXPECT_TRUE (meter.processBlock (block.data()));
    EXPECT_EQ (meter.getResult (LoudnessMeter::idLUFS), LoudnessMeter::notMeasured);
    EXPECT_FALSE (meter.prepare (2, 48000, 24));
}

TEST (LoudnessMeter, NonFiniteSamplesCountAsSilence)
{
    auto audio = sequence (2, { { -20.0, 5.0 } });
    auto clean = measure (audio);

    for (size_t i = 0; i < audio.samples.size(); i += 997)
        audio.samples[i] = (i / 997) % 2 == 0 ? NAN : INFINITY;

    auto dirty = measure (audio);
    EXPECT_TRUE (std::isfinite (dirty.integrated));
    EXPECT_NEAR (dirty.integrated, clean.integrated, 0.05);
    EXPECT_NEAR (dirty.samplePeakDb, clean.samplePeakDb, 0.01);
}

TEST (LoudnessMeter, GatesOnTheBlockGridFromTheFirstSample)
{
    // A loud burst, then a tone 40 dB lower: the first 400 ms window holds
    // the burst only when the windows start at the first sample. Windows
    // counted one block late lose a burst that ends within 10 ms, and read
    // the quiet tone instead.
    struct Case { double burstStart, burstLength; };
    const Case cases[] = { { 0.0, 0.010 }, { 0.0, 0.005 }, { 0.005, 0.005 }, { 0.020, 0.010 }, { 0.0, 0.095 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "burst of " << c.burstLength << " s at " << c.burstStart << " s");
        auto audio = sine (48000, 1, 1.0, 1000.0, 20.0 * std::log10 (0.009));

        for (int64_t f = (int64_t) (c.burstStart * 48000); f < (int64_t) ((c.burstStart + c.burstLength) * 48000); ++f)
            audio.samples[(size_t) f] *= 100.0f;

        EXPECT_NEAR (measure (audio).integrated, reference (audio).integrated, 0.05);
    }

    if (! toolExists ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed to make the file that starts hard";

    testing_support::TemporaryFolder folder;
    const auto file = folder.getChildFile ("hard-start.wav");
    ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "aevalsrc=if(lt(t\\,0.01)\\,0.9\\,0.009)*sin(2*PI*1000*t):s=48000:d=1",
                            "-ac", "2", "-c:a", "pcm_f32le", file.getFullPathName().toStdString() }));
    const auto audio = readAudio (file);
    ASSERT_EQ (audio.frames(), 48000);

    // The burst holds the first gated window: about -20 LUFS (ffmpeg's
    // meter reads -19.9), where windows a block late read about -40.
    const auto theirs = reference (audio);
    EXPECT_GT (theirs.integrated, -21.0);
    EXPECT_NEAR (measure (audio).integrated, theirs.integrated, 0.05);
}
