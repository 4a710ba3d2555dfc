/*
 * Checks the transform and resampler under the speech detector against independent maths and
 * tabulated values, then the detector itself on silence, a tone, noise and synthesised speech.
 * Whole signals go through decisionsFor, which prepares a detector for one sample rate, feeds it
 * 512 samples at a time and notes a result whenever the decision counter moves; share turns that
 * list into a fraction. The timing test drives the detector by hand, as it needs the sample
 * position of each decision. The speech test skips when espeak-ng or sox is not installed.
 */
#include "audio/DetectorFft.h"
#include "audio/DialogueDetector.h"
#include "audio/PolyphaseResampler.h"

#include "ExternalTool.h"
#include "TestSignals.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <complex>

using namespace testsignals;

namespace
{
    /** Runs a mono signal through a fresh detector; returns every decision made. */
    std::vector<int> decisionsFor (const std::vector<float>& mono, int rate, std::vector<float>* scores = nullptr)
    {
        DialogueDetector detector;
        EXPECT_EQ (detector.prepare (rate), 0);
        std::vector<int> decisions;
        int made = 0;

        // process gets a bare pointer with no length, so a tail shorter than 512 samples is left
        // out. Six seconds at 48 kHz are 288000 samples: 562 chunks go in and the last 256 samples
        // do not.
        for (size_t start = 0; start + 512 <= mono.size(); start += 512)
        {
            const int decision = detector.process (mono.data() + start);

            // process returns a value on every call, so the counter, not the value, marks a new
            // decision. Without this check every chunk would add an entry.
            if (detector.decisionsMade() != made)
            {
                made = detector.decisionsMade();
                decisions.push_back (decision);

                if (scores != nullptr)
                    scores->push_back (detector.lastScore());
            }
        }

        return decisions;
    }

    double share (const std::vector<int>& decisions, int value)
    {
        // An empty list gives 0 instead of 0/0, so a check for a share above 0.6 fails when no
        // decision was made.
        if (decisions.empty())
            return 0;

        return (double) std::count (decisions.begin(), decisions.end(), value) / (double) decisions.size();
    }

    std::vector<float> monoOf (const Audio& a)
    {
        std::vector<float> mono ((size_t) a.frames());

        // Samples are interleaved and only the first channel is taken: with 2 channels, frame 3
        // comes from index 6.
        for (int64_t f = 0; f < a.frames(); ++f)
            mono[(size_t) f] = a.samples[(size_t) (f * a.channels)];

        return mono;
    }
}

TEST (DetectorFft, MatchesANaiveDftForEverySize)
{
    for (int n : { 256, 512, 1024 })
    {
        Random random ((uint64_t) n);
        std::vector<float> re ((size_t) n), im ((size_t) n);
        // forward writes its result over re and im, so the naive sum needs its own copy of the
        // input.
        std::vector<std::complex<double>> input ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            re[(size_t) i] = (float) random.uniform();
            im[(size_t) i] = (float) random.uniform();
            input[(size_t) i] = { re[(size_t) i], im[(size_t) i] };
        }

        ASSERT_EQ (DetectorFft::forward (re.data(), im.data(), n), 0);

        double worst = 0;

        for (int k = 0; k < n; ++k)
        {
            std::complex<double> sum;

            // The transform's definition summed in double, with a negative exponent and no 1/n
            // factor; this fixes the sign and scale expected of forward.
            for (int t = 0; t < n; ++t)
                sum += input[(size_t) t] * std::polar (1.0, -2.0 * pi * k * t / n);

            worst = std::max (worst, std::abs (sum - std::complex<double> (re[(size_t) k], im[(size_t) k])));
        }

        // The limit grows with the square root of the size, as the typical bin magnitude of random
        // input does: 0.016 for 256, 0.032 for 1024.
        EXPECT_LT (worst, 1.0e-3 * std::sqrt ((double) n)) << "size " << n;
    }
}

TEST (DetectorFft, RefusesOtherSizes)
{
    std::vector<float> re (2048, 1.0f), im (2048, 0.0f);

    for (int n : { 0, 128, 300, 2048 })
        EXPECT_EQ (DetectorFft::forward (re.data(), im.data(), n), -1) << n;

    // A refused call must leave the data alone; transforming 2048 ones would have put 2048 in bin
    // 0.
    EXPECT_EQ (re[0], 1.0f);
}

TEST (PolyphaseResampler, FilterTablesReproduceTheirTellingRows)
{
    // up is the upper half of the reduced rate ratio: 16000/44100 is 160/441, while 32000 and
    // 48000 give 1/2 and 1/3. The tap counts are 64 times the lower half plus one: 129, 193 and 64
    // * 441 + 1 = 28225.
    struct Row { int rate; size_t taps; std::vector<float> first; std::vector<float> centre; int up; };
    const Row rows[] = {
        { 32000, 129, { 5.456502e-06f, 7.556787e-06f, -1.035976e-05f }, { 0.4437582f, 0.3106631f, 0.05014493f }, 1 },
        { 48000, 193, { -2.663496e-06f, -6.272381e-06f }, { 0.3072259f, 0.2607039f, 0.1461219f }, 1 },
        { 44100, 28225, { -4.544679e-06f, -4.56619e-06f }, { 0.3322034f, 0.332201f }, 160 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        const auto h = PolyphaseResampler::designFilter (row.rate, 16000);
        ASSERT_EQ (h.size(), row.taps);
        const size_t centre = (row.taps - 1) / 2;

        // The limits are relative because the outer taps are only a few millionths; a fixed limit
        // that suits the centre would accept anything here.
        for (size_t i = 0; i < row.first.size(); ++i)
            EXPECT_NEAR (h[i], row.first[i], std::abs (row.first[i]) * 2.0e-3);

        for (size_t i = 0; i < row.centre.size(); ++i)
            EXPECT_NEAR (h[centre + i], row.centre[i], std::abs (row.centre[i]) * 1.0e-4);

        double sum = 0;

        for (size_t i = 0; i < h.size(); ++i)
        {
            sum += h[i];
            EXPECT_EQ (h[i], h[h.size() - 1 - i]);
        }

        // The sum is the gain for a constant. With up at 160 each output uses every 160th tap, so
        // the total has to be 158.4 for an output gain near 0.99.
        EXPECT_NEAR (sum, 0.99 * row.up, 1.0e-4 * row.up);
    }

    EXPECT_TRUE (PolyphaseResampler::designFilter (22050, 16000).empty());
}

TEST (PolyphaseResampler, ConsumesTheInputBlockOfItsRate)
{
    // 1024 outputs at 16 kHz take 2048 inputs at 32 kHz and 3072 at 48 kHz, but 1024 * 441 / 160 =
    // 2822.4 at 44.1 kHz, so there the count has to switch between 2823 and 2822.
    struct Case { int rate; int block; std::vector<int> consumed; };
    const Case cases[] = {
        { 32000, 2048, { 2048, 2048, 2048 } },
        { 48000, 3072, { 3072, 3072, 3072 } },
        { 44100, 2823, { 2823, 2822, 2822, 2822 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        PolyphaseResampler resampler;
        ASSERT_EQ (resampler.prepare (c.rate, 16000), 0);
        EXPECT_EQ (resampler.inputBlock(), c.block);
        EXPECT_EQ (resampler.historyLength(), 256);

        std::vector<float> input ((size_t) c.block, 0.5f), output (1024);
        int supplied = 0;

        for (size_t call = 0; call < c.consumed.size(); ++call)
        {
            // Tops up what the resampler still holds to one full input block. A call that consumes
            // 2822 of 2823 leaves one sample pending, so the next one is given 2822.
            const int n = resampler.inputBlock() - resampler.pendingCount();
            resampler.process (n, input.data(), output.data());
            EXPECT_EQ (resampler.lastConsumed(), c.consumed[call]) << "call " << call;
            supplied += n;
        }

        // A constant comes out at the pass-band gain once the history is full.
        EXPECT_NEAR (output[1000], 0.5f * 0.99f, 1.0e-3f);
        EXPECT_GT (supplied, 0);
    }

    PolyphaseResampler other;
    EXPECT_EQ (other.prepare (96000, 16000), -1);
}

TEST (DialogueDetector, SilenceScoresTheFixedValueAndIsNotSpeech)
{
    for (int rate : { 32000, 44100, 48000 })
    {
        SCOPED_TRACE (rate);
        std::vector<float> silence ((size_t) rate * 6, 0.0f);
        std::vector<float> scores;
        const auto decisions = decisionsFor (silence, rate, &scores);

        ASSERT_FALSE (decisions.empty());

        for (size_t i = 0; i < decisions.size(); ++i)
        {
            EXPECT_EQ (decisions[i], 0);
            EXPECT_NEAR (scores[i], -0.87853f, 1.0e-5f);
        }
    }

    std::array<float, DialogueDetector::numFeatures> zero {};
    EXPECT_NEAR (DialogueDetector::score (zero), -0.87853f, 1.0e-5f);
}

TEST (DialogueDetector, InputBelowOneSixteenBitStepIsSilence)
{
    // The peak lies at 0.9 of a 16-bit step, about -91.2 dBFS, so the score has to match that of
    // silence.
    const auto quiet = sine (48000, 1, 6.0, 440.0, 20.0 * std::log10 (0.9 / 32768.0));
    std::vector<float> scores;
    const auto decisions = decisionsFor (monoOf (quiet), 48000, &scores);

    ASSERT_FALSE (decisions.empty());

    for (auto s : scores)
        EXPECT_NEAR (s, -0.87853f, 1.0e-5f);
}

TEST (DialogueDetector, DecidesAfterTwoSecondsThenEveryHalfSecond)
{
    const int rate = 48000;
    DialogueDetector detector;
    ASSERT_EQ (detector.prepare (rate), 0);
    std::vector<float> chunk (512, 0.0f);
    std::vector<int64_t> decisionAt;
    int made = 0;

    for (int64_t consumed = 0; consumed < rate * 5; consumed += 512)
    {
        const int decision = detector.process (chunk.data());

        if (detector.decisionsMade() == 0)
        {
            EXPECT_EQ (decision, -1);
        }

        if (detector.decisionsMade() != made)
        {
            made = detector.decisionsMade();
            decisionAt.push_back (consumed + 512);
        }
    }

    // 32 blocks of 3072 input samples (2.048 s) for the first, 8 blocks for each next.
    ASSERT_GE (decisionAt.size(), 3u);
    // 32 * 3072 = 98304 is exactly 192 chunks, and positions move in steps of 512, so the two
    // limits together admit only 98304.
    EXPECT_GE (decisionAt[0], 32 * 3072);
    EXPECT_LT (decisionAt[0], 32 * 3072 + 512);

    for (size_t i = 1; i < decisionAt.size(); ++i)
    {
        EXPECT_GE (decisionAt[i] - decisionAt[i - 1], 8 * 3072 - 512);
        EXPECT_LE (decisionAt[i] - decisionAt[i - 1], 8 * 3072 + 512);
    }

    EXPECT_EQ (detector.prepare (22050), -1);
}

TEST (DialogueDetector, HearsSpeechButNotTonesOrNoise)
{
    if (! toolExists ("espeak-ng") || ! toolExists ("sox"))
        GTEST_SKIP() << "espeak-ng and sox are needed to make the speech sample";

    testing_support::TemporaryFolder folder;
    const std::string spokenPath = folder.getChildFile ("spoken.wav").getFullPathName().toStdString();
    const std::string text =
        "Good evening. Here are the news. The council met this morning to discuss the new bridge over the river, "
        "and after a long debate the members agreed to start the work next spring. Traffic in the city centre "
        "will be diverted while the old bridge is taken down. In other news, the weather stays mild for the rest "
        "of the week, with some rain on Thursday and sunshine at the weekend. That was the news.";

    ASSERT_TRUE (runTool ({ "espeak-ng", "-s", "150", "-w", spokenPath, text }));

    for (int rate : { 32000, 44100, 48000 })
    {
        SCOPED_TRACE (rate);
        const auto resampled = folder.getChildFile ("speech" + juce::String (rate) + ".wav");
        ASSERT_TRUE (runTool ({ "sox", spokenPath, "-r", std::to_string (rate), resampled.getFullPathName().toStdString() }));

        const auto speech = readAudio (resampled);
        ASSERT_EQ (speech.rate, rate);
        ASSERT_GT (speech.frames(), (int64_t) rate * 10);

        const auto speechDecisions = decisionsFor (monoOf (speech), rate);
        const auto toneDecisions = decisionsFor (monoOf (sine (rate, 1, 20.0, 1000.0, -12.0)), rate);
        const auto noiseDecisions = decisionsFor (monoOf (programme (rate, 1, 20.0, -20.0, 0.0, 7)), rate);

        // Shares leave room for single wrong decisions: out of 20, speech needs at least 13, while
        // the tone and the noise may each have at most 3.
        EXPECT_GT (share (speechDecisions, 1), 0.6);
        EXPECT_LT (share (toneDecisions, 1), 0.2);
        EXPECT_LT (share (noiseDecisions, 1), 0.2);
    }
}
