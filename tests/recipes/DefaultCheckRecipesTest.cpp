// The delivery-check recipes of the default package, run as the program runs
// a built-in publisher's recipe, on media made at test time with sox, ffmpeg
// and espeak-ng. libebur128 is the referee for every figure and verdict, and
// for the corrected copies the recipes write.

#include "RecipeRunTesting.h"
#include "support/CommandRunner.h"

#include <gtest/gtest.h>

using namespace recipe_runs;
using testing_support::TemporaryFolder;
using testing_support::runCommand;

namespace
{
    /** One delivery target, as the platforms publish it. */
    struct Target
    {
        // The tables below fill this struct by position, so a new field belongs at the end with a
        // default value.
        const char* recipe;
        const char* label;      // the recipe's name in its log lines
        const char* key;        // the suffix of its corrected copies
        const char* unit;
        // The target and the tolerance span a window whose ends still pass: -24 with a tolerance
        // of 2 accepts -26 to -22.
        double target, tolerance, truePeak;
        // In this field and the next, 0 means that there is no such limit, so a real limit of 0
        // cannot be expressed.
        double loudTruePeak = 0;   // the ceiling for masters louder than the target, when there is one
        double maxShortTerm = 0;   // when there is a short-term limit
    };

    // The tests below pick rows by index (0, 1, 2, 3, 4, 5 and 7), so a new target belongs at the
    // end. The short-term row has to spell out the 0 for loudTruePeak to reach maxShortTerm.
    const Target integratedTargets[] {
        { "atsc-a85.recipe",                     "ATSC A/85",        "atsc-a85",        "LKFS", -24, 2,   -2 },
        { "video-streaming-loudness.recipe",     "Video streaming",  "video-streaming", "LKFS", -24, 2,   -2 },
        { "starz-streaming-loudness.recipe",     "Starz streaming",  "starz",           "LKFS", -24, 2,   -2 },
        { "ebu-r128.recipe",                     "EBU R128",         "ebu-r128",        "LUFS", -23, 0.5, -1 },
        { "ebu-r128-short-term-material.recipe", "EBU R128 s1",      "r128-s1",         "LUFS", -23, 0.5, -1, 0, -18 },
        { "spot-mxf-loudness-check.recipe",      "Spot MXF",         "spot-mxf",        "LUFS", -23, 0.5, -1 },
        { "spotify-streaming-loudness.recipe",   "Spotify",          "spotify",         "LUFS", -14, 1,   -1, -2 },
        { "youtube-streaming-loudness.recipe",   "YouTube",          "youtube",         "LUFS", -14, 1,   -1 },
        { "tidal-streaming-loudness.recipe",     "Tidal",            "tidal",           "LUFS", -14, 1,   -1 },
        { "spotify-ad-studio-check.recipe",      "Spotify ad",       "ad-studio",       "LUFS", -14, 1,   -1 },
        { "podcast-loudness.recipe",             "Podcast loudness", "podcast",         "LUFS", -16, 1,   -1 },
    };

    // Kept apart because these recipes judge the dialogue level. expectedVerdict goes by the
    // integrated loudness and would give the wrong answer for them.
    const Target dialogueTargets[] {
        { "netflix-streaming-loudness.recipe",                   "Netflix streaming", "netflix", "LKFS", -27, 2, -2 },
        { "disney-home-entertainment-streaming-loudness.recipe", "Disney streaming",  "disney",  "LKFS", -27, 2, -2 },
        { "hbo-streaming-loudness.recipe",                       "HBO streaming",     "hbo",     "LKFS", -27, 2, -2 },
    };

    // For Spotify a master at -8 LUFS is held to -2 dBTP, one at -14 or below to -1. The
    // comparison is strict, so a copy that sits exactly at the target gets the usual ceiling.
    double ceilingFor (const Target& t, double loudness)
    {
        return t.loudTruePeak != 0 && loudness > t.target ? t.loudTruePeak : t.truePeak;
    }

    /** The verdict the recipe must give for these figures, and how far the
        figures lie from the nearest limit (a test file must not sit on one). */
    juce::String expectedVerdict (const Target& t, const Reference& r, double& margin)
    {
        // The failures are gathered in the order level, true peak, short-term. The tests compare
        // the joined text with the recipe's, so the order and the wording are both part of what is
        // checked.
        juce::StringArray failed;
        const auto ceiling = ceilingFor (t, r.integrated);
        // For a window of -23.5 to -22.5 and a ceiling of -1, a file at -19 LUFS with a -3 dBTP
        // peak lies 4.5, 3.5 and 2 away, so the margin is 2. The recipe's figures may differ a
        // little from the reference; with enough margin both still fall on the same side.
        margin = std::min ({ std::abs (r.integrated - (t.target - t.tolerance)), std::abs (r.integrated - (t.target + t.tolerance)),
                             std::abs (r.truePeak - ceiling) });

        if (r.integrated < t.target - t.tolerance)
            failed.add ("too quiet");
        else if (r.integrated > t.target + t.tolerance)
            failed.add ("too loud");

        // The ceilings in the tables are whole numbers, so the cast loses nothing. One of -1.5
        // would be printed as -1.
        if (r.truePeak > ceiling)
            failed.add ("true peak above " + juce::String ((int) ceiling) + " dBTP");

        if (t.maxShortTerm != 0)
        {
            // The short-term limit narrows the margin only where a target has one; elsewhere the 0
            // would be taken for a limit.
            margin = std::min (margin, std::abs (r.maxShortTerm - t.maxShortTerm));

            if (r.maxShortTerm > t.maxShortTerm)
                failed.add ("short-term loudness above " + juce::String ((int) t.maxShortTerm) + " LUFS");
        }

        return failed.isEmpty() ? "within target" : failed.joinIntoString (", ");
    }


    /** Media made at test time, each file scaled to a wanted loudness. */
    class CheckRecipes : public testing::Test
    {
    protected:
        // The strings in synth are arguments of sox's synth effect: the length in seconds first,
        // then the wave and frequency for one channel after the other. The level needs no mention
        // in them, as the file is scaled to lufs.
        juce::File make (const juce::String& name, double lufs, const juce::StringArray& synth, int rate = 44100, int channels = 2)
        {
            return synthesise (media.getFolder(), name, lufs, synth, rate, channels);
        }

        juce::File tone (const juce::String& name, double lufs)   { return make (name, lufs, { "3", "sine", "997", "sine", "1499" }); }
        // Pink noise has much higher peaks than a sine of the same loudness, so raising its level
        // also puts the true peak limit to the test.
        juce::File noise (const juce::String& name, double lufs)  { return make (name, lufs, { "3", "pinknoise" }); }

        // A test with one run uses place. Tests that loop over recipes make a folder for each run,
        // because copies left by one run would change the file names of the next.
        TemporaryFolder media, place;
    };
}

TEST_F (CheckRecipes, EachIntegratedCheckGivesTheReferenceFiguresAndVerdictAndCorrectsTheLevel)
{
    for (const auto& t : integratedTargets)
    {
        SCOPED_TRACE (t.recipe);
        TemporaryFolder runPlace;
        // One file at the target, one 5 below and one 6 above. Both distances exceed the widest
        // tolerance of 2, so exactly two files per recipe fall outside the window.
        const juce::Array<juce::File> items { tone (juce::String (t.key) + " at target.wav", t.target),
                                              tone (juce::String (t.key) + " quiet.wav", t.target - 5),
                                              noise (juce::String (t.key) + " loud.wav", t.target + 6) };
        CheckRecipeRun check (runPlace, items);
        check.runMain (t.recipe);

        int outside = 0;

        for (int i = 0; i < items.size(); ++i)
        {
            // The expectation comes from measuring the finished file, not from the level that was
            // asked for, so small errors in making the file do not count against the recipe.
            const auto reference = measure (items[i]);
            double margin = 0;
            const auto verdict = expectedVerdict (t, reference, margin);
            // At a tolerance of 0.5 the file at the target has just 0.5 to either side, so a file
            // made more than about 0.2 off stops the test here instead of giving a chance verdict.
            ASSERT_GT (margin, 0.3) << items[i].getFileName() << " sits on a limit";

            const auto line = check.lineFor (t.label, items[i]);
            // Each figure is found by the words in front of it, so renaming or reordering a part
            // of the log line breaks these checks too.
            EXPECT_NEAR (figureAfter (line, ": integrated "), reference.integrated, 0.15) << line;
            EXPECT_NEAR (figureAfter (line, ", true peak "), reference.truePeak, 0.3) << line;
            EXPECT_NEAR (figureAfter (line, ", max short-term "), reference.maxShortTerm, 0.3) << line;
            EXPECT_NEAR (figureAfter (line, ", max momentary "), reference.maxMomentary, 0.3) << line;
            EXPECT_TRUE (line.contains (" " + juce::String (t.unit) + ", loudness range ")) << line;
            // The ": " in front makes the whole list of failures count. Without it, a line ending
            // in "too loud, true peak above -1 dBTP" would pass where only the true peak was
            // expected to fail.
            EXPECT_TRUE (line.endsWith (": " + verdict)) << line << "\nexpected " << verdict;
            // The row's status puts the verdict first and the figures after it, the other way
            // round from the log line.
            EXPECT_TRUE (check.statusOf (items[i], i).startsWith (verdict + ": integrated ")) << check.statusOf (items[i], i);

            if (verdict == "within target")
                continue;

            // The corrected copy: at the target, its true peak under the ceiling.
            ++outside;
            const auto copy = check.output.getChildFile (items[i].getFileNameWithoutExtension() + " (" + t.key + ").wav");
            ASSERT_TRUE (copy.existsAsFile()) << check.log();
            const auto corrected = measure (copy);
            EXPECT_NEAR (corrected.integrated, t.target, t.tolerance) << copy.getFileName();
            // The copy is meant to sit at the target, so the ceiling is looked up for that level
            // and not for the source's: -1 and not -2 for a loud Spotify master. The 0.1 allows
            // for small differences between meters.
            EXPECT_LE (corrected.truePeak, ceilingFor (t, t.target) + 0.1) << copy.getFileName();

            // The last argument asks for the copy's line instead of the source's; it names both
            // files with an arrow between them.
            const auto copyLine = check.lineFor (t.label, items[i], true);
            EXPECT_TRUE (copyLine.startsWith (t.label + juce::String (": ") + items[i].getFullPathName() + " -> " + copy.getFullPathName() + ": "))
                << copyLine;
            EXPECT_NEAR (figureAfter (copyLine, ", true peak "), corrected.truePeak, 0.3) << copyLine;
        }

        EXPECT_EQ (outside, 2);
        // The copies are offered in one question for the whole run, not once for each file that
        // failed.
        EXPECT_EQ (check.copyOffers, 1);
        EXPECT_TRUE (check.app.getCallsOf ("setMainMessage").contains (
            juce::String (t.label) + ": 1 of 3 files within target; 2 corrected copies written to " + check.output.getFullPathName()))
            << check.app.getCallsOf ("setMainMessage").joinIntoString ("\n");

        // The bar runs once, from 0 up to 100; the job itself clears it
        // before and after the run.
        auto progress = check.app.getCallsOf ("setProgress");
        ASSERT_GT (progress.size(), 2);
        EXPECT_EQ (progress[0], "0");
        EXPECT_EQ (progress[progress.size() - 1], "0");
        // The two zeros set by the job itself are taken off first. What is left belongs to the
        // recipe: it may pause but not fall back, and it must end at exactly 100.
        progress.removeRange (progress.size() - 1, 1);
        progress.remove (0);
        ASSERT_FALSE (progress.isEmpty());
        for (int i = 1; i < progress.size(); ++i)
            EXPECT_GE (progress[i].getDoubleValue(), progress[i - 1].getDoubleValue()) << i;
        EXPECT_EQ (progress[progress.size() - 1].getDoubleValue(), 100.0);
    }
}

TEST_F (CheckRecipes, DialogueGatedChecksMeasureTheSpeechAndCorrectByIt)
{
    // Ten seconds of speech over a music bed, then twenty of the bed alone:
    // the dialogue gate keeps the speech, so its figure lies well above the
    // integrated loudness of the whole programme.
    const auto speech = media.getChildFile ("speech.wav");
    // espeak-ng picks the rate of the file it writes, so the speech is converted below to the
    // 48000 Hz of the bed: sox mixes only files of the same sample rate.
    run ({ "espeak-ng", "-w", speech.getFullPathName(), "-s", "150",
           "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore. "
           "Peter Piper picked a peck of pickled peppers. How much wood would a woodchuck chuck." });
    const auto bed = media.getChildFile ("bed.wav");
    run ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", bed.getFullPathName(), "synth", "30", "sine", "220", "sine", "330", "gain", "-24" });
    const auto mixRaw = media.getChildFile ("mix raw.wav");
    const auto speechPair = media.getChildFile ("speech pair.wav");
    // Cuts the speech to at most ten seconds, while the bed lasts thirty; the rest of the mix is
    // the bed alone.
    run ({ "sox", speech.getFullPathName(), "-r", "48000", "-c", "2", "-b", "16", speechPair.getFullPathName(), "trim", "0", "10" });
    run ({ "sox", "-m", speechPair.getFullPathName(), bed.getFullPathName(), mixRaw.getFullPathName() });
    const auto programme = media.getChildFile ("dialogue programme.wav");
    // A gain in dB moves the integrated loudness by the same amount, so the difference between the
    // wanted and the measured level is the gain: a mix at -18 gets -7 and lands at -25.
    run ({ "sox", mixRaw.getFullPathName(), programme.getFullPathName(), "gain", juce::String (-25 - measure (mixRaw).integrated) });
    const auto reference = measure (programme);
    ASSERT_NEAR (reference.integrated, -25, 0.2);

    // Music alone has no dialogue level: the whole programme's is used, and said.
    const auto music = make ("music.wav", -30, { "40", "sine", "220", "sine", "330" }, 48000);
    const auto musicReference = measure (music);

    for (const auto& t : dialogueTargets)
    {
        SCOPED_TRACE (t.recipe);
        TemporaryFolder runPlace;
        CheckRecipeRun check (runPlace, { programme, music });
        check.runMain (t.recipe);

        const auto musicLine = check.lineFor (t.label, music);
        // The fallback has to be said in the line: the figure is still called "dialogue", and
        // nothing else would tell that it was measured differently.
        EXPECT_TRUE (musicLine.contains (" (no dialogue found: measured over the whole programme)")) << check.log();
        EXPECT_NEAR (figureAfter (musicLine, ": dialogue "), musicReference.integrated, 0.15) << musicLine;
        // The lower end of the window is -27 - 2 = -29, and the music was made at -30.
        EXPECT_TRUE (musicLine.endsWith (": too quiet")) << musicLine;

        const auto line = check.lineFor (t.label, programme);
        ASSERT_TRUE (line.isNotEmpty()) << check.log();
        EXPECT_FALSE (line.contains ("no dialogue found")) << line;
        const auto dialogue = figureAfter (line, ": dialogue ");
        // The figure is read from the line, printed again with one decimal and looked up in the
        // same line. This pins down the number of decimals and the unit, which figureAfter alone
        // would not notice.
        EXPECT_TRUE (line.contains (": dialogue " + juce::String (dialogue, 1) + " LKFS")) << line;
        EXPECT_NEAR (figureAfter (line, ", integrated "), reference.integrated, 0.15) << line;
        // The programme lies at -25, so this puts the dialogue above -23.5 and past the window's
        // upper end of -27 + 2 = -25. That is why the verdict below must be "too loud", although
        // the integrated figure sits right at the edge.
        EXPECT_GT (dialogue, reference.integrated + 1.5) << "the gate keeps the speech, not the bed alone";
        EXPECT_TRUE (line.endsWith (": too loud")) << line;

        // The copy is moved by target - dialogue, which the reference sees
        // as the same shift of the whole programme.
        const auto copy = check.output.getChildFile ("dialogue programme (" + juce::String (t.key) + ").wav");
        ASSERT_TRUE (copy.existsAsFile()) << check.log();
        // With dialogue at -20 the shift is -7, and the whole programme goes from -25 to -32. Had
        // the recipe corrected by the integrated loudness, the copy would end at -27 instead.
        EXPECT_NEAR (measure (copy).integrated, reference.integrated + (t.target - dialogue), 0.2);
    }
}

TEST_F (CheckRecipes, VideoAndMxfAudioIsExtractedAndMeasured)
{
    // A lavfi test picture with a tone; the MXF carries its audio as two mono tracks.
    const auto mp4 = media.getChildFile ("clip.mp4");
    // -nostdin keeps ffmpeg from reading the terminal the tests run in, and -v error limits its
    // output to real errors.
    run ({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3",
           "-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000:duration=3", "-af", "volume=-12dB",
           "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", mp4.getFullPathName() });
    const auto mxf = media.getChildFile ("spot.mxf");
    // Each -map picks one stream, so the two tones become two audio streams of one channel each.
    // They have to be joined into a pair before the level can be measured.
    run ({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3",
           "-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000:duration=3",
           "-f", "lavfi", "-i", "sine=frequency=1499:sample_rate=48000:duration=3",
           "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg2video", "-c:a", "pcm_s24le", mxf.getFullPathName() });

    // The reference points into the table at the top, which lives as long as the program, so a
    // Case may hold it without a copy.
    struct Case { const Target& target; juce::File file; bool twoMono; };
    const Case cases[] { { integratedTargets[0], mp4, false }, { integratedTargets[1], mp4, false },
                         { integratedTargets[2], mp4, false }, { integratedTargets[5], mxf, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.recipe);
        TemporaryFolder runPlace;
        // The reference meter gets the audio decoded by the test itself, with the two mono tracks
        // joined where c.twoMono says so. It therefore does not depend on what the recipe
        // extracted.
        const auto reference = measure (decodedAudio (c.file, media.getFolder(), c.twoMono));
        ASSERT_TRUE (reference.read);
        CheckRecipeRun check (runPlace, { c.file });
        check.runMain (c.target.recipe);

        const auto line = check.lineFor (c.target.label, c.file);
        double margin = 0;
        EXPECT_NEAR (figureAfter (line, ": integrated "), reference.integrated, 0.15) << line;
        EXPECT_NEAR (figureAfter (line, ", true peak "), reference.truePeak, 0.3) << line;
        EXPECT_TRUE (line.endsWith (": " + expectedVerdict (c.target, reference, margin))) << line;

        // The corrected copy is the video's audio as WAV, and says so.
        const auto copy = check.output.getChildFile (c.file.getFileNameWithoutExtension() + " (" + c.target.key + ").wav");
        ASSERT_TRUE (copy.existsAsFile()) << check.log();
        // Nothing is limited to files that failed here: a copy must exist for each case, so each
        // source has to lie outside its target's window.
        EXPECT_NEAR (measure (copy).integrated, c.target.target, c.target.tolerance);
        EXPECT_TRUE (check.lineFor (c.target.label, c.file, true).contains ("(the audio of the video, as WAV)"));
    }

    // ffmpeg installed but not allowed, its offer declined: the video is not
    // measured because ffmpeg was not allowed, and nothing says it is missing.
    struct Declined { const char* recipe; const char* title; };
    // Two recipes that differ in kind, a check and the report: both must give the same reason for
    // not measuring, each under its own title in the log.
    const Declined declined[] { { "atsc-a85.recipe", "ATSC A/85 loudness" }, { "loudness-report.recipe", "Loudness report" } };

    for (const auto& d : declined)
    {
        SCOPED_TRACE (d.recipe);
        TemporaryFolder runPlace;
        // The false starts the run without an allowed ffmpeg, unlike the runs above.
        CheckRecipeRun check (runPlace, { mp4 }, false);
        // Prepares an answer to the report's question about the target, which the delivery check
        // does not ask.
        check.choice = "EBU R 128: -23 LUFS, -1 dBTP";
        check.runMain (d.recipe);
        EXPECT_EQ (check.statusOf (mp4, 0), "not measured: ffmpeg is not allowed");
        EXPECT_TRUE (check.app.getLogLines().contains (juce::String (d.title) + ": ffmpeg is not allowed: /usr/bin/ffmpeg is installed, "
                                                       "but this run was not allowed to use it; the recipe \"Install ffmpeg\" allows it"))
            << check.log();
        EXPECT_FALSE (check.log().contains ("not installed")) << check.log();
        // Declining must leave no trace in the store, or a later run would take ffmpeg as allowed.
        EXPECT_FALSE (check.app.getStore ("allowed_apps").contains ("ffmpeg"));
    }
}

TEST_F (CheckRecipes, ARunRemovesTheAudioItExtractedAndDoesNotKeep)
{
    // Eight channels come out of the video whole, but the engine measures six at most.
    const auto wide = media.getChildFile ("wide.mkv");
    // The audio is stored as plain PCM with eight channels, so extraction succeeds and the refusal
    // comes only at the measurement. The extracted file then exists and has to be removed.
    run ({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
           "-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000:duration=2", "-ac", "8",
           "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", wide.getFullPathName() });
    // Two mono tracks, joined by an ffmpeg whose files cannot grow past 100 KB:
    // the join breaks off half written.
    const auto mxf = media.getChildFile ("spot.mxf");
    run ({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3",
           "-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000:duration=3",
           "-f", "lavfi", "-i", "sine=frequency=1499:sample_rate=48000:duration=3",
           "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg2video", "-c:a", "pcm_s24le", mxf.getFullPathName() });
    const auto limited = media.getChildFile ("ffmpeg-limited");
    // sh counts ulimit -f in blocks of 512 bytes, so 200 blocks are 102400 bytes. Three seconds of
    // 48000 Hz stereo take 576000 bytes even at 16 bits, so the join must hit the limit. The "\n"
    // matters too: a carriage return after "/bin/sh" would spoil the script's first line.
    ASSERT_TRUE (limited.replaceWithText ("#!/bin/sh\nulimit -f 200\nexec /usr/bin/ffmpeg \"$@\"\n", false, false, "\n"));
    ASSERT_TRUE (limited.setExecutePermission (true));

    struct Case { const char* name; juce::File item; juce::String tool; juce::String status; };
    // The message names "wide audio.wav", the extracted file, and not the video the user added.
    const Case cases[] { { "unmeasurable audio", wide, "/usr/bin/ffmpeg",
                           "not measured: \"wide audio.wav\" has 8 channels; at most 6 can be measured" },
                         { "a join that breaks off", mxf, limited.getFullPathName(), "not measured: no audio could be extracted" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder runPlace;
        CheckRecipeRun check (runPlace, { c.item }, false);
        // Allows the tool by its path, so the second case starts the wrapper script in place of
        // the real ffmpeg.
        check.app.setStoreEntry ("allowed_apps", "ffmpeg", c.tool);
        check.runMain ("ebu-r128.recipe");

        EXPECT_EQ (check.statusOf (c.item, 0), c.status) << check.log();
        // A wrapper that could not be launched at all might end in the same status. This makes
        // sure that the tool did run.
        EXPECT_FALSE (check.log().contains ("could not start")) << check.log();
        // Searched through all subfolders, since a leftover could lie in a folder of its own.
        EXPECT_TRUE (check.temp.findChildFiles (juce::File::findFiles, true).isEmpty())
            << check.temp.findChildFiles (juce::File::findFiles, true).getFirst().getFileName();
    }
}

TEST_F (CheckRecipes, ShortTermMaterialFailsOnALoudPassageAlone)
{
    // Three loud seconds, then a quieter tone that the relative gate keeps:
    // the whole sits at -23 LUFS, the loud passage's short-term loudness
    // well above -18 LUFS.
    const auto loud = media.getChildFile ("loud.wav");
    const auto quiet = media.getChildFile ("quiet.wav");
    const auto joined = media.getChildFile ("joined.wav");
    // Three seconds are the length of the short-term window, so one window can be filled by the
    // loud passage alone.
    run ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", loud.getFullPathName(), "synth", "3", "sine", "997" });
    // In power the tone is 0.112 of the loud passage, so the whole averages (3 + 40 x 0.112) / 43
    // = 0.174, or 7.6 dB below it. The gate opens 10 below that average, and the tone is only 1.9
    // below, so it counts. With the whole at -23, the loud passage reaches about -15.4.
    run ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", quiet.getFullPathName(), "synth", "40", "sine", "997", "gain", "-9.5" });
    run ({ "sox", loud.getFullPathName(), quiet.getFullPathName(), joined.getFullPathName() });
    const auto file = media.getChildFile ("promo.wav");
    run ({ "sox", joined.getFullPathName(), file.getFullPathName(), "gain", juce::String (-23 - measure (joined).integrated) });
    const auto reference = measure (file);
    // Half a decibel beyond the limit of -18, so the verdict does not hang on a small difference
    // between the meters.
    ASSERT_GT (reference.maxShortTerm, -17.5);

    CheckRecipeRun check (place, { file });
    check.runMain ("ebu-r128-short-term-material.recipe");
    const auto line = check.lineFor ("EBU R128 s1", file);
    EXPECT_NEAR (figureAfter (line, ", max short-term "), reference.maxShortTerm, 0.3) << line;

    double margin = 0;
    // Row 4 is the target with the short-term limit; the plain EBU R128 row would not report this
    // failure.
    const auto verdict = expectedVerdict (integratedTargets[4], reference, margin);
    ASSERT_GT (margin, 0.3);
    EXPECT_TRUE (verdict.contains ("short-term loudness above -18 LUFS")) << verdict;
    EXPECT_TRUE (line.endsWith (": " + verdict)) << line;
}

TEST_F (CheckRecipes, AnAdThatIsTooLongAtTheWrongRateIsRefusedWithoutACopyOffer)
{
    // The level is right; only what a copy cannot mend is wrong.
    const auto ad = make ("ad.wav", -14, { "35", "sine", "997" }, 48000, 1);
    CheckRecipeRun check (place, { ad });
    check.runMain ("spotify-ad-studio-check.recipe");

    const auto line = check.lineFor ("Spotify ad", ad);
    // Even at one byte a sample, 35 seconds at 48000 Hz are 1680000 bytes, so the file is above
    // the limit of 1000000 whatever its sample depth.
    EXPECT_TRUE (line.contains (", length 35.00 s, sample rate 48000 Hz, size " + juce::String (ad.getSize()) + " bytes")) << line;
    // The list starts right after the colon, which shows that no fault in the level was reported
    // before it.
    EXPECT_TRUE (line.endsWith (": longer than 30 s, sample rate 48000 Hz instead of 44100 Hz, file larger than 1000000 bytes"))
        << line;
    // A copy only changes the level, so with the level in order there is nothing to offer and the
    // output folder is not even made.
    EXPECT_EQ (check.copyOffers, 0);
    EXPECT_FALSE (check.output.exists());
}

TEST_F (CheckRecipes, ACopyThatNeedsTheLimiterKeepsItsTruePeakUnderTheCeiling)
{
    // A deep 20 Hz wave under a quiet tone: the K-weighting hardly hears the
    // wave, the peaks are all it: at the target, the true peak is too high.
    const auto wave = media.getChildFile ("wave.wav");
    const auto tone = media.getChildFile ("tone.wav");
    const auto raw = media.getChildFile ("rumble raw.wav");
    // -R makes sox repeat the same random numbers for its dither, so each run of the test gets the
    // same file.
    run ({ "sox", "-R", "-n", "-r", "44100", "-c", "1", "-b", "16", wave.getFullPathName(), "synth", "3", "sine", "20", "gain", "-1" });
    run ({ "sox", "-R", "-n", "-r", "44100", "-c", "1", "-b", "16", tone.getFullPathName(), "synth", "3", "sine", "997", "gain", "-26" });
    run ({ "sox", "-R", "-m", wave.getFullPathName(), tone.getFullPathName(), "-c", "2", raw.getFullPathName() });
    const auto file = media.getChildFile ("rumble.wav");
    // -14.3 lies inside the window of -15 to -13, so the level passes and the true peak alone must
    // be reported.
    run ({ "sox", "-R", raw.getFullPathName(), file.getFullPathName(), "gain", juce::String (-14.3 - measure (raw).integrated) });
    const auto reference = measure (file);
    // The ceiling is -1, so a peak above -0.5 fails it clearly.
    ASSERT_GT (reference.truePeak, -0.5);

    CheckRecipeRun check (place, { file });
    check.runMain ("youtube-streaming-loudness.recipe");
    EXPECT_TRUE (check.lineFor ("YouTube", file).endsWith (": true peak above -1 dBTP")) << check.log();

    const auto copy = check.output.getChildFile ("rumble (youtube).wav");
    ASSERT_TRUE (copy.existsAsFile()) << check.log();
    const auto corrected = measure (copy);
    // The ceiling of -1 with 0.1 allowed for the meter. Moving the level to the target, 0.3 up,
    // would only raise the peak, so a limiter has to bring it down.
    EXPECT_LE (corrected.truePeak, -0.9);

    // What the limiter costs in loudness is reported as the copy measures.
    const auto copyLine = check.lineFor ("YouTube", file, true);
    double margin = 0;
    EXPECT_NEAR (figureAfter (copyLine, ": integrated "), corrected.integrated, 0.15) << copyLine;
    EXPECT_NEAR (figureAfter (copyLine, ", true peak "), corrected.truePeak, 0.3) << copyLine;
    // How much loudness the limiter costs is not fixed here, so the copy may meet the target or
    // miss it. Whichever it is, the recipe's line has to agree with the reference measurement of
    // the copy.
    const auto verdict = expectedVerdict (integratedTargets[7], corrected, margin);
    EXPECT_TRUE (verdict == "within target" ? copyLine.endsWith (": within target") : copyLine.contains (": still failing: " + verdict))
        << copyLine << "\nexpected " << verdict;
}

TEST_F (CheckRecipes, ACopyIsCountedAsCorrectedOnlyWhenItMeetsTheTarget)
{
    // Short loud clicks over a bed: the gain to the target drives the clicks
    // into the limiter, which takes their loudness away. Under a 20 Hz wave
    // that fills the ceiling all the time the limiter lowers the tone by each
    // extra dB: that copy cannot reach the target.
    const auto clicky = [this] (const juce::String& name, const char* bedGain, const char* clickSeconds)
    {
        const auto bed = media.getChildFile (name + " bed.wav");
        const auto clicks = media.getChildFile (name + " clicks.wav");
        run ({ "sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "24", bed.getFullPathName(), "synth", "10", "pinknoise", "gain", bedGain });
        // "repeat 39" plays the padded click 40 times in all: a click of 0.002 s and a pause of
        // 0.249 s make 0.251 s, or 10.04 s together, about the length of the bed.
        run ({ "sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "24", clicks.getFullPathName(), "synth", clickSeconds, "sine", "1000",
               "gain", "-0.3", "pad", "0", "0.249", "repeat", "39" });
        const auto file = media.getChildFile (name + ".wav");
        // Without the volumes sox would scale each of the two inputs by a half before mixing. "-v
        // 1" keeps the clicks and the bed at the levels they were made with.
        run ({ "sox", "-R", "-m", "-v", "1", bed.getFullPathName(), "-v", "1", clicks.getFullPathName(), file.getFullPathName() });
        return file;
    };

    const auto wave = media.getChildFile ("wave.wav");
    const auto tone = media.getChildFile ("tone.wav");
    run ({ "sox", "-R", "-n", "-r", "48000", "-c", "1", "-b", "24", wave.getFullPathName(), "synth", "5", "sine", "20", "gain", "-0.2" });
    run ({ "sox", "-R", "-n", "-r", "48000", "-c", "1", "-b", "24", tone.getFullPathName(), "synth", "5", "sine", "997", "gain", "-32" });
    const auto pinned = media.getChildFile ("pinned.wav");
    // Both inputs are mono; "-c 2" puts the same mix into both channels.
    run ({ "sox", "-R", "-m", "-v", "1", wave.getFullPathName(), "-v", "1", tone.getFullPathName(), "-c", "2", pinned.getFullPathName() });

    struct Case { const char* name; const Target& target; juce::File file; bool reachable; };
    const Case cases[] { { "clicks for a -14 LUFS service", integratedTargets[7], clicky ("master", "-12", "0.002"), true },
                         { "quiet clicks for R 128",        integratedTargets[3], clicky ("quiet", "-20", "0.0005"), true },
                         { "a wave that fills the ceiling", integratedTargets[7], pinned, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = measure (c.file);
        const auto ceiling = ceilingFor (c.target, c.target.target);
        // This is how far a plain gain would push the peak over the ceiling. A source at -20 LUFS
        // with a -1 dBTP peak, raised by 6 to -14, would peak at +5, which is 6 above a ceiling of
        // -1. Without such an excess the case would say nothing about the limiter.
        ASSERT_GT (source.truePeak + (c.target.target - source.integrated) - ceiling, c.reachable ? 3.0 : 1.0) << "the limiter must work";

        TemporaryFolder runPlace;
        CheckRecipeRun check (runPlace, { c.file });
        check.runMain (c.target.recipe);

        const auto copy = check.output.getChildFile (c.file.getFileNameWithoutExtension() + " (" + c.target.key + ").wav");
        ASSERT_TRUE (copy.existsAsFile()) << check.log();
        const auto corrected = measure (copy);
        EXPECT_LE (corrected.truePeak, ceiling + 0.1);
        const auto copyLine = check.lineFor (c.target.label, c.file, true);
        EXPECT_NEAR (figureAfter (copyLine, ": integrated "), corrected.integrated, 0.15) << copyLine;
        const auto status = check.statusOf (c.file, 0);
        // The source fails the check in all three cases, so the summaries share this beginning.
        // The count of one takes the singular "file".
        const auto summary = juce::String (c.target.label) + ": 0 of 1 file within target; ";

        if (c.reachable)
        {
            // Closer than the target's own tolerance: the recipe has to make up for the loudness
            // the limiter takes, not just apply the gain worked out from the source.
            EXPECT_NEAR (corrected.integrated, c.target.target, 0.2) << check.log();
            EXPECT_TRUE (copyLine.endsWith (": within target")) << copyLine;
            EXPECT_TRUE (status.endsWith ("; corrected copy written")) << status;
            EXPECT_EQ (check.mainMessage(), summary + "1 corrected copy written to " + check.output.getFullPathName());
        }
        else
        {
            // Said plainly, with the shortfall the reference meter sees.
            const auto shortfall = c.target.target - corrected.integrated;
            // Confirms with the reference meter that this copy really misses the window; otherwise
            // the texts expected below would be wrong.
            ASSERT_GT (shortfall, c.target.tolerance) << check.log();
            EXPECT_TRUE (copyLine.contains (": still failing: too quiet by ")) << copyLine;
            EXPECT_NEAR (figureAfter (copyLine, "too quiet by "), shortfall, 0.2) << copyLine;
            EXPECT_TRUE (status.contains ("; copy written, still failing: too quiet by ")) << status;
            // "corrected" is kept for copies that pass, so it may not appear in the row of one
            // that still fails.
            EXPECT_FALSE (status.contains ("corrected")) << status;
            // The failing copy is not added to the corrected ones but counted in a part of its
            // own, so the first number can be zero although a file was written.
            EXPECT_EQ (check.mainMessage(), summary + "0 corrected copies written to " + check.output.getFullPathName()
                                                + "; 1 more copy was written there but still fails the check");
        }
    }
}

TEST_F (CheckRecipes, ACopyThatStillFailsWhatALevelCannotMendNamesIt)
{
    // Too loud, and also too long at the wrong rate: the copy is levelled,
    // the rest stays and is named.
    const auto ad = make ("long ad.wav", -9, { "35", "sine", "997" }, 48000, 1);
    // At -9 the ad is 5 above the target of -14, where only 1 is allowed, so there is a level to
    // correct besides the three other faults.
    CheckRecipeRun check (place, { ad });
    check.runMain ("spotify-ad-studio-check.recipe");

    // One text serves both lines: the copy has the same length and rate as the source and is still
    // too large, so only the "too loud" in front of it may disappear.
    const auto failures = juce::String ("longer than 30 s, sample rate 48000 Hz instead of 44100 Hz, file larger than 1000000 bytes");
    EXPECT_TRUE (check.lineFor ("Spotify ad", ad).endsWith (": too loud, " + failures)) << check.log();
    // A fault in the level is enough for the offer, even when other faults will remain in the
    // copy.
    EXPECT_EQ (check.copyOffers, 1);

    const auto copy = check.output.getChildFile ("long ad (ad-studio).wav");
    ASSERT_TRUE (copy.existsAsFile()) << check.log();
    EXPECT_NEAR (measure (copy).integrated, -14, 0.5);
    // The failures follow "still failing: " directly, so the level is no longer among them.
    EXPECT_TRUE (check.lineFor ("Spotify ad", ad, true).endsWith (": still failing: " + failures)) << check.log();
    EXPECT_TRUE (check.statusOf (ad, 0).endsWith ("; copy written, still failing: " + failures)) << check.statusOf (ad, 0);
    EXPECT_TRUE (check.mainMessage().endsWith ("; 1 more copy was written there but still fails the check")) << check.mainMessage();
}

TEST_F (CheckRecipes, AnMp3GetsAFlacCopyAndTheMessageSaysSo)
{
    // 6 above the podcast target of -16, so a copy is due.
    const auto wav = noise ("episode.wav", -10);
    const auto mp3 = media.getChildFile ("episode.mp3");
    run ({ "ffmpeg", "-nostdin", "-v", "error", "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "192k", mp3.getFullPathName() });

    CheckRecipeRun check (place, { mp3 });
    check.runMain ("podcast-loudness.recipe");

    const auto copy = check.output.getChildFile ("episode (podcast).flac");
    ASSERT_TRUE (copy.existsAsFile()) << check.log();
    // Asks ffprobe for the codec, since the extension alone would not prove that the content is
    // FLAC. "csv=p=0" prints the bare value, and trim takes off the line end.
    const auto probe = runCommand ({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", copy.getFullPathName() });
    EXPECT_EQ (probe.output.trim(), "flac");
    EXPECT_NEAR (measure (copy).integrated, -16, 1);
    EXPECT_TRUE (check.lineFor ("Podcast loudness", mp3, true).contains ("(FLAC copy: MP3 cannot be written)")) << check.log();
    // The row repeats the remark from the log, so the change of format can be seen without opening
    // the log.
    EXPECT_TRUE (check.statusOf (mp3, 0).endsWith ("; corrected copy written (FLAC copy: MP3 cannot be written)"));
}

TEST_F (CheckRecipes, SilenceAndUnreadableFilesAreCalledWhatTheyAre)
{
    const auto silence = media.getChildFile ("silence.wav");
    // -D switches off sox's dither, whose faint noise would keep the file from being true digital
    // silence.
    run ({ "sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", silence.getFullPathName(), "trim", "0", "3" });
    const auto broken = media.getChildFile ("broken.wav");
    // The name promises audio and the content is text, so the file is found and opened but cannot
    // be decoded; the empty file below fails for a different reason and must be told apart.
    ASSERT_TRUE (broken.replaceWithText ("not audio at all"));
    const auto empty = media.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create());
    const auto eight = media.getChildFile ("eight.wav");
    run ({ "sox", "-n", "-r", "44100", "-c", "8", "-b", "16", eight.getFullPathName(), "synth", "1", "sine", "997" });

    // The order matters: the row numbers 0 to 3 used below are positions in this list.
    CheckRecipeRun check (place, { silence, broken, empty, eight });
    check.runMain ("tidal-streaming-loudness.recipe");

    // Silence was measured and simply has no level, so its row gives that as the result and does
    // not say "not measured".
    EXPECT_EQ (check.statusOf (silence, 0), "silence: integrated silence, TP silence");

    // The engine's own reason, not a guess.
    EXPECT_EQ (check.statusOf (broken, 1), "not measured: \"broken.wav\" is not audio in a format that can be read");
    EXPECT_EQ (check.statusOf (empty, 2), "not measured: \"empty.wav\" is empty (0 bytes)");
    EXPECT_EQ (check.statusOf (eight, 3), "not measured: \"eight.wav\" has 8 channels; at most 6 can be measured");
    EXPECT_TRUE (check.lineFor ("Tidal", eight).endsWith (": not measured: \"eight.wav\" has 8 channels; at most 6 can be measured"))
        << check.log();
    // Only three of the four count as not measured. The silent file is in neither number, as it
    // was read but does not meet the target.
    EXPECT_EQ (check.mainMessage(), "Tidal: 0 of 4 files within target, 3 not measured");
    // No gain can bring silence to a target, and the other three files gave nothing to correct.
    EXPECT_EQ (check.copyOffers, 0);

    // The test's own folders have random names that may hold any of these.
    for (auto line : check.app.getLogLines())
    {
        // The level of silence is the logarithm of zero, so a figure printed raw could come out as
        // text such as "inf" or "nan". The folder paths are taken out first so that they cannot
        // match by chance.
        line = line.replace (media.getFolder().getFullPathName(), "<media>").replace (place.getFolder().getFullPathName(), "<place>");

        for (const auto* raw : { "-999", "inf", "nan", "NaN", "undefined" })
            EXPECT_FALSE (line.contains (raw)) << line;
    }
}

TEST_F (CheckRecipes, CopiesNeverReplaceAFileOfTheSameName)
{
    // Two inputs of one name, and a copy of an earlier run already there.
    const auto first = tone ("take.wav", -30);
    // The second file keeps the same name in a folder of its own, so both copies would like to be
    // called "take (youtube).wav".
    const auto otherFolder = media.getChildFile ("second");
    ASSERT_TRUE (otherFolder.createDirectory());
    const auto second = otherFolder.getChildFile ("take.wav");
    ASSERT_TRUE (first.copyFileTo (second));

    // Lies where the run will write its copies and has to be there before the run starts.
    const auto earlier = place.getChildFile ("output/take (youtube).wav");
    ASSERT_TRUE (earlier.getParentDirectory().createDirectory());
    ASSERT_TRUE (earlier.replaceWithText ("an earlier copy"));

    CheckRecipeRun check (place, { first, second });
    check.runMain ("youtube-streaming-loudness.recipe");

    EXPECT_EQ (earlier.loadFileAsString(), "an earlier copy");
    // The plain name is taken by the earlier file, so the two new copies move on to the next free
    // numbers.
    for (const auto* name : { "take (youtube) (2).wav", "take (youtube) (3).wav" })
    {
        const auto copy = check.output.getChildFile (name);
        ASSERT_TRUE (copy.existsAsFile()) << name << "\n" << check.log();
        EXPECT_NEAR (measure (copy).integrated, -14, 1) << name;
    }
}

TEST_F (CheckRecipes, CancelStopsBetweenFilesAndDecliningLeavesNoCopies)
{
    const auto a = tone ("a.wav", -30);
    const auto b = tone ("b.wav", -30);

    {
        // The first run is closed in a block of its own, and the second below gets another folder,
        // so nothing of the cancelled run can reach it.
        CheckRecipeRun check (place, { a, b });
        // Stopped once the first file has its verdict: a row marked as being
        // checked is not one yet.
        check.app.onCall = [&check] (const juce::String& call)
        {
            // The recorded call ends with the value and a bracket, so an ellipsis in front of the
            // bracket marks a row still in progress. The first property without one is the verdict
            // of the first file, and the stop then comes before the second file is started.
            if (call.startsWith ("setFileProperty(") && ! call.endsWith (juce::String::charToString ((juce::juce_wchar) 0x2026) + ")"))
                check.job->signalJobShouldExit();
        };
        check.runMain ("podcast-loudness.recipe");
        // The hook holds a reference to check, so it is taken off as soon as the run is over and
        // later calls cannot signal the job again.
        check.app.onCall = nullptr;

        EXPECT_TRUE (check.statusOf (a, 0).startsWith ("too quiet: ")) << check.log();
        // The second file was not even marked as being checked, which places the stop between the
        // files.
        EXPECT_EQ (check.statusOf (b, 1), "");
        EXPECT_TRUE (check.app.getLogLines().contains ("Podcast loudness: cancelled")) << check.log();
        // A cancelled run must not go on to ask about copies, although the first file would need
        // one.
        EXPECT_EQ (check.copyOffers, 0);
    }

    TemporaryFolder other;
    CheckRecipeRun check (other, { a, b });
    check.writeCopies = false;
    check.runMain ("podcast-loudness.recipe");
    // The question is asked here as well; with writeCopies off it is declined. What is checked is
    // that declining creates no output folder.
    EXPECT_EQ (check.copyOffers, 1);
    EXPECT_FALSE (check.output.exists());
    // Without copies the summary ends after the count.
    EXPECT_TRUE (check.app.getCallsOf ("setMainMessage").contains ("Podcast loudness: 0 of 2 files within target"));
}

// A stop after the last measurement ends the run there: a question asked
// then is answered as closed unseen, one that is open when the stop comes
// is no answer, and the run ends "cancelled" in the log and the footer.
TEST_F (CheckRecipes, ACancelAfterTheLastMeasurementEndsTheRunAsCancelled)
{
    // Far below the target of -23, so the check has a copy to offer and reaches its question.
    const auto quiet = tone ("quiet.wav", -30);

    struct Case
    {
        const char* name;
        const char* recipe;
        const char* stopAtMessage;    // a footer text whose showing stops the run, or nullptr
        const char* stopInForm;       // an element of the dialog whose showing stops the run, or nullptr
        // Only dialogs shown before the stop are counted. In the second case the stop comes with
        // the footer text, ahead of the question, so none may appear.
        int dialogsShown;
        juce::String logLine, message;
    };

    const Case cases[] {
        { "while the copy question is open", "ebu-r128.recipe", nullptr, "question", 1,
          "EBU R128: cancelled", "EBU R128: 0 of 1 file within target (cancelled)" },
        { "before the copy question", "ebu-r128.recipe", "EBU R128: 0 of 1 file within target", nullptr, 0,
          "EBU R128: cancelled", "EBU R128: 0 of 1 file within target (cancelled)" },
        { "while the report's target is chosen", "loudness-report.recipe", nullptr, "target", 1,
          "Loudness report: cancelled", "Loudness report: cancelled, no report written" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder runPlace;
        CheckRecipeRun check (runPlace, { quiet });
        int shown = 0;
        bool stopped = false;

        // The form's first showing stops the run; the view then closes it as
        // its cancel button would. A dialog the stopped run asks after that
        // the view answers unseen, as the stop's close of it would (the
        // view's own tests show that): no button with a return value pressed.
        check.app.onShowDialog = [&] (const juce::String&, const juce::String&, const juce::String&, const juce::var& form,
                                      const juce::String&, juce::var* result)
        {
            if (check.job->shouldExit())
            {
                // juce::var shares ownership of a DynamicObject by counting references, so the
                // object made with new needs no delete.
                auto* closed = new juce::DynamicObject();
                closed->setProperty ("okay_button", 0);
                *result = juce::var (closed);
                return;
            }

            ++shown;
            // One answer serves both dialogs: the button confirms the question about copies, and
            // the target is there for the report's chooser.
            auto* answer = new juce::DynamicObject();
            answer->setProperty ("okay_button", 1);
            answer->setProperty ("target", "EBU R 128: -23 LUFS, -1 dBTP");

            if (c.stopInForm != nullptr && form.hasProperty (c.stopInForm))
            {
                stopped = true;
                check.job->signalJobShouldExit();
                // Replaces the 1 set above, so the dialog that was open at the stop comes back
                // without a confirming button.
                answer->setProperty ("okay_button", 0);
            }

            *result = juce::var (answer);
        };
        check.app.onCall = [&] (const juce::String& call)
        {
            // The whole text is compared, not its beginning: the final footer "EBU R128: 0 of 1
            // file within target (cancelled)" starts with the same words.
            if (c.stopAtMessage != nullptr && call == "setMainMessage(" + juce::String (c.stopAtMessage) + ")")
            {
                stopped = true;
                check.job->signalJobShouldExit();
            }
        };
        check.runMain (c.recipe);
        check.app.onCall = nullptr;

        // If the awaited text or form element never came, the run would simply finish. Stopping
        // here names that cause before the other checks fail.
        ASSERT_TRUE (stopped) << check.log();
        EXPECT_EQ (shown, c.dialogsShown);
        EXPECT_TRUE (check.app.getLogLines().contains (c.logLine)) << check.log();
        EXPECT_EQ (check.mainMessage(), c.message);
        // The folder may exist, but no file may be in it, neither a copy nor a report.
        EXPECT_FALSE (check.output.exists() && check.output.getNumberOfChildFiles (juce::File::findFiles) > 0);
    }
}

// A copy the engine cannot write (its name is longer than a file name may
// be) is counted in the summary and in its folder's row, and its row's
// tooltip says why.
TEST_F (CheckRecipes, ACopyThatCannotBeWrittenIsCountedAndItsReasonShown)
{
    // The copy's name adds " (ebu-r128)": 258 bytes, where 255 are allowed.
    const auto longStem = juce::String::repeatedString ("q", 243);

    // With ".wav" the source's name has 243 + 4 = 247 bytes and is allowed; " (ebu-r128)" adds 11
    // more. Both ways of adding the files must give the same summary.
    for (const bool inFolder : { false, true })
    {
        SCOPED_TRACE (inFolder ? "in a folder" : "added alone");
        TemporaryFolder files, runPlace;
        const auto make = [&files] (const juce::String& name)
        {
            // Writes to the folder made for this round instead of the fixture's media folder,
            // because the folder itself becomes the item to check.
            const auto file = synthesise (files.getFolder(), name, -30, { "3", "sine", "997", "sine", "1499" });
            // For the long name this raw file has 247 + 8 = 255 bytes, just within the limit. A
            // longer stem would already fail while the test file is being made.
            files.getFolder().getChildFile (name + " raw.wav").deleteFile();   // the folder holds these two only
            return file;
        };
        const auto fine = make ("fine.wav");
        const auto unwritable = make (longStem + ".wav");
        ASSERT_TRUE (fine.existsAsFile() && unwritable.existsAsFile());
        // A third audio file in the folder would be checked too and change the counts expected
        // below.
        ASSERT_EQ (files.getFolder().getNumberOfChildFiles (juce::File::findFiles), 2);

        const juce::Array<juce::File> items = inFolder ? juce::Array<juce::File> { files.getFolder() }
                                                       : juce::Array<juce::File> { fine, unwritable };
        CheckRecipeRun check (runPlace, items);
        check.runMain ("ebu-r128.recipe");

        // One file of the two can be corrected, so the failure of the other must neither stop the
        // run nor hide the copy that was written.
        ASSERT_EQ (check.copyOffers, 1) << check.log();
        EXPECT_TRUE (check.output.getChildFile ("fine (ebu-r128).wav").existsAsFile()) << check.log();
        EXPECT_EQ (check.output.getNumberOfChildFiles (juce::File::findFiles), 1);
        EXPECT_EQ (check.mainMessage(), "EBU R128: 0 of 2 files within target; 1 corrected copy written to "
                                        + check.output.getFullPathName() + "; 1 could not be written");

        const auto marker = "EBU R128: " + unwritable.getFullPathName() + ": no corrected copy: ";
        juce::String copyLine;

        for (const auto& line : check.app.getLogLines())
            if (line.startsWith (marker))
                copyLine = line;

        EXPECT_TRUE (copyLine.isNotEmpty()) << check.log();
        // The reason is taken from the log instead of being spelled out here. The row and the
        // tooltip below must then repeat the same words, whatever they are.
        const auto reason = copyLine.fromFirstOccurrenceOf (marker, false, false);
        EXPECT_TRUE (reason.isNotEmpty() && reason != "cancelled") << copyLine;

        const auto tooltipOf = [&check] (const juce::File& row, int index)
        {
            // The recorded properties are keyed by path, row number and name, joined by colons. A
            // property that was never set gives an empty text, the same as one set to nothing.
            const auto found = check.app.fileProperties.find (row.getFullPathName() + ":" + juce::String (index) + ":file_tooltip");
            return found != check.app.fileProperties.end() ? found->second : juce::String();
        };

        if (inFolder)
        {
            // A folder has a single row, so its status can only count; which file is meant and why
            // is left to the tooltip.
            EXPECT_EQ (check.statusOf (files.getFolder(), 0), "2 media files: 2 outside the target; 1 copy could not be written");
            // The file's line there ends with why its copy is missing.
            const auto lines = juce::StringArray::fromLines (tooltipOf (files.getFolder(), 0));
            // The lines of a folder's tooltip begin with the folder's name and the file's, so the
            // right line can be picked out by its start.
            const auto fileName = files.getFolder().getFileName() + "/" + unwritable.getFileName() + ": ";
            juce::String line;

            for (const auto& l : lines)
                if (l.startsWith (fileName))
                    line = l;

            EXPECT_TRUE (line.endsWith ("; no corrected copy: " + reason)) << lines.joinIntoString ("\n");
        }
        else
        {
            EXPECT_TRUE (check.statusOf (unwritable, 1).endsWith ("; no corrected copy: " + reason)) << check.statusOf (unwritable, 1);
            EXPECT_EQ (tooltipOf (unwritable, 1), "no corrected copy: " + reason);
            EXPECT_EQ (tooltipOf (fine, 0), "");
        }
    }
}

TEST_F (CheckRecipes, TheLoudnessReportWritesACsvAndAPageAndOpensIt)
{
    // The name holds characters with a meaning in HTML, so the page is right only if it escapes
    // them.
    const auto quiet = tone ("quiet & <soft>.wav", -30);
    const auto right = tone ("right.wav", -23);

    // Both rounds use the same folder, so the second run meets the report of the first and has to
    // choose the name with "(2)" for its page and its table.
    for (const auto* expectedStem : { "loudness report", "loudness report (2)" })
    {
        SCOPED_TRACE (expectedStem);
        CheckRecipeRun check (place, { quiet, right });
        check.choice = "EBU R 128: -23 LUFS, -1 dBTP";
        check.runMain ("loudness-report.recipe");

        const auto html = check.output.getChildFile (juce::String (expectedStem) + ".html");
        const auto csv = check.output.getChildFile (juce::String (expectedStem) + ".csv");
        ASSERT_TRUE (html.existsAsFile()) << check.log();
        ASSERT_TRUE (csv.existsAsFile());
        // Checked before the pointer is followed: it stays null when the recipe opened nothing.
        ASSERT_NE (check.opened, nullptr);
        // The whole list is compared, so only the page may be opened, and only once.
        EXPECT_EQ (*check.opened, juce::StringArray ("open " + html.getFullPathName()));

        juce::StringArray rows;
        rows.addLines (csv.loadFileAsString());
        // The line end after the last row must not count as another row.
        rows.removeEmptyStrings();
        ASSERT_EQ (rows.size(), 3) << csv.loadFileAsString();
        // The last heading contains a comma, so it has to stand in quotes or the columns would
        // shift.
        EXPECT_EQ (rows[0], "file,integrated (LUFS),loudness range (LU),true peak (dBTP),max momentary (LUFS),max short-term (LUFS),"
                            "\"verdict against EBU R 128: -23 LUFS, -1 dBTP\"");

        const juce::File files[] { quiet, right };
        const char* verdicts[] { "too quiet", "within target" };

        for (int i = 0; i < 2; ++i)
        {
            const auto reference = measure (files[i]);
            // Commas inside quotes do not split a field, and the quotes stay on it, which is why
            // the text fields are unquoted before they are compared.
            const auto fields = juce::StringArray::fromTokens (rows[i + 1], ",", "\"");
            ASSERT_EQ (fields.size(), 7) << rows[i + 1];
            EXPECT_EQ (fields[0].unquoted(), files[i].getFileName());
            EXPECT_NEAR (fields[1].getDoubleValue(), reference.integrated, 0.15) << rows[i + 1];
            EXPECT_NEAR (fields[3].getDoubleValue(), reference.truePeak, 0.3) << rows[i + 1];
            EXPECT_NEAR (fields[5].getDoubleValue(), reference.maxShortTerm, 0.3) << rows[i + 1];
            EXPECT_EQ (fields[6].unquoted(), verdicts[i]);
        }

        const auto page = html.loadFileAsString();
        EXPECT_TRUE (page.contains ("<td>quiet &amp; &lt;soft&gt;.wav</td>"));
        EXPECT_FALSE (page.contains ("<soft>"));
        // Keeps only the line breaks between the table's tags and counts them: three, for the
        // heading and the two files.
        EXPECT_EQ (page.upToLastOccurrenceOf ("</table>", false, false).fromFirstOccurrenceOf ("<table>", false, false)
                       .retainCharacters ("\n").length(), 3);
        int bars = 0;
        // Each search starts one place after the last find, so the loop moves on and ends when
        // indexOf gives -1. One bar is expected for each file.
        for (auto at = page.indexOf ("class=\"bar\""); at >= 0; at = page.indexOf (at + 1, "class=\"bar\""))
            ++bars;
        EXPECT_EQ (bars, 2);
    }
}

// The report's CSV holds each figure once whatever the target, and a name
// a spreadsheet would read as a formula as text; the page shows names as
// they are. Its dialogs' events (the view hands the chooser's to
// dialog_callback) are no error.
TEST_F (CheckRecipes, TheReportHasEachColumnOnceAndKeepsFormulaNamesAsText)
{
    // Each name begins with one of the characters =, +, - and @, which make spreadsheets read a
    // cell as a formula.
    const juce::StringArray formulaNames { "=1+2.wav", "+3.wav", "-4.wav", "@sum.wav" };
    juce::Array<juce::File> items;

    for (const auto& name : formulaNames)
        items.add (tone (name, -23));

    // Here the = is not the first character, so this name must come through unchanged.
    items.add (tone ("a=b.wav", -23));

    // ownColumn is the extra column a target brings along, or nullptr when the common columns
    // already hold its figure.
    struct Case { const char* choice; const char* ownColumn; };
    const Case cases[] { { "EBU R 128: -23 LUFS, -1 dBTP", nullptr },
                         { "ATSC A/85: -24 LKFS, -2 dBTP", nullptr },
                         { "Streaming video, dialogue-gated: -27 LKFS, -2 dBTP", "dialogue (LKFS)" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.choice);
        TemporaryFolder runPlace;
        CheckRecipeRun check (runPlace, items);
        check.choice = c.choice;
        check.runMain ("loudness-report.recipe");

        juce::var ignored;
        // Calls the recipe's function in the finished job's engine, as the view would for an event
        // of the chooser. A recipe without that function would have it logged as not existing.
        check.job->evaluate (R"(dialog_callback({"type": "combobox", "name": "target", "text": "x", "index": 1});)", ignored);
        EXPECT_FALSE (check.log().contains ("does not exist")) << check.log();

        const auto csv = check.output.getChildFile ("loudness report.csv");
        const auto html = check.output.getChildFile ("loudness report.html");
        ASSERT_TRUE (csv.existsAsFile() && html.existsAsFile()) << check.log();

        juce::StringArray rows;
        rows.addLines (csv.loadFileAsString());
        rows.removeEmptyStrings();
        ASSERT_EQ (rows.size(), items.size() + 1);

        const auto header = juce::StringArray::fromTokens (rows[0], ",", "\"");
        EXPECT_EQ (header.indexOf ("integrated (LUFS)"), 1);
        // Starts looking after the column just found, so a second one of the same name would be
        // seen.
        EXPECT_EQ (header.indexOf ("integrated (LUFS)", false, 2), -1) << rows[0];
        EXPECT_EQ (header.indexOf ("integrated (LKFS)"), -1) << rows[0];
        // Seven columns are common to all targets, the verdict among them; the dialogue-gated
        // target has one more.
        EXPECT_EQ (header.size(), c.ownColumn != nullptr ? 8 : 7) << rows[0];

        if (c.ownColumn != nullptr)
        {
            // The extra column comes after the six figures and names, and so just before the
            // verdict.
            EXPECT_EQ (header[6], c.ownColumn);
        }

        const auto page = html.loadFileAsString();
        EXPECT_TRUE (page.contains ("<th>integrated (LUFS)</th>"));
        EXPECT_FALSE (page.contains ("<th>integrated (LKFS)</th>"));
        EXPECT_FALSE (page.fromFirstOccurrenceOf ("<th>integrated (LUFS)</th>", false, false).contains ("<th>integrated (LUFS)</th>"));

        for (int i = 0; i < items.size(); ++i)
        {
            const auto name = items[i].getFileName();
            const auto fields = juce::StringArray::fromTokens (rows[i + 1], ",", "\"");
            EXPECT_EQ (fields.size(), header.size()) << rows[i + 1];
            // An apostrophe in front makes a spreadsheet take the cell as text: "=1+2.wav" is
            // written as "'=1+2.wav".
            EXPECT_EQ (fields[0].unquoted(), formulaNames.contains (name) ? "'" + name : name) << rows[i + 1];
            EXPECT_TRUE (page.contains ("<tr><td>" + name + "</td>")) << name;
        }
    }
}

// What the window shows follows the run: a row being checked says so (and no
// longer shows the last run's verdict), the footer gives the findings while
// the copies question is open, and the bar reaches its end only once the
// last copy has been written and measured.
TEST_F (CheckRecipes, TheRowsTheFooterAndTheBarShowWhatTheRunDoesNow)
{
    // For a window of -23.5 to -22.5 one file is too quiet and the other too loud, so both rows go
    // through a verdict and a copy.
    const auto a = tone ("a.wav", -30);
    const auto b = tone ("b.wav", -17);
    const auto working = juce::String::charToString ((juce::juce_wchar) 0x2026);

    CheckRecipeRun check (place, { a, b });
    // Gives both rows a verdict from an earlier run. The calls are cleared afterwards, so the list
    // read below holds only what this run did.
    check.app.setFileProperty (a.getFullPathName(), 0, "file_status", "within target: the last run");
    check.app.setFileProperty (b.getFullPathName(), 1, "file_status", "within target: the last run");
    check.app.clearCalls();
    check.runMain ("ebu-r128.recipe");
    ASSERT_EQ (check.copyOffers, 1) << check.log();

    const auto calls = check.app.getCalls();
    const auto statusesOf = [&] (const juce::File& file)
    {
        juce::StringArray statuses;

        // A recorded call reads "setFileProperty(path, row, file_status, text)". The text after
        // the property's name is kept, without the closing bracket.
        for (const auto& call : calls)
            if (call.startsWith ("setFileProperty(" + file.getFullPathName() + ", ") && call.contains (", file_status, "))
                statuses.add (call.fromFirstOccurrenceOf (", file_status, ", false, false).dropLastCharacters (1));

        return statuses;
    };

    for (const auto& file : { a, b })
    {
        SCOPED_TRACE (file.getFileName());
        const auto statuses = statusesOf (file);
        // Exactly four states in this order: being checked, the verdict, the copy being written,
        // and the result. A missing or extra update shows up here.
        ASSERT_EQ (statuses.size(), 4) << statuses.joinIntoString (" | ");
        EXPECT_EQ (statuses[0], "checking" + working);
        EXPECT_TRUE (statuses[1].startsWith ("too ")) << statuses[1];
        EXPECT_EQ (statuses[2], "writing a corrected copy of" + working);
        EXPECT_TRUE (statuses[3].contains ("corrected copy written")) << statuses[3];
    }

    // -1 means not seen yet. question and firstFull keep their first position, lastCopyLine is
    // overwritten up to the last, and positions in the call list serve as the order in time.
    int question = -1, lastCopyLine = -1, firstFull = -1;
    juce::String footerAtTheQuestion;

    for (int i = 0; i < calls.size(); ++i)
    {
        const auto& call = calls[i];

        // Overwritten by each message until the question appears, so it ends up holding what the
        // footer shows while the question is open.
        if (call.startsWith ("setMainMessage(") && question < 0)
            footerAtTheQuestion = call;
        else if (call.startsWith ("showDialog(") && question < 0)
            question = i;
        else if (call.startsWith ("addLogLine(") && call.contains (" -> "))
            lastCopyLine = i;
        else if (call == "setProgress(100)" && firstFull < 0)
            firstFull = i;
    }

    ASSERT_GE (question, 0);
    EXPECT_EQ (footerAtTheQuestion, "setMainMessage(EBU R128: 0 of 2 files within target)");
    ASSERT_GE (lastCopyLine, 0) << check.log();
    EXPECT_GT (firstFull, lastCopyLine) << "the bar was full while a copy was still being written";
}
