// What the default recipes take from the item list: a folder stands for the
// media files inside it, and the tools a recipe reads through are declared.

#include "RecipeRunTesting.h"
#include "recipes/RecipeFile.h"
#include "support/CommandRunner.h"

#include <gtest/gtest.h>

using namespace recipe_runs;
using testing_support::TemporaryFolder;

namespace
{
    /** A folder of takes, files of other kinds among them, and a take added by itself. */
    class FolderItems : public ::testing::Test
    {
    protected:
        FolderItems()
        {
            const auto tone = [this] (const juce::String& name, double lufs)
            {
                folder.getChildFile (name).getParentDirectory().createDirectory();
                return synthesise (folder.getFolder(), name, lufs, { "3", "sine", "997" });
            };

            inside = { tone ("Takes/a.wav", -30), tone ("Takes/b.wav", -23) };
            const auto flac = folder.getChildFile ("Takes/sub/c.flac");
            flac.getParentDirectory().createDirectory();
            run ({ "sox", tone ("c source.wav", -16).getFullPathName(), flac.getFullPathName() });
            inside.add (flac);
            folder.getChildFile ("Takes/notes.txt").replaceWithText ("not media");
            folder.getChildFile ("Takes/sub/empty").createDirectory();
            // The raw files the tones were scaled from are no part of the folder.
            for (const auto& raw : takes.findChildFiles (juce::File::findFiles, true, "* raw.wav"))
                raw.deleteFile();

            alone = tone ("alone.wav", -40);
        }

        /** The recipe's log lines that name the files inside the folder, in their order. */
        juce::StringArray linesNamingInsideFiles (const CheckRecipeRun& run, const juce::String& label) const
        {
            juce::StringArray lines;

            for (const auto& line : run.app.getLogLines())
                for (const auto& file : inside)
                    if (line.startsWith (label + ": " + file.getFullPathName() + ": "))
                        lines.add (file.getFileName());

            return lines;
        }

        TemporaryFolder folder, place;
        juce::File takes = folder.getChildFile ("Takes");
        juce::Array<juce::File> inside;
        juce::File alone;
    };
}

TEST_F (FolderItems, TheChecksMeasureEveryMediaFileInsideInNameOrder)
{
    CheckRecipeRun check (place, { takes, alone });
    check.runMain ("ebu-r128.recipe");

    EXPECT_EQ (linesNamingInsideFiles (check, "EBU R128"), juce::StringArray ({ "a.wav", "b.wav", "c.flac" })) << check.log();

    for (const auto& file : inside)
        EXPECT_NEAR (figureAfter (check.lineFor ("EBU R128", file), ": integrated "), measure (file).integrated, 0.15);

    EXPECT_EQ (check.statusOf (takes, 0), "3 media files: 2 outside the target, 1 within target");
    EXPECT_TRUE (check.statusOf (alone, 1).startsWith ("too quiet: ")) << check.statusOf (alone, 1);
    EXPECT_FALSE (check.log().contains ("notes.txt"));
    EXPECT_TRUE (check.mainMessage().startsWith ("EBU R128: 1 of 4 files within target; 3 corrected copies written to "))
        << check.mainMessage();

    for (const auto* copy : { "a (ebu-r128).wav", "c (ebu-r128).flac", "alone (ebu-r128).wav" })
        EXPECT_NEAR (measure (check.output.getChildFile (copy)).integrated, -23, 0.2) << copy;
}

TEST_F (FolderItems, TheReportHasARowForEachFileInsideNamedFromTheFolderOn)
{
    CheckRecipeRun report (place, { takes, alone });
    report.choice = "EBU R 128: -23 LUFS, -1 dBTP";
    report.runMain ("loudness-report.recipe");

    juce::StringArray names;

    for (const auto& row : juce::StringArray::fromLines (report.output.getChildFile ("loudness report.csv").loadFileAsString()))
        if (row.isNotEmpty())
            names.add (juce::StringArray::fromTokens (row, ",", "\"")[0].unquoted());

    EXPECT_EQ (names, juce::StringArray ({ "file", "Takes/a.wav", "Takes/b.wav", "Takes/sub/c.flac", "alone.wav" })) << report.log();
    EXPECT_EQ (report.statusOf (takes, 0), "3 media files: 3 measured");
}

TEST_F (FolderItems, ConversionsAndAudioGainTakeTheFilesInsideThatTheyWork)
{
    // A video among the takes: the audio recipes take its audio, a video
    // recipe takes it alone.
    recipe_runs::run ({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
                        "-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000:duration=2",
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", takes.getChildFile ("d.mp4").getFullPathName() });

    struct Case { const char* recipe; juce::StringArray written; const char* status; };
    const Case cases[] {
        { "convert-to-flac.recipe", { "a.flac", "alone.flac", "b.flac", "c.flac", "d.flac" }, "4 media files: 4 written" },
        { "shrink-video.recipe",    { "d (small).mp4" },                                      "1 media file: 1 written" },
        { "audio-gain.recipe",      { "a_gain.wav", "alone_gain.wav", "b_gain.wav", "c_gain.flac" }, "3 media files: 3 adjusted" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.recipe);
        TemporaryFolder runPlace;
        CheckRecipeRun run (runPlace, { takes, alone });
        run.runMain (c.recipe);

        juce::StringArray written;

        for (const auto& file : run.output.findChildFiles (juce::File::findFiles, false))
            written.add (file.getFileName());

        written.sort (false);
        EXPECT_EQ (written, c.written) << run.log();
        EXPECT_EQ (run.statusOf (takes, 0), c.status) << run.log();
    }
}

TEST_F (FolderItems, AFolderWithoutMediaFilesIsNamedAsSuch)
{
    const auto empty = folder.getChildFile ("Takes/sub/empty");
    CheckRecipeRun check (place, { empty });
    check.runMain ("tidal-streaming-loudness.recipe");

    EXPECT_EQ (check.statusOf (empty, 0), "no media files in this folder");
    EXPECT_TRUE (check.app.getLogLines().contains ("Tidal streaming loudness: " + empty.getFullPathName() + ": no media files in this folder"))
        << check.log();
    EXPECT_EQ (check.mainMessage(), "No media files in the folders added");
}

// A stop that comes as the run looks for a folder's files: the search it
// cuts short says nothing of what the folder holds, so the row says it was
// cancelled (not that the folder has no media files), and so does the footer.
TEST_F (FolderItems, AFolderWhoseSearchAStopCutShortSaysItWasCancelled)
{
    for (const auto* recipe : { "ebu-r128.recipe", "loudness-report.recipe", "convert-to-flac.recipe", "audio-gain.recipe" })
    {
        SCOPED_TRACE (recipe);
        TemporaryFolder runPlace;
        CheckRecipeRun run (runPlace, { takes });
        run.choice = "EBU R 128: -23 LUFS, -1 dBTP";

        // The last thing the run does to the row before it searches the folder.
        const auto lastBeforeSearch = "removeFileProperty(" + takes.getFullPathName() + ", 0, file_tooltip)";
        bool stopped = false;
        run.app.onCall = [&] (const juce::String& call)
        {
            if (! stopped && call == lastBeforeSearch)
            {
                stopped = true;
                run.job->signalJobShouldExit();
            }
        };
        run.runMain (recipe);
        run.app.onCall = nullptr;
        ASSERT_TRUE (stopped) << run.log();

        EXPECT_EQ (run.statusOf (takes, 0), "cancelled") << run.log();
        EXPECT_FALSE (run.log().contains ("no media files")) << run.log();
        EXPECT_EQ (run.mainMessage(), "Cancelled") << run.log();
    }
}

TEST (DefaultRecipeHeaders, ARecipeThatReadsThroughFfmpegDeclaresIt)
{
    // What the user reads about a recipe names the tools it reads through
    // (video is always read through ffmpeg); the cookbook's install badge and
    // the offer before the run come from "dependencies", so the two must agree.
    juce::StringArray reading;

    for (const auto& name : packagedRecipeNames())
    {
        const auto header = readRecipeHeader (packagedRecipe (name));
        ASSERT_TRUE (header.isObject()) << name;

        // An installer registers the tool it names rather than reading through it.
        const auto text = header["instructions"].toString() + header["description"].toString();

        if (header["type"] != "installer" && (text.contains ("ffmpeg") || text.containsIgnoreCase ("video")))
        {
            reading.add (name);
            EXPECT_TRUE (juce::StringArray::fromTokens (header["dependencies"].toString(), ",", {}).contains ("ffmpeg")) << name;
        }
    }

    for (const auto* name : { "ebu-r128.recipe", "ebu-r128-short-term-material.recipe", "youtube-streaming-loudness.recipe",
                              "loudness-report.recipe", "podcast-loudness.recipe", "spotify-streaming-loudness.recipe",
                              "tidal-streaming-loudness.recipe" })
        EXPECT_TRUE (reading.contains (name)) << name;
}
