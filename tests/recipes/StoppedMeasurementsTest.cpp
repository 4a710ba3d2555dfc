// Recipes of the default package stopped while the level engine measures a
// file or writes its copy: the file and the run are reported as cancelled,
// never as a file without readable audio, and no half-written copy is left.

#include "RecipeRunTesting.h"

#include <gtest/gtest.h>

using namespace recipe_runs;
using testing_support::TemporaryFolder;

TEST (StoppedMeasurements, AFileStoppedInTheEngineIsReportedAsCancelled)
{
    TemporaryFolder media;
    // Long enough that the stop lands while the engine still reads it.
    const auto take = synthesise (media.getFolder(), "take.wav", -30, { "20", "pinknoise" });

    struct Case
    {
        const char* name;
        const char* recipe;
        double stopAbove;          // the bar's percentage whose first report stops the run
        juce::String status;       // the file's row, or its end
        juce::String message;      // the end of the run's last message
    };

    const Case cases[] {
        { "a delivery check measuring", "ebu-r128.recipe", 1, "not measured: cancelled", "(cancelled)" },
        { "a delivery check writing its copy", "ebu-r128.recipe", 55, "; no corrected copy: cancelled", "(cancelled)" },
        { "the report measuring", "loudness-report.recipe", 1, "not measured: cancelled", "cancelled, no report written" },
        { "audio gain measuring", "audio-gain.recipe", 1, "not adjusted: cancelled", "(cancelled)" },
        { "audio gain writing its copy", "audio-gain.recipe", 40, "not adjusted: cancelled", "(cancelled)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder place;
        CheckRecipeRun run (place, { take });
        run.choice = "EBU R 128: -23 LUFS, -1 dBTP";
        bool stopped = false;

        run.app.onCall = [&] (const juce::String& call)
        {
            if (! stopped && call.startsWith ("setProgress(") && call.fromFirstOccurrenceOf ("(", false, false).getDoubleValue() > c.stopAbove)
            {
                stopped = true;
                run.job->signalJobShouldExit();
            }
        };
        run.runMain (c.recipe);
        run.app.onCall = nullptr;

        ASSERT_TRUE (stopped) << run.log();
        EXPECT_TRUE (run.statusOf (take, 0).endsWith (c.status)) << run.statusOf (take, 0);
        EXPECT_TRUE (run.mainMessage().endsWith (c.message)) << run.mainMessage();

        for (const auto* unreadable : { "no readable audio", "could not be measured", "was not written" })
            EXPECT_FALSE (run.log().contains (unreadable)) << run.log();

        EXPECT_EQ (run.output.getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}
