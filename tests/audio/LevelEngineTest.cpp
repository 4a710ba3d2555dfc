/*
 * Calls the engine by native name with an argument array, as a script would, and checks the
 * returned value, the progress lines sent to its listeners and the error or warning left in the
 * options or the result. The fixture's engine stands for one job: weights, gates and calibrations
 * set by one call stay for the next, so the order of calls inside a test matters. An analysis
 * result can be handed on as the options of a processing call, whose output is then read back and
 * measured. Tests of stopping use engines of their own, with a listener that slows the loop or
 * raises the flag.
 */
#include "audio/LevelEngine.h"

#include "EngineTestSupport.h"
#include "ExternalTool.h"
#include "ReferenceMeter.h"
#include "TestSignals.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

using namespace enginetests;

TEST_F (EngineTest, AnswersOnlyItsTwoNamesInAnyCase)
{
    bool handled = false;
    // An unknown name must leave both the result and the handled flag alone, so that another
    // handler can still answer it.
    EXPECT_VAR_EQ (call (engine, "somethingElse", {}, &handled), juce::var ("untouched"));
    EXPECT_FALSE (handled);

    for (const char* name : { "levelFileAnalyse", "LEVELFILEANALYSE", "levelfileprocess" })
    {
        EXPECT_VAR_EQ (call (engine, name, {}, &handled), juce::var (false)) << name;   // too few arguments
        EXPECT_TRUE (handled) << name;
    }

    const auto file = write ("a.wav", sine (48000, 2, 0.1, 1000.0, -20.0));
    // One argument short in both calls: analysing needs a path and options, processing two paths
    // and options. Even a readable file does not help then.
    EXPECT_VAR_EQ (call (engine, "levelFileAnalyse", { file.getFullPathName() }), juce::var (false));
    EXPECT_VAR_EQ (call (engine, "levelFileProcess", { file.getFullPathName(), file.getFullPathName() }), juce::var (false));
    // Calls with too few arguments are turned away before the first progress line, which a call
    // that gets as far as its file sends.
    EXPECT_TRUE (script.lines.isEmpty());
}

TEST_F (EngineTest, TheMeterHandleFunctionsTakeTheEnginesAddress)
{
    // The meter slot is the engine's first member: the engine's address is
    // the slot's, and the handle functions reach the meter the calls use.
    auto* slot = reinterpret_cast<LoudnessMeterSlot*> (&engine);
    const auto file = write ("tone.wav", sine (48000, 2, 1.0, 1000.0, -20.0));
    analyse (file, object ({ { "AdjustTargetType", "PPM" }, { "CalibrationLU", -18.0 } }));

    // The handle reports the target type as a number, while the options and the result use its
    // name. Both values were set through an ordinary analysis and are read here through the slot.
    EXPECT_EQ (LoudnessMeterHandle::getTargetType (slot), 36);
    EXPECT_EQ (LoudnessMeterHandle::getCalibration (slot, 0), -18.0f);

    // The next analysis names a type but no level, so the -7.5 it reports can only come from the
    // slot. The value is exact in a float, which permits the exact comparison.
    LoudnessMeterHandle::setTargetLevel (slot, -7.5f);
    EXPECT_EQ ((double) analyse (file, object ({ { "AdjustTargetType", "LU" } }))["AdjustTargetLevel"], -7.5);
}

TEST_F (EngineTest, ProgressLinesOfAnAnalysis)
{
    // 5000 interleaved samples in 2 channels are 2500 frames: two blocks of 1024 and a last one of
    // 452.
    const auto file = write ("two thousand five hundred.wav", Audio { 48000, 2, std::vector<float> (5000, 0.1f) });
    const auto result = analyse (file);
    ASSERT_TRUE (result.isObject());

    const auto path = file.getFullPathName();
    // After the opening 0 there is a line behind each block, and it counts whole blocks: 1024 /
    // 2500 = 0.4096, 2048 / 2500 = 0.8192 and 3072 / 2500 = 1.2288. The short last block thus goes
    // past 1 before the closing line says 1.
    const juce::StringArray expected {
        "LevelFileAnalyse_Progress(\"" + path + "\",0);",
        "LevelFileAnalyse_Progress(\"" + path + "\",0.4096);",
        "LevelFileAnalyse_Progress(\"" + path + "\",0.8192);",
        "LevelFileAnalyse_Progress(\"" + path + "\",1.2288);",
        "LevelFileAnalyse_Progress(\"" + path + "\",1);",
    };
    EXPECT_EQ (script.lines, expected);
}

TEST_F (EngineTest, ProgressLinesOfProcessingAndTheirListenerOrder)
{
    juce::StringArray order;
    // Both recorders write their names into the one shared list, which shows the order between
    // them. Their own lines stay separate.
    RecordingScript first ("first", &order), second ("second", &order);
    engine.progressListeners.add (&first);
    engine.progressListeners.add (&second);

    const auto input = write ("in.wav", Audio { 48000, 2, std::vector<float> (5000, 0.1f) });
    const auto output = folder.getChildFile ("out.wav");
    process (input, output, object ({}));

    const auto path = input.getFullPathName();
    // Processing reports the position before each block, not after it: the opening 0, then 0, 1024
    // / 2500 and 2048 / 2500, then the closing 1. No value goes above 1 here, unlike in an
    // analysis.
    const juce::StringArray expected {
        "LevelFileProcess_Progress(\"" + path + "\",0);",
        "LevelFileProcess_Progress(\"" + path + "\",0);",
        "LevelFileProcess_Progress(\"" + path + "\",0.4096);",
        "LevelFileProcess_Progress(\"" + path + "\",0.8192);",
        "LevelFileProcess_Progress(\"" + path + "\",1);",
    };
    EXPECT_EQ (script.lines, expected);
    EXPECT_EQ (second.lines, expected);

    // Last added first, every time.
    ASSERT_EQ (order.size(), 2 * expected.size());

    // The entries come in pairs, one pair for each progress line. Both listeners therefore hear a
    // line before either hears the next one.
    for (int i = 0; i < order.size(); i += 2)
    {
        EXPECT_EQ (order[i], "second");
        EXPECT_EQ (order[i + 1], "first");
    }
}

TEST_F (EngineTest, ProgressLinesQuoteThePathAsAScriptString)
{
    struct Case { juce::String path; juce::String literal; };
    // Quotes, backslashes and control characters need an escape, for an unescaped quote would end
    // the literal early and the rest of the path would run as code. The accented letter is passed
    // through as it is.
    const Case cases[] = {
        { "/tmp/plain.wav", "/tmp/plain.wav" },
        { "/tmp/say \"hi\".wav", "/tmp/say \\\"hi\\\".wav" },
        { "/tmp/back\\slash.wav", "/tmp/back\\\\slash.wav" },
        { "/tmp/new\nline\ttab\x01.wav", "/tmp/new\\nline\\ttab\\u0001.wav" },
        { juce::String::fromUTF8 ("/tmp/caf\xc3\xa9.wav"), juce::String::fromUTF8 ("/tmp/caf\xc3\xa9.wav") },
    };

    for (const auto& c : cases)
    {
        const auto line = LevelEngine::progressLine ("LevelFileAnalyse_Progress", c.path, 0.5f);
        EXPECT_EQ (line, "LevelFileAnalyse_Progress(\"" + c.literal + "\",0.5);");

        // The interpreter reads the literal back as the exact path.
        juce::JavascriptEngine js;
        // The function only stores its arguments in globals, so that the test can ask for them
        // after the line has run. A new interpreter for each path keeps an earlier value from
        // being read.
        ASSERT_TRUE (js.execute ("var got = ''; var value = 0; function LevelFileAnalyse_Progress (p, v) { got = p; value = v; }").wasOk());
        ASSERT_TRUE (js.execute (line).wasOk()) << line;
        EXPECT_EQ (js.evaluate ("got").toString(), c.path);
        EXPECT_EQ ((double) js.evaluate ("value"), 0.5);
    }

    // Numbers are written with up to six significant digits and an exponent where needed, so
    // 1234567 becomes 1.23457e+06. A script reads both forms as numbers.
    EXPECT_EQ (LevelEngine::progressLine ("f", "x", 1.0e-7f), "f(\"x\",1e-07);");
    EXPECT_EQ (LevelEngine::progressLine ("f", "x", 1234567.0f), "f(\"x\",1.23457e+06);");

    // A real file whose name holds a double quote.
    const auto file = write ("quote\"d.wav", sine (48000, 1, 0.1, 1000.0, -20.0));
    analyse (file);
    ASSERT_FALSE (script.lines.isEmpty());
    EXPECT_TRUE (script.lines[0].contains ("quote\\\"d.wav\",0);"));
}

TEST_F (EngineTest, ResultObjectHasEveryKeyInOrder)
{
    const auto file = write ("tone.wav", sine (48000, 2, 5.0, 1000.0, -20.0));
    const auto result = analyse (file, object ({ { "AdjustTargetType", "LU" }, { "AdjustTargetLevel", 0.0 } }));
    ASSERT_TRUE (result.isObject());

    const juce::StringArray expected {
        "AdjustTargetType", "AdjustTargetLevel", "ChannelWeightCh1", "ChannelWeightCh2", "ChannelWeightCh3",
        "ChannelWeightCh4", "ChannelWeightCh5", "ChannelWeightCh6", "RelativeGate", "DialogGate", "CalibrationLU",
        "CalibrationPPM", "CalibrationPeak", "SurroundOrder", "AdjustLevel_NoLimit", "NeedLimiting", "LimitThresholddB",
        "AdjustLevel", "AdjustLevelLowered", "LU", "LUFS", "LUFS_UNGATED", "LU_Dialog", "LU_Dialog_UNGATED",
        "LUFS_Dialog", "LUFS_Dialog_UNGATED", "Dialog_percentage", "Max_M", "Max_S", "Max_M_FS", "Max_S_FS", "LRA",
        "LRA_Low", "LRA_High", "LRA_Min", "LRA_Max", "Peak", "TruePeak", "PPM_Max", "PSR_Min", "RMS_Max", "PeakLoudness",
    };

    juce::StringArray keys;

    // A juce::DynamicObject keeps its properties in the order they were first set, so the
    // comparison covers the order of the keys as well as their names.
    for (const auto& p : result.getDynamicObject()->getProperties())
        keys.add (p.name.toString());

    EXPECT_EQ (keys, expected);

    EXPECT_EQ (result["AdjustTargetType"].toString(), "LU");
    EXPECT_EQ (result["SurroundOrder"].toString(), "SMTPE_ITU_AC3");
    EXPECT_EQ ((double) result["ChannelWeightCh1"], 1.0);
    EXPECT_EQ ((double) result["ChannelWeightCh3"], 0.0);     // not a channel of a stereo file
    EXPECT_EQ ((double) result["CalibrationLU"], -23.0);
    EXPECT_NEAR ((double) result["LUFS"], -20.0, 0.1);
    // LU is LUFS less the calibration: -20 - (-23) = 3. Reaching the target of 0 LU then takes the
    // -3 dB checked next.
    EXPECT_NEAR ((double) result["LU"], 3.0, 0.1);
    EXPECT_NEAR ((double) result["AdjustLevel_NoLimit"], -3.0, 0.1);   // 0 LU is -23 LUFS
    EXPECT_EQ ((bool) result["NeedLimiting"], false);
    EXPECT_EQ ((bool) result["AdjustLevelLowered"], false);
    EXPECT_NEAR ((double) result["TruePeak"], -20.0, 0.05);
    EXPECT_EQ ((double) result["PSR_Min"], 0.0);
    // RMS_Max stays infinite even for a steady tone of five seconds. A reader of the result must
    // expect the key to be there without a usable number in it.
    EXPECT_TRUE (std::isinf ((double) result["RMS_Max"]));
}

TEST_F (EngineTest, OptionsAreReadAndKeptForTheJob)
{
    const auto stereo = write ("stereo.wav", sine (48000, 2, 2.0, 1000.0, -20.0));
    const auto surround = write ("surround.wav", sine (48000, 6, 2.0, 1000.0, -20.0));

    struct Case { juce::String given; juce::String named; };
    // Type names are matched without regard to case and come back in one fixed spelling. LKFS is
    // accepted as another name for LU and comes back as LU.
    const Case types[] = { { "ppm", "PPM" }, { "LKFS", "LU" }, { "truepeakhp", "TruePeakHP" }, { "lufs_dialog", "LUFS_Dialog" } };

    for (const auto& t : types)
        EXPECT_EQ (analyse (stereo, object ({ { "AdjustTargetType", t.given } }))["AdjustTargetType"].toString(), t.named) << t.given;

    // The loop above ended with LUFS_Dialog, so LU here shows that the target type falls back
    // instead of being kept, as the weights and calibrations below are.
    EXPECT_VAR_EQ (analyse (stereo, juce::var())["AdjustTargetType"].toString(), "LU");   // options that are no object

    // Weights apply to the channels of the file being measured.
    auto result = analyse (stereo, object ({ { "ChannelWeightCh2", 0.5 }, { "ChannelWeightCh3", 0.25 } }));
    EXPECT_EQ ((double) result["ChannelWeightCh2"], 0.5);
    EXPECT_EQ ((double) result["ChannelWeightCh3"], 0.0);
    result = analyse (surround, object ({ { "ChannelWeightCh3", 0.25 } }));
    EXPECT_EQ ((double) result["ChannelWeightCh3"], 0.25);
    EXPECT_EQ ((double) result["ChannelWeightCh2"], 0.5);    // kept from the earlier call

    // The surround order comes last and replaces all six weights.
    result = analyse (surround, object ({ { "ChannelWeightCh1", 0.1 }, { "SurroundOrder", "filmdolbydigital" } }));
    EXPECT_EQ (result["SurroundOrder"].toString(), "FilmDolbyDigital");
    EXPECT_EQ ((double) result["ChannelWeightCh1"], 1.0);
    EXPECT_EQ ((double) result["ChannelWeightCh4"], 0.0);   // the LFE of the first layout
    EXPECT_NEAR ((double) result["ChannelWeightCh5"], 1.41, 1.0e-6);
    result = analyse (surround, object ({ { "SurroundOrder", "quadraphonic" } }));
    EXPECT_EQ (result["SurroundOrder"].toString(), "");
    // The fifth weight goes from 1.41 to 0.1, so a new layout also replaces the weights that an
    // earlier layout left in the job.
    EXPECT_NEAR ((double) result["ChannelWeightCh5"], 0.1, 1.0e-6);

    // Calibrations and gates persist until a later call names them.
    analyse (stereo, object ({ { "CalibrationLU", -18.0 }, { "RelativeGate", -8.0 }, { "CalibrationPeak", 1.0 }, { "CalibrationPPM", -5.0 } }));
    // The empty options object names nothing, so the four values checked next can only be those
    // kept from the call before.
    result = analyse (stereo, object ({}));
    EXPECT_EQ ((double) result["CalibrationLU"], -18.0);
    EXPECT_EQ ((double) result["RelativeGate"], -8.0);
    EXPECT_EQ ((double) result["CalibrationPeak"], 1.0);
    EXPECT_EQ ((double) result["CalibrationPPM"], -5.0);
    EXPECT_NEAR ((double) result["LU"], -2.0, 0.1);    // -20 LUFS against -18
    // The peak calibration is subtracted as well: a -20 dB tone with a CalibrationPeak of 1 reads
    // -21.
    EXPECT_NEAR ((double) result["Peak"], -21.0, 0.01);
}

TEST_F (EngineTest, AnalysisFailures)
{
    // finalProgress tells whether a closing progress line follows the opening one, and expected
    // separates the two kinds of failure: false, or a void value for a file that no format reads.
    struct Case { const char* name; juce::String path; bool finalProgress; juce::var expected; };
    const auto text = folder.getChildFile ("not audio.wav");
    text.replaceWithText ("this is no audio");
    const auto eight = write ("eight.wav", sine (48000, 8, 0.5, 1000.0, -20.0));

    const Case cases[] = {
        { "missing file", folder.getChildFile ("missing.wav").getFullPathName(), false, juce::var (false) },
        { "a folder", folder.getFolder().getFullPathName(), false, juce::var (false) },
        { "empty path", "", false, juce::var (false) },
        { "a relative path", "relative/file.wav", false, juce::var (false) },
        { "no format reads it", text.getFullPathName(), true, juce::var() },
        { "more than six channels", eight.getFullPathName(), false, juce::var (false) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The fixture's script gathers lines over the whole test, so they are cleared to count
        // those of this case alone.
        script.lines.clear();
        const auto result = call (engine, "levelFileAnalyse", { c.path, object ({}) });
        EXPECT_VAR_EQ (result, c.expected);
        ASSERT_GE (script.lines.size(), 1);
        EXPECT_TRUE (script.lines[0].endsWith (",0);"));
        // A file whose text no format reads gets both the opening and the closing line. The other
        // failures, the file with eight channels among them, stop after the opening 0.
        EXPECT_EQ (script.lines.size(), c.finalProgress ? 2 : 1);
    }
}

TEST_F (EngineTest, ZeroFramesAndSilenceMeasureNothing)
{
    analyse (write ("loud.wav", sine (48000, 2, 2.0, 1000.0, -40.0)));   // leaves a large gain behind

    auto result = analyse (write ("empty.wav", Audio { 48000, 2, {} }));
    ASSERT_TRUE (result.isObject());
    // No frames and silence give different floors: -999 when nothing was read, about -99 for three
    // seconds of zeros. Code that looks for "no loudness" has to expect both.
    EXPECT_EQ ((double) result["LUFS"], -999.0);
    EXPECT_EQ ((double) result["Dialog_percentage"], 0.0);
    EXPECT_EQ ((double) result["AdjustLevel"], 0.0);
    // The gain must be set to 0 explicitly. Otherwise the value computed for the -40 dB tone would
    // still be there and would be applied to a file without any loudness.
    EXPECT_EQ ((double) result["AdjustLevel_NoLimit"], 0.0);
    EXPECT_TRUE (result["warning"].toString().isNotEmpty());

    result = analyse (write ("silent.wav", Audio { 48000, 2, std::vector<float> (48000 * 2 * 3, 0.0f) }));
    EXPECT_NEAR ((double) result["LUFS"], -99.0, 1.0e-3);
    EXPECT_EQ ((double) result["AdjustLevel"], 0.0);
    EXPECT_TRUE (result["warning"].toString().isNotEmpty());

    // The tone itself can be measured, but there is no RMS value to aim with, so the gain is 0 and
    // the warning says why.
    result = analyse (write ("rms.wav", sine (48000, 2, 2.0, 1000.0, -20.0)), object ({ { "AdjustTargetType", "RMS" } }));
    EXPECT_EQ ((double) result["AdjustLevel"], 0.0);
    EXPECT_EQ (result["warning"].toString(), "no RMS measurement: gain 0 dB");

    result = analyse (write ("fine.wav", sine (48000, 2, 2.0, 1000.0, -20.0)), object ({ { "AdjustTargetType", "LU" } }));
    // The warning of the RMS call must not reappear once a file gives a usable gain.
    EXPECT_FALSE (result.hasProperty ("warning"));
}

namespace
{
    double largestDifference (const Audio& a, const Audio& b)
    {
        double worst = 0;

        // Only the common length is compared, so a file that was cut short would pass here. The
        // caller checks the frame count separately.
        for (size_t i = 0; i < std::min (a.samples.size(), b.samples.size()); ++i)
            worst = std::max (worst, (double) std::abs (a.samples[i] - b.samples[i]));

        return worst;
    }
}

TEST_F (EngineTest, ProcessingWritesExactlyTheInputsLength)
{
    struct Case { const char* name; int64_t frames; bool limit; int bits; };
    // The lengths stand for different ends of the block loop: 2500 leaves a part block of 452, 500
    // ends before the limiter's look-ahead is filled, 1024 leaves none, and 144017 is 140 blocks
    // and 657 frames.
    const Case cases[] = {
        { "2500 frames", 2500, false, 16 },
        { "2500 frames limited", 2500, true, 24 },
        { "shorter than the look-ahead", 500, true, 24 },
        { "one block exactly", 1024, true, 16 },
        { "several seconds limited", 48000 * 3 + 17, true, 24 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = sine (48000, 2, (double) c.frames / 48000.0, 440.0, -12.0);
        // The length goes into sine() as seconds and comes back as frames; this makes sure that
        // the division lost none.
        ASSERT_EQ (input.frames(), c.frames);
        const auto in = write ("in.wav", input, c.bits);
        const auto out = folder.getChildFile ("out.wav");

        // 0 dB with the limiter in the path: nothing to limit, so the output
        // must be the input, sample for sample, once the delay is compensated.
        const auto options = object ({ { "AdjustLevel_NoLimit", 0.0 }, { "NeedLimiting", c.limit }, { "LimitThresholddB", -1.0 } });
        const auto result = process (in, out, options);
        EXPECT_TRUE (result.isObject());
        EXPECT_FALSE (result.hasProperty ("error")) << result["error"].toString();

        int bits = 0;
        const auto written = readAudio (out, &bits);
        EXPECT_EQ (written.frames(), c.frames);
        EXPECT_EQ (written.channels, 2);
        EXPECT_EQ (written.rate, 48000);
        EXPECT_EQ (bits, c.bits);
        // The limit is three steps of the output's depth, about 0.00009 at 16 bits and 0.0000004
        // at 24. A delay wrong by a single frame would change this 440 Hz sine by up to about
        // 0.014 and fail clearly.
        EXPECT_LT (largestDifference (written, readAudio (in)), 3.0 / std::pow (2.0, c.bits - 1));
    }
}

TEST_F (EngineTest, ProcessingAppliesTheAnalysedGainAndLimit)
{
    const auto in = write ("quiet.wav", sine (48000, 2, 4.0, 1000.0, -30.0));
    const auto out = folder.getChildFile ("levelled.wav");

    // Aim at -10 LUFS: +20 dB would put the peak at -10 + 20 = +10 dBFS... no:
    // a -30 dBFS tone reads about -30 LUFS, so -10 LUFS asks +20 dB and a peak of -10 dBFS.
    auto analysis = analyse (in, object ({ { "AdjustTargetType", "LUFS" }, { "AdjustTargetLevel", -10.0 } }));
    EXPECT_NEAR ((double) analysis["AdjustLevel_NoLimit"], 20.0, 0.1);
    EXPECT_FALSE ((bool) analysis["NeedLimiting"]);
    // The analysis result is passed on as the options, so the gain and the NeedLimiting flag it
    // computed are the ones processing applies.
    process (in, out, analysis);
    EXPECT_NEAR (measure (readAudio (out)).integrated, -10.0, 0.1);

    // Aim at +3 LU over -23: the limiter holds the peak at the -1 dB threshold.
    analysis = analyse (in, object ({ { "AdjustTargetType", "LUFS" }, { "AdjustTargetLevel", 3.0 } }));
    EXPECT_TRUE ((bool) analysis["NeedLimiting"]);
    const auto result = process (in, out, analysis);
    EXPECT_FALSE (result.hasProperty ("error"));
    const auto limited = measure (readAudio (out));
    EXPECT_LE (limited.samplePeakDb, -1.0 + 0.01);
    // The lower bound matters as much as the upper one: a limiter that pulled the level far below
    // its threshold would also pass the first check.
    EXPECT_GT (limited.samplePeakDb, -1.5);
}

TEST_F (EngineTest, DitherFollowsTheOutputWordLength)
{
    // 1000 steps of 16 bits lowered by 3 dB land between two codes (707.9):
    // dither of one 16-bit step spreads them over 706 ... 708, dither made for
    // 24 bits would leave them all on one code.
    const float level = 1000.0f / 32768.0f;
    const auto in = write ("constant16.wav", Audio { 48000, 1, std::vector<float> (48000, level) }, 16);
    const auto out = folder.getChildFile ("dithered.wav");
    // The gain is derived from the wanted value, 20 * log10 (0.7079) = -3.0 dB, so that 1000 steps
    // become exactly 707.9 and not a value close to a whole code.
    process (in, out, object ({ { "AdjustLevel_NoLimit", 20.0 * std::log10 (707.9 / 1000.0) }, { "NeedLimiting", false } }));

    const auto written = readAudio (out);
    ASSERT_EQ (written.frames(), 48000);
    std::map<int, int> codes;

    // Multiplying by 32768 turns a sample that was read back into its 16-bit code, and the map
    // counts how often each code occurs.
    for (auto x : written.samples)
        ++codes[(int) std::lround (x * 32768.0f)];

    // Each of the two main codes must hold more than a fifth of the 48000 samples. The sum below
    // then rules out any code outside 706 to 708.
    EXPECT_GT (codes[708], 10000);
    EXPECT_GT (codes[707], 10000);
    EXPECT_EQ (codes[706] + codes[707] + codes[708], 48000);
}

namespace
{
    /** A WAV file written byte by byte: a format chunk with the given fields,
        a data chunk that claims dataBytes and holds heldBytes of a ramp. */
    juce::File handMadeWav (const juce::File& file, int formatTag, int channels, juce::uint32 rate, int bits,
                            juce::uint32 dataBytes, size_t heldBytes, bool withData = true)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size covers what follows it: 4 bytes for WAVE, 24 for the format chunk, 8 for
        // the data chunk's header and then the data, hence 36 more. A claim of 2^31 bytes does not
        // fit an int, but the cast keeps its bits.
        out.writeInt ((int) (dataBytes + 36u));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) formatTag);
        out.writeShort ((short) channels);
        out.writeInt ((int) rate);
        const auto frameBytes = (juce::uint32) (channels * (bits / 8));
        out.writeInt ((int) (rate * frameBytes));
        // The field has 16 bits. For 65535 channels of 2 bytes the frame size of 131070 does not
        // fit, and its low half, 65534, is written.
        out.writeShort ((short) frameBytes);
        out.writeShort ((short) bits);

        // Without this part the file ends right after its format chunk, as a download does that
        // broke off in the header.
        if (withData)
        {
            out.write ("data", 4);
            out.writeInt ((int) dataBytes);

            // The bytes swing between 88 and 168 around 128, the silent level of 8-bit WAV
            // samples. Read as 8-bit audio this is a clear tone and not silence.
            for (size_t i = 0; i < heldBytes; ++i)
                out.writeByte ((char) (uint8_t) std::lround (128.0 + 40.0 * std::sin ((double) i * 0.13)));
        }

        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }
}

TEST_F (EngineTest, AHeaderThatClaimsMoreThanTheFileHoldsIsReadAsFarAsItGoes)
{
    // 2^31 frames claimed (12 hours at 48 kHz), 96 KiB held.
    const juce::uint32 claimed = 0x80000000u;
    // At 8 bits and one channel a frame is one byte, so 96 KiB are 98304 frames, the number the
    // warning names.
    const size_t held = 96 * 1024;
    const auto in = handMadeWav (folder.getChildFile ("liar.wav"), 1, 1, 48000, 8, claimed, held);

    const auto analysis = analyse (in);
    ASSERT_TRUE (analysis.isObject());
    EXPECT_TRUE (analysis["warning"].toString().contains ("\"liar.wav\" is cut short: its header claims 2147483648 frames, the file holds 98304"))
        << analysis["warning"].toString();
    // 98304 / 1024 = 96 blocks, plus the opening and the closing line, make 98. A loop that
    // followed the header would send over two million lines.
    EXPECT_EQ (script.lines.size(), 98304 / 1024 + 2);

    const auto out = folder.getChildFile ("levelled.wav");
    const auto result = process (in, out, object ({ { "AdjustLevel_NoLimit", 0.0 }, { "NeedLimiting", false } }));
    ASSERT_TRUE (result.isObject());
    EXPECT_FALSE (result.hasProperty ("error")) << result["error"].toString();
    EXPECT_TRUE (result["warning"].toString().contains ("cut short"));
    EXPECT_EQ (readAudio (out).frames(), (int64_t) held);
    // Even at 16 bits the held frames take 196608 bytes, below the limit of 204800. Padding the
    // output up to the claimed length would take gigabytes.
    EXPECT_LT (out.getSize(), 200 * 1024);

    // A download cut in half, as WAV and as AIFF; whole files are no warning.
    for (const char* extension : { ".wav", ".aiff" })
    {
        SCOPED_TRACE (extension);
        const auto whole = folder.getChildFile (juce::String ("whole") + extension);
        ASSERT_FALSE (process (write ("two seconds.wav", sine (48000, 2, 2.0, 1000.0, -20.0)), whole,
                               object ({ { "AdjustLevel_NoLimit", 0.0 }, { "NeedLimiting", false } })).hasProperty ("error"));
        EXPECT_FALSE (analyse (whole).hasProperty ("warning"));

        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        const auto cut = folder.getChildFile (juce::String ("cut") + extension);
        // Half the bytes hold about one second, while the header at the start still claims 2 *
        // 48000 = 96000 frames. The tone is steady, so the loudness of the half is that of the
        // whole.
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));

        const auto half = analyse (cut);
        ASSERT_TRUE (half.isObject());
        EXPECT_TRUE (half["warning"].toString().contains ("is cut short: its header claims 96000 frames")) << half["warning"].toString();
        EXPECT_NEAR ((double) half["LUFS"], -20.0, 0.1);
    }

    // An AIFF file claims its length in COMM: the claim named is that one,
    // whatever its sound data chunk's size says.
    const auto aiff = folder.getChildFile ("claims.aiff");
    ASSERT_FALSE (process (write ("one second.wav", sine (48000, 2, 1.0, 1000.0, -20.0)), aiff,
                           object ({ { "AdjustLevel_NoLimit", 0.0 }, { "NeedLimiting", false } })).hasProperty ("error"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (aiff.loadFileAsData (bytes));
    auto* b = static_cast<unsigned char*> (bytes.getData());
    // The search starts behind FORM, the size and the form type, which take 12 bytes. It goes byte
    // by byte, so it needs no knowledge of the chunks that may come before COMM.
    size_t comm = 12;

    while (comm + 14 < bytes.getSize() && std::memcmp (b + comm, "COMM", 4) != 0)
        ++comm;

    ASSERT_LT (comm + 14, bytes.getSize());
    // After the chunk's name (4), its size (4) and the channel count (2) the frame count starts at
    // offset 10 and ends at 13. Reading 48000 there proves the offset before anything is
    // overwritten.
    ASSERT_EQ (juce::ByteOrder::bigEndianInt (b + comm + 10), 48000u);

    // AIFF numbers are big-endian, so the highest byte goes first: 120000 is written as 00 01 D4
    // C0. The size of the sound data chunk is left alone.
    for (int i = 0; i < 4; ++i)
        b[comm + 10 + (size_t) i] = (unsigned char) (120000u >> (24 - 8 * i));

    ASSERT_TRUE (aiff.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_EQ (analyse (aiff)["warning"].toString(), "\"claims.aiff\" is cut short: its header claims 120000 frames, the file holds 48000");
}

TEST_F (EngineTest, SaysWhyAFileCannotBeRead)
{
    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create());

    const auto flacFile = folder.getChildFile ("really.flac");
    ASSERT_FALSE (process (write ("source.wav", sine (44100, 1, 0.1, 1000.0, -20.0), 16), flacFile, object ({})).hasProperty ("error"));
    const auto misnamed = folder.getChildFile ("misnamed.wav");
    // The file is made as real FLAC and then renamed, so its content and its extension disagree
    // while the audio itself is intact.
    ASSERT_TRUE (flacFile.moveFileTo (misnamed));
    const auto fifo = folder.getChildFile ("pipe.wav");
    // Opening a pipe for reading waits until somebody opens it for writing, which nobody does
    // here. The engine has to look at the kind of file before it opens it, or this test would
    // hang.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case { const char* name; juce::File file; juce::String error; };
    const Case cases[] = {
        { "a 0-byte file", empty, "\"empty.wav\" is empty (0 bytes)" },
        { "FLAC named .wav", misnamed, "\"misnamed.wav\" holds FLAC audio but is named .wav" },
        { "no channels", handMadeWav (folder.getChildFile ("none.wav"), 1, 0, 48000, 16, 4096, 4096),
          "\"none.wav\" has no channels" },
        { "65,535 channels", handMadeWav (folder.getChildFile ("many.wav"), 1, 65535, 48000, 16, 131070u * 2, 131070u * 2),
          "\"many.wav\" has 65535 channels; at most 6 can be measured" },
        { "a sample rate of 0", handMadeWav (folder.getChildFile ("rate0.wav"), 1, 1, 0, 16, 4096, 4096),
          "\"rate0.wav\" has a sample rate of 0 Hz, which cannot be measured" },
        { "a sample rate of 2^32 - 1", handMadeWav (folder.getChildFile ("rateMax.wav"), 1, 1, 0xffffffffu, 16, 4096, 4096),
          "\"rateMax.wav\" has a sample rate of 4294967295 Hz, which cannot be measured" },
        { "8-bit floating point", handMadeWav (folder.getChildFile ("float8.wav"), 3, 1, 48000, 8, 4096, 4096),
          "\"float8.wav\" holds 8-bit floating-point samples, which no format defines" },
        { "a header cut before its data", handMadeWav (folder.getChildFile ("cut.wav"), 1, 2, 48000, 16, 4096, 0, false),
          "the header of \"cut.wav\" is cut short: no sample data follows it" },
        { "a folder", folder.getFolder(), "\"" + folder.getFolder().getFullPathName() + "\" is a folder, not an audio file" },
        { "a missing file", folder.getChildFile ("gone.wav"), "\"" + folder.getChildFile ("gone.wav").getFullPathName() + "\" does not exist" },
        { "a device of endless zeros", juce::File ("/dev/zero"), "\"zero\" is not a regular file (a device, a pipe or a socket)" },
        { "a device of endless noise", juce::File ("/dev/urandom"), "\"urandom\" is not a regular file (a device, a pipe or a socket)" },
        { "a pipe nobody writes", fifo, "\"pipe.wav\" is not a regular file (a device, a pipe or a socket)" },
    };

    const auto out = folder.getChildFile ("out.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The error is written into the options object even when the call answers false. A new
        // object for each call keeps an earlier text from passing for this one.
        auto options = object ({});
        const auto analysis = analyse (c.file, options);
        // Asked only as "no object", because a failed analysis may answer false or a void value,
        // depending on the cause.
        EXPECT_FALSE (analysis.isObject());
        EXPECT_EQ (options["error"].toString(), c.error);

        options = object ({});
        EXPECT_TRUE (process (c.file, out, options) == juce::var (false));
        EXPECT_EQ (options["error"].toString(), c.error);
        // Processing must find the fault in the input before it puts anything at the output path.
        EXPECT_FALSE (out.exists());
    }
}

TEST_F (EngineTest, SamplesThatAreNotNumbersAreNamedNotMeasured)
{
    const auto quiet = sine (48000, 2, 3.0, 1000.0, -20.0);
    // Returns a copy of the quiet sine in which each step-th sample from first on is replaced by
    // value(i). Indices run over interleaved samples, so sample i belongs to frame i / 2.
    auto every = [&quiet] (size_t step, size_t first, std::function<float (size_t)> value)
    {
        auto audio = quiet;

        for (size_t i = first; i < audio.samples.size(); i += step)
            audio.samples[i] = value (i);

        return audio;
    };

    struct Case
    {
        const char* name;
        Audio audio;
        juce::String refusal;
    };

    // The counts follow from 3 * 48000 * 2 = 288000 samples. From 999 in steps of 1000 there are
    // 288, the first in frame 499, at 0.010 s. In the last case the indices are 48001, 96002,
    // 144003, 192004 and 240005: the three odd ones become -inf, the two even ones 5000. Both
    // kinds are then reported, each with its own first time.
    const Case cases[] = {
        { "every sample NaN", every (1, 0, [] (size_t) { return NAN; }),
          "\"broken.wav\" holds samples that are not finite numbers: 288000 NaN or infinite, the first nan at 0.000 s" },
        { "a quiet sine with +inf every 1000th sample", every (1000, 999, [] (size_t) { return INFINITY; }),
          "\"broken.wav\" holds samples that are not finite numbers: 288 NaN or infinite, the first inf at 0.010 s" },
        { "NaN and -inf by turns", every (4801, 0, [] (size_t i) { return (i / 4801) % 2 == 0 ? NAN : -INFINITY; }),
          "\"broken.wav\" holds samples that are not finite numbers: 60 NaN or infinite, the first nan at 0.000 s" },
        { "-inf and samples far out of range by turns",
          every (48001, 48001, [] (size_t i) { return i % 2 == 0 ? 5000.0f : -INFINITY; }),
          "\"broken.wav\" holds samples far out of range: 2 beyond 1000 times full scale, the first 5000 at 1.000 s; "
          "\"broken.wav\" holds samples that are not finite numbers: 3 NaN or infinite, the first -inf at 0.500 s" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Written as 32-bit floating point, since integer samples cannot hold NaN or infinity.
        const auto in = write ("broken.wav", c.audio, 32);

        auto options = object ({});
        // Analysis answers false while processing returns the options object; the text in "error"
        // is the same for both. A caller that checks only for an object would miss the refusal.
        EXPECT_TRUE (analyse (in, options) == juce::var (false));
        EXPECT_EQ (options["error"].toString(), c.refusal);

        const auto out = folder.getChildFile ("repaired.wav");
        options = object ({ { "AdjustLevel_NoLimit", 0.0 }, { "NeedLimiting", false } });
        ASSERT_TRUE (process (in, out, options).isObject());
        EXPECT_EQ (options["error"].toString(), c.refusal);
        EXPECT_FALSE (out.exists());
    }
}

TEST_F (EngineTest, SamplesFarOutOfRangeAreNamedNotMeasured)
{
    // One sample in a thousand near the largest float: squares that no
    // float holds, a true peak beyond any.
    auto spikes = sine (48000, 2, 3.0, 1000.0, -20.0);

    // Indices 1000 to 287000 give 287 spikes. The odd thousands become -2000 and the even ones
    // 3.0e38, which is still finite, so a test for NaN and infinity alone would let both through.
    // The first is in frame 500, at 0.010 s.
    for (size_t i = 1000; i < spikes.samples.size(); i += 1000)
        spikes.samples[i] = (i / 1000) % 2 == 0 ? 3.0e38f : -2000.0f;

    const auto spiky = write ("spiky.wav", spikes, 32);
    const juce::String refusal = "\"spiky.wav\" holds samples far out of range: 287 beyond 1000 times full scale, "
                                 "the first -2000 at 0.010 s";

    auto options = object ({});
    EXPECT_TRUE (analyse (spiky, options) == juce::var (false));
    EXPECT_EQ (options["error"].toString(), refusal);

    const auto out = folder.getChildFile ("spiky-copy.wav");
    options = object ({ { "AdjustLevel_NoLimit", -6.0 } });
    ASSERT_TRUE (process (spiky, out, options).isObject());
    EXPECT_EQ (options["error"].toString(), refusal);
    EXPECT_FALSE (out.exists());

    // Floats above full scale within that bound are measured as they are.
    const auto loud = write ("loud.wav", sine (48000, 2, 3.0, 1000.0, 6.0), 32);
    const auto result = analyse (loud);
    ASSERT_TRUE (result.isObject());
    EXPECT_FALSE (result.hasProperty ("error"));
    EXPECT_NEAR ((double) result["TruePeak"], 6.0, 0.1);
    EXPECT_NEAR ((double) result["LUFS"], measure (sine (48000, 2, 3.0, 1000.0, 6.0)).integrated, 0.01);
    // For a steady tone the loudest moment is as loud as the whole, so the two values must agree.
    // Clipping at full scale in one path only would part them.
    EXPECT_NEAR ((double) result["Max_M_FS"], (double) result["LUFS"], 0.1);
}

TEST_F (EngineTest, ReadsMp3)
{
    if (! toolExists ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed to make the MP3 sample";

    const auto mp3 = folder.getChildFile ("tone.mp3");
    ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:duration=3:sample_rate=44100",
                            "-af", "volume=-20dB", "-ac", "2", mp3.getFullPathName().toStdString() }));

    // What the MP3 holds, decoded by another decoder and measured by the reference meter.
    const auto decoded = folder.getChildFile ("decoded.wav");
    // Decoded to floating point, so that no rounding to integer samples is added to the values the
    // engine is compared with.
    ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-y", "-i", mp3.getFullPathName().toStdString(),
                            "-c:a", "pcm_f32le", decoded.getFullPathName().toStdString() }));
    const auto samples = readAudio (decoded);
    ASSERT_EQ (samples.channels, 2);
    // More than two of the three seconds are enough here. MP3 coding adds padding that decoders
    // may trim differently, so an exact length is not demanded.
    ASSERT_GT (samples.frames(), 44100 * 2);
    const auto expected = reference (samples, true);
    ASSERT_TRUE (std::isfinite (expected.integrated));

    const auto result = analyse (mp3);
    ASSERT_TRUE (result.isObject());
    EXPECT_NEAR ((double) result["LUFS"], expected.integrated, 0.1);
    EXPECT_NEAR ((double) result["Peak"], expected.samplePeakDb, 0.1);
    EXPECT_NEAR ((double) result["TruePeak"], expected.truePeakDb, 0.2);
}

namespace
{
    /** Raises a stop flag from inside the progress call that reaches a given value. */
    struct StopAtProgress : public CoreJSListener
    {
        StopAtProgress (std::atomic<bool>& flagToRaise, float valueToStopAt) : flag (flagToRaise), stopAt (valueToStopAt) {}

        void evaluate (const juce::String& code, juce::var& result) override
        {
            // The value is the text after the last comma, as in 0.4096); and the number ends at
            // the bracket. The last comma is taken because a path may contain commas too.
            const auto value = (float) code.fromLastOccurrenceOf (",", false, false).getDoubleValue();
            values.push_back (value);

            // exchange() returns the old value, so the line count is recorded only by the call
            // that raises the flag. If the flag is never raised it stays at -1, which the test's
            // check for more than 1 catches.
            if (value >= stopAt && ! flag.exchange (true))
                linesWhenRaised = (int) values.size();

            result = juce::var();
        }

        std::atomic<bool>& flag;
        const float stopAt;
        std::vector<float> values;
        int linesWhenRaised = -1;
    };
}

TEST_F (EngineTest, AStopRequestEndsTheBlockLoopAtOnce)
{
    // One minute: about 2,800 blocks, so a loop that runs on is plain to see.
    const auto in = write ("long.wav", sine (48000, 1, 60.0, 1000.0, -20.0), 16);
    const auto out = folder.getChildFile ("levelled.wav");
    ASSERT_TRUE (out.replaceWithText ("the user's good file"));

    for (const char* call : { "levelFileAnalyse", "levelFileProcess" })
    {
        SCOPED_TRACE (call);
        // The flag is declared before the listener and the engine, which both refer to it, so it
        // is destroyed after them.
        std::atomic<bool> stop { false };
        StopAtProgress stopper (stop, 0.1f);
        // An engine made for this round has the stopper as the only listener added here, and no
        // settings from the other call reach it.
        LevelEngine fresh;
        fresh.progressListeners.add (&stopper);
        fresh.stopRequested = [&stop] { return stop.load(); };

        const auto options = juce::String (call) == "levelFileAnalyse" ? object ({}) : object ({ { "AdjustLevel_NoLimit", -6.0 } });
        // The loop variable hides the helper function of the same name, hence the leading colons.
        const auto result = juce::String (call) == "levelFileAnalyse"
                                ? ::call (fresh, call, { in.getFullPathName(), options })
                                : ::call (fresh, call, { in.getFullPathName(), out.getFullPathName(), options });

        // The block after the request is not read: no progress line follows
        // the one that raised the flag, not even the final one. The error
        // names the stop, so that no recipe reads it as a broken file.
        EXPECT_TRUE (result == juce::var (false)) << result.toString();
        EXPECT_EQ (options["error"].toString(), "cancelled");
        ASSERT_GT (stopper.linesWhenRaised, 1);
        EXPECT_EQ ((int) stopper.values.size(), stopper.linesWhenRaised);
        // 60 * 48000 / 1024 is about 2812 blocks, so the flag goes up near block 282, at just over
        // 0.1. A value of 0.2 would mean some 280 further blocks.
        EXPECT_LT (stopper.values.back(), 0.2f);

        // A stopped processing writes nothing: the old target stays, no temporary is left.
        EXPECT_EQ (out.loadFileAsString(), "the user's good file");
        // The two files are the input and the old target. Hidden files count as well, so a
        // temporary one could not go unnoticed.
        EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFiles), 2);
    }
}

TEST_F (EngineTest, ACancelFromAnotherThreadEndsALongAnalysisPromptly)
{
    const auto in = write ("long.wav", sine (48000, 2, 60.0, 1000.0, -20.0), 16);

    /** A recipe whose progress function takes a millisecond, as one that
        updates the window does: the whole analysis then takes seconds. Each
        call stands for one block read. */
    struct SlowProgress : public CoreJSListener
    {
        void evaluate (const juce::String& code, juce::var& result) override
        {
            ++calls;
            last = (float) code.fromLastOccurrenceOf (",", false, false).getDoubleValue();
            juce::Thread::sleep (1);
            result = juce::var();
        }
        // Written on the worker's thread and read by the test's thread while the analysis runs, so
        // both values have to be atomic.
        std::atomic<int> calls { 0 };
        std::atomic<float> last { 0.0f };
    };

    std::atomic<bool> cancel { false }, returned { false };
    LevelEngine engine;
    SlowProgress progress;
    engine.progressListeners.add (&progress);
    engine.stopRequested = [&cancel] { return cancel.load(); };

    juce::var result ("untouched");
    // result is an ordinary variable that the worker writes. The test reads it only after join(),
    // which makes that access well ordered.
    std::thread worker ([&]
    {
        result = call (engine, "levelFileAnalyse", { in.getFullPathName(), object ({}) });
        returned = true;
    });

    // Waits until the analysis is well under way, at 5 percent. The second condition ends the wait
    // if the call returns early, for instance with an error; without it the test would never
    // finish.
    while (progress.last.load() < 0.05f && ! returned.load())
        juce::Thread::sleep (1);

    cancel = true;
    // Read after the flag is set, not before. Otherwise the calls made between the two steps would
    // count as made after the cancel and could break the limit of one.
    const auto callsAtCancel = progress.calls.load();
    worker.join();

    EXPECT_TRUE (result == juce::var (false)) << result.toString();
    EXPECT_LT (progress.last.load(), 0.5f);

    // The block under way when the cancel came is the last one read.
    EXPECT_LE (progress.calls.load() - callsAtCancel, 1);
}

TEST_F (EngineTest, AnalysisOptionsThatMeanNoMeasurementAreRefused)
{
    const auto in = write ("in.wav", sine (48000, 2, 1.0, 1000.0, -20.0));
    const auto expected = analyse (in);
    ASSERT_TRUE (expected.isObject());

    // The last two values are finite, so they are refused by the range and not by the test for
    // finite numbers.
    const double bad[] = { std::nan (""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1.0e30, -1.0e30 };
    // ChannelWeightCh6 is refused although the file has two channels: the options are checked as
    // given, whether or not the file has such a channel.
    const char* keys[] = { "AdjustTargetLevel", "RelativeGate", "CalibrationLU", "CalibrationPPM", "CalibrationPeak",
                           "ChannelWeightCh1", "ChannelWeightCh6" };

    for (const char* key : keys)
    {
        const bool weight = juce::String (key).startsWith ("ChannelWeight");

        for (const double value : bad)
        {
            SCOPED_TRACE (testing::Message() << key << " = " << value);
            // A new object for each value, since the engine adds its error text to the object it
            // is given.
            auto options = object ({ { key, value } });
            EXPECT_TRUE (analyse (in, options) == juce::var (false));
            EXPECT_EQ (options["error"].toString(), juce::String (key) + (weight ? " must be a finite number from 0 to 1000"
                                                                                  : " must be a finite number from -1000 to 1000"));
        }
    }

    // A negative weight would make the mean square negative.
    auto options = object ({ { "ChannelWeightCh2", -1.0 } });
    EXPECT_TRUE (analyse (in, options) == juce::var (false));
    EXPECT_EQ (options["error"].toString(), "ChannelWeightCh2 must be a finite number from 0 to 1000");

    // Nothing refused was kept: the job measures as before.
    const auto after = analyse (in);
    ASSERT_TRUE (after.isObject());
    // Compared without a tolerance: the same file measured with the same settings gives the same
    // number, so a bad value that was kept would show.
    EXPECT_EQ ((double) after["LUFS"], (double) expected["LUFS"]);
    EXPECT_EQ ((double) after["AdjustTargetLevel"], (double) expected["AdjustTargetLevel"]);
    EXPECT_EQ ((double) after["CalibrationLU"], (double) expected["CalibrationLU"]);
}

TEST_F (EngineTest, SixtyFourBitFloatFilesAreRead)
{
    if (! toolExists ("sox"))
        GTEST_SKIP() << "sox makes the files";

    const auto f64 = folder.getChildFile ("f64.wav");
    const auto f32 = folder.getChildFile ("f32.wav");

    for (const auto& [file, bits] : { std::pair { f64, "64" }, std::pair { f32, "32" } })
        ASSERT_TRUE (runTool ({ "sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", bits,
                                file.getFullPathName().toStdString(), "synth", "2", "sine", "1000", "vol", "0.25" }));

    // Kept in a variable because a refusal is written into this object, and the message below
    // prints it.
    auto options = object ({});
    const auto result = analyse (f64, options);
    ASSERT_TRUE (result.isObject()) << options["error"].toString();
    EXPECT_FALSE (result.hasProperty ("warning"));
    // Both files hold the same tone, so a difference in loudness would come from reading 64-bit
    // samples wrongly.
    EXPECT_NEAR ((double) result["LUFS"], (double) analyse (f32)["LUFS"], 1.0e-3);
    EXPECT_NEAR ((double) result["Peak"], 20.0 * std::log10 (0.25), 0.01);

    const auto out = folder.getChildFile ("copy.wav");
    options = object ({ { "AdjustLevel_NoLimit", -6.0 } });
    ASSERT_TRUE (process (f64, out, options).isObject());
    EXPECT_FALSE (options.hasProperty ("error")) << options["error"].toString();
    const auto copy = readAudio (out);
    EXPECT_EQ (copy.frames(), 96000);
    EXPECT_NEAR (measure (copy).samplePeakDb, 20.0 * std::log10 (0.25) - 6.0, 0.01);

    // Cut in half, it is read as far as it goes, as every WAV file is.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (f64.loadFileAsData (bytes));
    // setSize() keeps the first half of the bytes, and with it the header, which still claims the
    // full 96000 frames.
    bytes.setSize (bytes.getSize() / 2);
    const auto cut = folder.getChildFile ("cut.wav");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto half = analyse (cut);
    ASSERT_TRUE (half.isObject());
    EXPECT_TRUE (half["warning"].toString().startsWith ("\"cut.wav\" is cut short")) << half["warning"].toString();
    options = object ({ { "AdjustLevel_NoLimit", 0.0 } });
    ASSERT_TRUE (process (cut, out, options).isObject());
    // A frame takes 16 bytes (2 channels of 8). Cutting the whole file in half, header included,
    // loses half a header's worth of samples, so slightly fewer than 48000 frames remain. 16
    // frames cover a header of up to 512 bytes.
    EXPECT_NEAR ((double) readAudio (out).frames(), 48000.0, 16.0);
}
