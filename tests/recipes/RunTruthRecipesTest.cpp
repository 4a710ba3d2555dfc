// What the rows, the copy question and the footer say after a run is this
// run's truth: a row the run did not reach shows nothing of an earlier run,
// a folder's row counts its files as the question and the footer do and
// names in its tooltip each file that failed and why, and a count of one
// reads in the singular. Default recipes run whole on media made at test time.

#include "RecipeRunTesting.h"
#include "support/CommandRunner.h"

#include <gtest/gtest.h>

using namespace recipe_runs;
using testing_support::TemporaryFolder;

namespace
{
    juce::File tone (const TemporaryFolder& media, const juce::String& name, double lufs)
    {
        const auto file = synthesise (media.getFolder(), name, lufs, { "2", "sine", "997", "sine", "1499" });
        media.getChildFile (name + " raw.wav").deleteFile();
        return file;
    }

    /** Answers every dialog of the run with its okay button (and the choice
        for a combo box "target"), keeping the copy question's text. */
    void answerOkay (CheckRecipeRun& run, juce::String& question, const juce::String& choice = {})
    {
        run.app.onShowDialog = [&question, choice] (const juce::String&, const juce::String&, const juce::String&, const juce::var& form,
                                                    const juce::String&, juce::var* result)
        {
            if (form.hasProperty ("question"))
                question = form["question"]["text"].toString();

            auto* answer = new juce::DynamicObject();
            answer->setProperty ("okay_button", 1);
            answer->setProperty ("target", choice);
            *result = juce::var (answer);
        };
    }

    juce::String tooltipOf (const CheckRecipeRun& run, const juce::File& row, int index)
    {
        const auto found = run.app.fileProperties.find (row.getFullPathName() + ":" + juce::String (index) + ":file_tooltip");
        return found != run.app.fileProperties.end() ? found->second : juce::String();
    }
}

// Cancel at the fourth of eight: the three done say what came of them, the
// fourth that it was cancelled, and the four after it show nothing, not
// the outputs an earlier run wrote.
TEST (RunTruth, RowsTheRunDidNotReachShowNothingOfAnEarlierRun)
{
    TemporaryFolder media;
    juce::Array<juce::File> takes;

    for (int i = 1; i <= 8; ++i)
        takes.add (tone (media, "take" + juce::String (i) + ".wav", -30));

    struct Case { const char* recipe; const char* working; const char* done; juce::String cancelledStatus; };
    const Case cases[] { { "convert-to-mp3.recipe", "Converting", "MP3 320 kbit/s: take", "not converted: cancelled" },
                         { "ebu-r128.recipe",       "Checking",   "too quiet: ",          "not measured: cancelled" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.recipe);
        TemporaryFolder place;
        CheckRecipeRun run (place, takes);

        for (int i = 0; i < takes.size(); ++i)
            run.app.setFileProperty (takes[i].getFullPathName(), i, "file_status", "MP3 320 kbit/s: long10min.mp3, 25.2 MB");

        bool stopped = false;
        run.app.onCall = [&] (const juce::String& call)
        {
            if (! stopped && call == "setMainMessage(" + juce::String (c.working) + " take4.wav)")
            {
                stopped = true;
                run.job->signalJobShouldExit();
            }
        };
        run.runMain (c.recipe);
        run.app.onCall = nullptr;
        ASSERT_TRUE (stopped) << run.log();

        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (run.statusOf (takes[i], i).startsWith (c.done)) << run.statusOf (takes[i], i);

        EXPECT_EQ (run.statusOf (takes[3], 3), c.cancelledStatus);

        for (int i = 4; i < 8; ++i)
            EXPECT_EQ (run.statusOf (takes[i], i), juce::String()) << i;

        EXPECT_TRUE (run.mainMessage().endsWith ("(cancelled)")) << run.mainMessage();
    }
}

// A folder of five: one at the target, two whose level a copy corrects, a
// silent one (outside, and no level to correct) and one that is no audio.
// The row, the question and the footer count the same five files.
TEST (RunTruth, AFolderRowTheQuestionAndTheFooterGiveOneCount)
{
    TemporaryFolder media;
    const auto folder = media.getChildFile ("batch");
    ASSERT_TRUE (folder.createDirectory());
    TemporaryFolder made;
    const auto into = [&folder] (const juce::File& file)
    {
        const auto moved = folder.getChildFile (file.getFileName());
        EXPECT_TRUE (file.moveFileTo (moved));
        return moved;
    };
    const auto right = into (tone (made, "a right.wav", -23));
    const auto quiet = into (tone (made, "b quiet.wav", -30));
    const auto loud = into (tone (made, "c loud.wav", -15));
    const auto silence = folder.getChildFile ("d silence.wav");
    run ({ "sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", silence.getFullPathName(), "trim", "0", "2" });
    const auto broken = folder.getChildFile ("e broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio at all"));
    ASSERT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 5);

    TemporaryFolder place;
    CheckRecipeRun check (place, { folder });
    juce::String question;
    answerOkay (check, question);
    check.runMain ("ebu-r128.recipe");

    EXPECT_EQ (question, "3 of 5 files are outside the target, 1 not measured. The level of 2 of them can be corrected. "
                         "Write corrected copies at -23 LUFS with a true peak of at most -1 dBTP into the output folder?");
    EXPECT_EQ (check.statusOf (folder, 0), "5 media files: 1 within target, 3 outside the target, 1 not measured");
    EXPECT_EQ (check.mainMessage(), "EBU R128: 1 of 5 files within target, 1 not measured; 2 corrected copies written to "
                                    + check.output.getFullPathName());

    // The row's tooltip names each file that failed, with why, and no other.
    const auto tooltip = juce::StringArray::fromLines (tooltipOf (check, folder, 0));
    ASSERT_EQ (tooltip.size(), 5) << tooltip.joinIntoString ("\n");
    EXPECT_EQ (tooltip[0], check.statusOf (folder, 0));
    EXPECT_TRUE (tooltip[1].startsWith ("batch/b quiet.wav: too quiet: integrated ") && tooltip[1].endsWith ("; corrected copy written")) << tooltip[1];
    EXPECT_TRUE (tooltip[2].startsWith ("batch/c loud.wav: too loud: integrated ") && tooltip[2].endsWith ("; corrected copy written")) << tooltip[2];
    EXPECT_EQ (tooltip[3], juce::String ("batch/d silence.wav: silence: integrated silence, TP silence"));
    EXPECT_EQ (tooltip[4], juce::String ("batch/e broken.wav: not measured: \"e broken.wav\" is not audio in a format that can be read"));
}

// A second run that fails nothing takes the first run's reasons off the
// folder's row as well as its status.
TEST (RunTruth, AFolderRowsTooltipIsThisRunsOnly)
{
    TemporaryFolder media, place;
    const auto folder = media.getChildFile ("batch");
    ASSERT_TRUE (folder.createDirectory());
    TemporaryFolder made;
    const auto quiet = tone (made, "quiet.wav", -30);
    ASSERT_TRUE (quiet.moveFileTo (folder.getChildFile ("quiet.wav")));

    CheckRecipeRun first (place, { folder });
    first.runMain ("ebu-r128.recipe");
    ASSERT_TRUE (tooltipOf (first, folder, 0).contains ("quiet.wav: too quiet")) << tooltipOf (first, folder, 0);

    // The same view, now with the file at the target.
    ASSERT_TRUE (tone (made, "fixed.wav", -23).moveFileTo (folder.getChildFile ("quiet.wav")));
    first.runMain ("ebu-r128.recipe");
    EXPECT_EQ (first.statusOf (folder, 0), "1 media file: 1 within target");
    EXPECT_EQ (tooltipOf (first, folder, 0), "");
}

// Where a count is one, its words are singular, in every recipe's summary
// and question.
TEST (RunTruth, ACountOfOneReadsInTheSingular)
{
    TemporaryFolder media;
    const auto quiet = tone (media, "quiet.wav", -30);

    struct Case { const char* recipe; const char* choice; juce::String expected; bool isQuestion; };
    const Case cases[] {
        { "ebu-r128.recipe",        nullptr, "1 of 1 file is outside the target. Write a corrected copy at -23 LUFS with a true peak "
                                             "of at most -1 dBTP into the output folder?", true },
        { "ebu-r128.recipe",        nullptr, "EBU R128: 0 of 1 file within target; 1 corrected copy written to ", false },
        { "audio-gain.recipe",      nullptr, "Audio gain: 1 of 1 file adjusted to -23 LUFS, written to ", false },
        { "convert-to-flac.recipe", nullptr, "FLAC: 1 of 1 file written to ", false },
        { "loudness-report.recipe", "EBU R 128: -23 LUFS, -1 dBTP", "Loudness report: 1 of 1 file measured, report in ", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        TemporaryFolder place;
        CheckRecipeRun run (place, { quiet });
        juce::String question;
        answerOkay (run, question, c.choice);
        run.runMain (c.recipe);

        if (c.isQuestion)
            EXPECT_EQ (question, c.expected);
        else
            EXPECT_EQ (run.mainMessage(), c.expected + run.output.getFullPathName());
    }
}
