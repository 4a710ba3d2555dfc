// The level engine's natives as a recipe reaches them: the run's cancel and
// abort flags end a long measurement between blocks.

#include "ScriptTestSupport.h"

#include "audio/TestSignals.h"

#include "script/JavascriptLiteral.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace script_testing;

namespace
{
    /** A WAV file of one minute of a quiet tone: about 2,800 blocks. */
    juce::File writeLongTone (const juce::File& file)
    {
        EXPECT_TRUE (testsignals::writeWav (file, testsignals::sine (48000, 1, 60.0, 1000.0, -20.0), 16));
        return file;
    }

    juce::String literal (const juce::File& file)
    {
        return toJavascriptStringLiteral (file.getFullPathName());
    }
}

TEST (LevelEngineNatives, ACancelledRunEndsTheAnalysisAtOnce)
{
    testing_support::TemporaryFolder folder;
    const auto in = writeLongTone (folder.getChildFile ("long.wav"));

    ScriptRun run ("var reports = 0;\r\n"
                   "function LevelFileAnalyse_Progress(path, value) { reports++; }\r\n"
                   "function main() { var r = levelFileAnalyse(" + literal (in) + ", {});"
                   " echo((r ? 'a result' : 'no result') + ', reports: ' + reports); }");

    // Cancel pressed while the recipe runs: the stop flag is up before the first block.
    run.job->signalJobShouldExit();
    run.run();

    EXPECT_TRUE (run.logLines().contains ("no result, reports: 1")) << run.logLines().joinIntoString ("\n");
}

TEST (LevelEngineNatives, AnAbortDuringProcessingLeavesNoOutput)
{
    testing_support::TemporaryFolder folder;
    const auto in = writeLongTone (folder.getChildFile ("long.wav"));
    const auto out = folder.getChildFile ("levelled.wav");

    ScriptRun run ("function LevelFileProcess_Progress(path, value) { if (value > 0.01) abort(''); }\r\n"
                   "function main() { levelFileProcess(" + literal (in) + ", " + literal (out) + ", { \"AdjustLevel_NoLimit\": -6 }); }");
    run.run();

    EXPECT_TRUE (run.job->hasAborted());
    EXPECT_FALSE (out.exists());
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1);   // no temporary left
}
