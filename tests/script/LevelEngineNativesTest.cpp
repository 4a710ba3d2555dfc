// The level engine's natives as a recipe reaches them: the run's cancel and
// abort flags end a long measurement between blocks.

#include "ScriptTestSupport.h"

#include "audio/TestSignals.h"

#include "script/JavascriptLiteral.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace script_testing;

namespace
{
    /** A WAV file of one minute of a quiet tone: about 2,800 blocks. */
    juce::File writeLongTone (const juce::File& file)
    {
        // An expectation rather than an assertion, because googletest's fatal assertions work only
        // in functions that return nothing. The test goes on after a failed write and reports this
        // line first.
        EXPECT_TRUE (testsignals::writeWav (file, testsignals::sine (48000, 1, 60.0, 1000.0, -20.0), 16));
        return file;
    }

    juce::String literal (const juce::File& file)
    {
        // The result is pasted straight into script source, so it has to bring its own quotes and
        // escape characters such as the backslashes of a Windows path.
        return toJavascriptStringLiteral (file.getFullPathName());
    }
}

TEST (LevelEngineNatives, ACancelledRunEndsTheAnalysisAtOnce)
{
    testing_support::TemporaryFolder folder;
    const auto in = writeLongTone (folder.getChildFile ("long.wav"));

    // The echoed line carries both results: whether the call gave a value and how often the
    // progress function was called.
    ScriptRun run ("var reports = 0;\r\n"
                   "function LevelFileAnalyse_Progress(path, value) { reports++; }\r\n"
                   "function main() { var r = levelFileAnalyse(" + literal (in) + ", {});"
                   " echo((r ? 'a result' : 'no result') + ', reports: ' + reports); }");

    // Cancel pressed while the recipe runs: the stop flag is up before the first block.
    run.job->signalJobShouldExit();
    run.run();

    // One report still arrives, but none of the many a whole minute of sound would bring, and the
    // call gives no result.
    EXPECT_TRUE (run.logLines().contains ("no result, reports: 1")) << run.logLines().joinIntoString ("\n");
}

TEST (LevelEngineNatives, AnAbortDuringProcessingLeavesNoOutput)
{
    testing_support::TemporaryFolder folder;
    const auto in = writeLongTone (folder.getChildFile ("long.wav"));
    const auto out = folder.getChildFile ("levelled.wav");

    // Aborts only after one percent, when the output is already being worked on, so that there is
    // something to clean up. An abort before the start would leave nothing behind in any case.
    ScriptRun run ("function LevelFileProcess_Progress(path, value) { if (value > 0.01) abort(''); }\r\n"
                   "function main() { levelFileProcess(" + literal (in) + ", " + literal (out) + ", { \"AdjustLevel_NoLimit\": -6 }); }");
    run.run();

    // Shows that the progress function was called and did abort. Without this, the missing output
    // could also mean that processing never began.
    EXPECT_TRUE (run.job->hasAborted());
    EXPECT_FALSE (out.exists());
    // The one file is the input, long.wav. Counting files finds a leftover under whatever name it
    // was written.
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1);   // no temporary left
}

//==============================================================================
// A progress function that calls the engine again runs inside the outer call,
// whose meter holds the outer file's channels: the inner call is refused, and
// the outer one measures (or writes) exactly what it would have alone.
namespace
{
    struct NestedCase
    {
        const char* name;
        const char* outerCall;      // "levelFileAnalyse" or "levelFileProcess"
        int outerChannels;
        const char* innerCall;
        int innerChannels;
    };

    // The channel counts differ in both directions, and one pair is equal: two stereo files would
    // not betray a mix-up by their layout, only by their measured level. 5.1 stands for six
    // channels.
    const NestedCase nestedCases[] = {
        { "mono outer, 5.1 inner",           "levelFileAnalyse", 1, "levelFileAnalyse", 6 },
        { "5.1 outer, mono inner",           "levelFileAnalyse", 6, "levelFileAnalyse", 1 },
        { "stereo outer, stereo inner",      "levelFileAnalyse", 2, "levelFileAnalyse", 2 },
        { "processing mono, 5.1 inner",      "levelFileProcess", 1, "levelFileAnalyse", 6 },
        { "processing 5.1, mono inner",      "levelFileProcess", 6, "levelFileAnalyse", 1 },
        { "processing inside processing",    "levelFileProcess", 2, "levelFileProcess", 6 },
    };

    juce::File writeTone (const juce::File& file, int channels, double seconds, double peakDb)
    {
        EXPECT_TRUE (testsignals::writeWav (file, testsignals::sine (48000, channels, seconds, 997.0, peakDb), 24));
        return file;
    }

    /** The text after the prefix on the first line that starts with it. */
    juce::String afterPrefix (const juce::StringArray& lines, const juce::String& prefix)
    {
        for (auto& line : lines)
            if (line.startsWith (prefix))
                return line.substring (prefix.length());

        // Records the failure with the whole log and returns an empty text. Callers read that as
        // 0, so the test goes on without crashing.
        ADD_FAILURE() << "no line starts with \"" << prefix << "\":\n" << lines.joinIntoString ("\n");
        return {};
    }

    /** The integrated loudness of a file as a job's first, un-nested analysis finds it. */
    double integratedLoudness (const juce::File& file)
    {
        // Each measurement gets a script run of its own, so nothing left over from the run under
        // test can affect the reference value.
        ScriptRun run ("function main() { echo('LUFS ' + levelFileAnalyse(" + literal (file) + ", {}).LUFS); }");
        run.run();
        return afterPrefix (run.logLines(), "LUFS ").getDoubleValue();
    }
}

TEST (LevelEngineNatives, ACallFromAProgressFunctionIsRefusedAndTheOuterCallIsUntouched)
{
    for (const auto& c : nestedCases)
    {
        SCOPED_TRACE (c.name);
        // A new folder for each case, so that a copy written by one case cannot satisfy or upset
        // the file checks of the next.
        testing_support::TemporaryFolder folder;
        // The outer tone is 18 dB louder than the inner one, so blocks of the inner file that got
        // into the outer measurement would shift its loudness clearly.
        const auto outer = writeTone (folder.getChildFile ("outer.wav"), c.outerChannels, 1.0, -12.0);
        const auto inner = writeTone (folder.getChildFile ("inner.wav"), c.innerChannels, 1.0, -30.0);
        const auto copy = folder.getChildFile ("copy.wav");
        const auto innerCopy = folder.getChildFile ("inner copy.wav");

        // Turned into strings so that the comparisons below compare text rather than pointers.
        const juce::String outerName (c.outerCall), innerName (c.innerCall);
        const auto outerProcesses = outerName == "levelFileProcess";

        // options is the variable the progress function creates for each attempt. The refused call
        // leaves its reason in options.error, the only place the script can read it, since the
        // call itself gives no value.
        const auto innerCall = innerName == "levelFileProcess"
            ? innerName + "(" + literal (inner) + ", " + literal (innerCopy) + ", options)"
            : innerName + "(" + literal (inner) + ", options)";

        // The copy is made 6 dB down.
        const auto outerCall = outerProcesses
            ? outerName + "(" + literal (outer) + ", " + literal (copy) + ", { \"AdjustLevel_NoLimit\": -6 })"
            : outerName + "(" + literal (outer) + ", {})";

        const auto progress = outerProcesses ? "LevelFileProcess_Progress" : "LevelFileAnalyse_Progress";

        // The inner call is tried twice, each time with new options, so the first refusal must
        // neither end the outer call nor lift the guard for the second. Waiting for 0.2 puts both
        // attempts in the middle of the outer file, when its meter already holds data. The answers
        // are collected and echoed from main after the outer call has returned.
        ScriptRun run ("var answers = [];\r\n"
                       "function " + juce::String (progress) + "(path, value) {\r\n"
                       "  if (value > 0.2 && answers.length < 2) { var options = {}; var r = " + innerCall + ";\r\n"
                       "    answers.push((r ? 'a value' : 'no value') + ', ' + options.error); }\r\n"
                       "}\r\n"
                       "function main() { var r = " + outerCall + ";\r\n"
                       "  for (var i = 0; i < answers.length; ++i) echo('inner: ' + answers[i]);\r\n"
                       "  echo('outer error: ' + r.error); echo('outer LUFS ' + r.LUFS); }");
        run.run();

        const auto lines = run.logLines();
        // The reason names the running outer function, while the log line below starts with the
        // refused inner one, for example "levelFileAnalyse: refused while levelFileProcess runs
        // (called from its progress function)".
        const auto reason = "refused while " + outerName + " runs (called from its progress function)";

        EXPECT_EQ (std::count (lines.begin(), lines.end(), "inner: no value, " + reason), 2) << lines.joinIntoString ("\n");
        EXPECT_EQ (std::count (lines.begin(), lines.end(), innerName + ": " + reason), 2) << "a log line for each";
        // The refusal belongs to the inner call alone: the outer result must carry no error.
        EXPECT_TRUE (lines.contains ("outer error: undefined")) << lines.joinIntoString ("\n");
        // Matters where processing is tried inside processing, the one case whose inner call names
        // an output file.
        EXPECT_FALSE (innerCopy.exists());

        if (outerProcesses)
        {
            // A failed assertion leaves the whole test, so the cases after this one are not run.
            ASSERT_TRUE (copy.existsAsFile());
            // A gain of -6 dB lowers the integrated loudness by 6. The small tolerance is there
            // because the copy is measured again from the samples written to disk.
            EXPECT_NEAR (integratedLoudness (copy), integratedLoudness (outer) - 6.0, 0.05) << "the copy has the outer call's gain";
        }
        else
        {
            // Compared exactly: both values come from the same measurement of the same file and
            // pass through the same echoed text, so any difference means that the inner call left
            // a trace.
            EXPECT_EQ (afterPrefix (lines, "outer LUFS ").getDoubleValue(), integratedLoudness (outer)) << "as measured alone";
        }
    }
}

TEST (LevelEngineNatives, TheEngineTakesTheNextCallOnceTheRunningOneHasReturned)
{
    testing_support::TemporaryFolder folder;
    const auto mono = writeTone (folder.getChildFile ("mono.wav"), 1, 0.5, -20.0);
    const auto surround = writeTone (folder.getChildFile ("surround.wav"), 6, 0.5, -20.0);

    // The refused file has six channels and the running one has a single channel. The later call
    // for the six-channel file therefore works only if the refusal left no lock behind and the
    // engine sets itself up anew for the other layout.
    ScriptRun run ("var inner;\r\n"
                   "function LevelFileAnalyse_Progress(path, value) { if (inner === undefined && value > 0.1) inner = levelFileAnalyse(" + literal (surround) + ", {}); }\r\n"
                   "function main() { levelFileAnalyse(" + literal (mono) + ", {}); echo('inner ' + (inner ? 'a value' : 'no value'));\r\n"
                   "  var again = levelFileAnalyse(" + literal (surround) + ", {}); echo('again ' + (again ? again.LUFS : again)); }");
    run.run();

    const auto lines = run.logLines();
    EXPECT_TRUE (lines.contains ("inner no value")) << lines.joinIntoString ("\n");
    // If the later call gave nothing, the echoed text would hold no number and read as 0, which is
    // far from the loudness of this tone.
    EXPECT_NEAR (afterPrefix (lines, "again ").getDoubleValue(), integratedLoudness (surround), 1e-6);
}
