// What the level engine finds in a file reaches the user through every
// default recipe that measures or levels: a file whose audio ends before its
// header says is never judged as if it were whole, nor is its copy, and a
// copy keeps the engine's word on how it was written. Media made at test
// time and cut by the test; the engine's own answer on the same file is the
// text the rows must carry.

#include "RecipeRunTesting.h"
#include "support/CommandRunner.h"

#include <gtest/gtest.h>

using namespace recipe_runs;
using testing_support::TemporaryFolder;

namespace
{
    /** A FLAC too loud for R 128 and a WAV at its target, both cut to a
        tenth of their 19 s; and a 32-bit AIFF too loud, which the engine's
        AIFF writer stores with fewer bits. */
    class CutAndDeepFiles : public ::testing::Test
    {
    protected:
        CutAndDeepFiles()
        {
            const auto loud = synthesise (media.getFolder(), "loud.wav", -10, { "19", "sine", "997", "sine", "1499" });
            const auto flac = media.getChildFile ("loud.flac");
            run ({ "sox", loud.getFullPathName(), flac.getFullPathName() });
            cutFlac = cutCopy (flac, media.getChildFile ("cut.flac"), 0.1);

            const auto right = synthesise (media.getFolder(), "right.wav", -23, { "19", "sine", "997", "sine", "1499" });
            cutWav = cutCopy (right, media.getChildFile ("cut.wav"), 0.1);

            deepAiff = media.getChildFile ("deep.aiff");
            run ({ "sox", loud.getFullPathName(), "-b", "32", deepAiff.getFullPathName() });
        }

        /** The engine's warning on a cut fixture, as rows show it; a test
            failure when the engine finds nothing (the fixture would show nothing). */
        juce::String warningOf (const juce::File& file)
        {
            const auto findings = engineFindings (file, scratch.getFolder());
            EXPECT_TRUE (findings.warning.isNotEmpty()) << file.getFileName() << " reads as whole";
            return shownWarning (findings, file);
        }

        TemporaryFolder media, scratch;
        juce::File cutFlac, cutWav, deepAiff;
    };
}

TEST_F (CutAndDeepFiles, AChecksVerdictOnACutFileSaysItIsIncompleteAndSoDoesItsCopy)
{
    const auto flacWarning = warningOf (cutFlac);
    const auto wavWarning = warningOf (cutWav);

    TemporaryFolder place;
    CheckRecipeRun check (place, { cutFlac, cutWav });
    check.runMain ("ebu-r128.recipe");

    // Too loud by what could be read, and incomplete: never an ordinary "too loud".
    const auto loudLine = check.lineFor ("EBU R128", cutFlac);
    EXPECT_TRUE (loudLine.endsWith (": too loud, incomplete; " + flacWarning)) << loudLine;
    const auto loudStatus = check.statusOf (cutFlac, 0);
    EXPECT_TRUE (loudStatus.startsWith ("too loud, incomplete: integrated ")) << loudStatus;
    EXPECT_TRUE (loudStatus.contains (" dBTP; " + flacWarning)) << loudStatus;
    EXPECT_FALSE (loudStatus.contains ("\"cut.flac\"")) << "the row names the file already: " << loudStatus;

    // Its figures within target, yet not "within target".
    const auto rightLine = check.lineFor ("EBU R128", cutWav);
    EXPECT_TRUE (rightLine.endsWith (": incomplete; " + wavWarning)) << rightLine;
    EXPECT_FALSE (check.statusOf (cutWav, 1).contains ("within target")) << check.statusOf (cutWav, 1);
    EXPECT_TRUE (check.statusOf (cutWav, 1).endsWith ("; " + wavWarning)) << check.statusOf (cutWav, 1);

    // The copy of the loud one is at the level, and as cut as its source.
    const auto copy = check.output.getChildFile ("cut (ebu-r128).flac");
    ASSERT_TRUE (copy.existsAsFile()) << check.log();
    EXPECT_NEAR (measure (copy).integrated, -23, 0.2);
    const auto copyLine = check.lineFor ("EBU R128", cutFlac, true);
    EXPECT_TRUE (copyLine.endsWith (": still failing: incomplete; " + flacWarning)) << copyLine;
    EXPECT_FALSE (copyLine.contains ("within target")) << copyLine;
    EXPECT_TRUE (check.statusOf (cutFlac, 0).endsWith ("; copy written, still failing: incomplete")) << check.statusOf (cutFlac, 0);
    EXPECT_EQ (check.mainMessage(), "EBU R128: 0 of 2 files within target; 0 corrected copies written to " + check.output.getFullPathName()
                                    + "; 1 more copy was written there but still fails the check");
}

TEST_F (CutAndDeepFiles, TheReportsVerdictOnACutFileSaysItIsIncomplete)
{
    const juce::File files[] { cutFlac, cutWav };
    const juce::String verdicts[] { "too loud, incomplete; " + warningOf (cutFlac), "incomplete; " + warningOf (cutWav) };

    TemporaryFolder place;
    CheckRecipeRun report (place, { cutFlac, cutWav });
    report.choice = "EBU R 128: -23 LUFS, -1 dBTP";
    report.runMain ("loudness-report.recipe");

    juce::StringArray rows;
    rows.addLines (report.output.getChildFile ("loudness report.csv").loadFileAsString());
    rows.removeEmptyStrings();
    ASSERT_EQ (rows.size(), 3) << report.log();

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (files[i].getFileName());
        const auto fields = juce::StringArray::fromTokens (rows[i + 1], ",", "\"");
        ASSERT_EQ (fields.size(), 7) << rows[i + 1];
        EXPECT_EQ (fields[6].unquoted(), verdicts[i]);
        EXPECT_TRUE (report.statusOf (files[i], i).endsWith (" dBTP; " + verdicts[i].fromFirstOccurrenceOf ("; ", false, false)))
            << report.statusOf (files[i], i);
        EXPECT_TRUE (report.output.getChildFile ("loudness report.html").loadFileAsString().contains (verdicts[i]));
    }
}

TEST_F (CutAndDeepFiles, AudioGainCountsTheCopyOfACutSourceApartAndSaysWhy)
{
    const auto warning = warningOf (cutFlac);
    const auto whole = synthesise (media.getFolder(), "whole.wav", -30, { "3", "sine", "997" });

    TemporaryFolder place;
    CheckRecipeRun gain (place, { cutFlac, whole });
    gain.runMain ("audio-gain.recipe");

    ASSERT_TRUE (gain.output.getChildFile ("cut_gain.flac").existsAsFile()) << gain.log();
    EXPECT_TRUE (gain.statusOf (cutFlac, 0).endsWith ("-> -23.0 LUFS; " + warning)) << gain.statusOf (cutFlac, 0);
    EXPECT_TRUE (gain.lineFor ("Audio gain", cutFlac, true).endsWith (" LUFS after; " + warning)) << gain.log();
    EXPECT_TRUE (gain.statusOf (whole, 1).endsWith ("-> -23.0 LUFS")) << gain.statusOf (whole, 1);
    EXPECT_EQ (gain.mainMessage(), "Audio gain: 1 of 2 files adjusted to -23 LUFS, written to " + gain.output.getFullPathName()
                                   + "; 1 more copy was written there from a source that could not be read to the end");
}

TEST_F (CutAndDeepFiles, ALevelledCopyKeepsTheEnginesNoteOnHowItWasWritten)
{
    const auto note = engineFindings (deepAiff, scratch.getFolder()).note;
    ASSERT_TRUE (note.isNotEmpty()) << "the engine writes 32-bit AIFF as it is: the fixture shows nothing";

    struct Case { const char* recipe; const char* label; const char* copy; const char* statusEnd; };
    const Case cases[] { { "ebu-r128.recipe",   "EBU R128",   "deep (ebu-r128).aiff", "; corrected copy written (" },
                         { "audio-gain.recipe", "Audio gain", "deep_gain.aiff",       "-> -23.0 LUFS (" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.recipe);
        TemporaryFolder place;
        CheckRecipeRun run (place, { deepAiff });
        run.runMain (c.recipe);

        const auto copy = run.output.getChildFile (c.copy);
        ASSERT_TRUE (copy.existsAsFile()) << run.log();
        EXPECT_NEAR (measure (copy).integrated, -23, 0.2);
        EXPECT_TRUE (run.lineFor (c.label, deepAiff, true).startsWith (c.label + juce::String (": ") + deepAiff.getFullPathName() + " -> "
                                                                       + copy.getFullPathName() + " (" + note + "): "))
            << run.log();
        EXPECT_TRUE (run.statusOf (deepAiff, 0).endsWith (c.statusEnd + note + ")")) << run.statusOf (deepAiff, 0);
    }
}
