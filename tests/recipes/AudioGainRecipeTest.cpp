// "Audio gain to -23 LUFS" from the default package, on files made at test
// time: every input gets a copy of its own at the target, measured by the
// reference meter, and nothing the recipe cannot vouch for is kept.

#include "RecipeRunTesting.h"
#include "support/CommandRunner.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

using namespace recipe_runs;
using testing_support::TemporaryFolder;

namespace
{
    // The checks expect this name at the head of the recipe's log lines and of its closing
    // message.
    const juce::String label ("Audio gain");

    // The name may hold a folder, as in "one/take.wav": the parent is made first, because nothing
    // could be written into a folder that does not exist. The loudness is chosen by the caller, so
    // the way to -23 is known beforehand: 7 LU up from -30, 8 LU down from -15.
    juce::File tone (const TemporaryFolder& media, const juce::String& name, double lufs)
    {
        media.getChildFile (name).getParentDirectory().createDirectory();
        return synthesise (media.getFolder(), name, lufs, { "3", "sine", "997", "sine", "1499" });
    }

    // Hashes the content, so a copy written again under its old name, even at the same size, is
    // told from one left alone.
    juce::String digestOf (const juce::File& file)
    {
        return juce::SHA256 (file).toHexString();
    }
}

TEST (AudioGainRecipe, InputsNamedAlikeAndASecondRunKeepEveryCopy)
{
    // Both rounds share these folders. A new place in each round would start with an empty output
    // folder, and the numbering across runs would go untested.
    TemporaryFolder media, place;
    const auto first = tone (media, "one/take.wav", -30);
    const auto second = tone (media, "two/take.wav", -15);
    // Indexed by round * 2 + i: the second input of the first round is entry 1, "take_gain
    // (2).wav", and the first input of the second round is entry 2, "take_gain (3).wav".
    const juce::String expected[] { "take_gain.wav", "take_gain (2).wav", "take_gain (3).wav", "take_gain (4).wav" };
    juce::StringArray firstRound;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        CheckRecipeRun gain (place, { first, second });
        gain.runMain ("audio-gain.recipe");
        const juce::File inputs[] { first, second };

        for (int i = 0; i < 2; ++i)
        {
            const auto copy = gain.output.getChildFile (expected[round * 2 + i]);
            ASSERT_TRUE (copy.existsAsFile()) << gain.log();
            EXPECT_NEAR (measure (copy).integrated, -23, 0.2) << copy.getFileName();
            // Both inputs are called take.wav, so the line has to be matched by the full path on
            // either side of the arrow.
            EXPECT_TRUE (gain.lineFor (label, inputs[i], true).startsWith (label + ": " + inputs[i].getFullPathName() + " -> "
                                                                            + copy.getFullPathName() + ": gain "))
                << gain.log();
            EXPECT_TRUE (gain.statusOf (inputs[i], i).contains ("-> -23.0 LUFS")) << gain.statusOf (inputs[i], i);
        }

        // Two files after the first round and four after the second: nothing was overwritten and
        // nothing extra was left behind.
        EXPECT_EQ (gain.output.getNumberOfChildFiles (juce::File::findFiles), 2 * (round + 1));
        const auto summary = label + ": 2 of 2 files adjusted to -23 LUFS, written to " + gain.output.getFullPathName();
        EXPECT_EQ (gain.mainMessage(), summary);
        EXPECT_TRUE (gain.app.getLogLines().contains (summary)) << gain.log();

        // The second round leaves the first round's copies as they were.
        juce::StringArray digests;

        // Hashed after the round's run and under the first two names in both rounds, so the second
        // pass reads the files that the first one wrote.
        for (int i = 0; i < 2; ++i)
            digests.add (digestOf (gain.output.getChildFile (expected[i])));

        if (round == 0)
            firstRound = digests;
        else
            EXPECT_EQ (digests, firstRound);
    }
}

TEST (AudioGainRecipe, AnMp3IsWrittenInAFormatTheEngineWrites)
{
    TemporaryFolder media;
    const auto wav = tone (media, "episode.wav", -12);
    const auto mp3 = media.getChildFile ("episode.mp3");
    run ({ "ffmpeg", "-nostdin", "-v", "error", "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "192k", mp3.getFullPathName() });

    struct Case { bool withFfmpeg; const char* written; const char* codec; const char* note; };
    // With ffmpeg allowed the copy is FLAC, without it a WAV of 32-bit float samples. The note in
    // the log must name the format that was really chosen.
    const Case cases[] { { true,  "episode_gain.flac", "flac",      "(FLAC copy: MP3 cannot be written)" },
                         { false, "episode_gain.wav",  "pcm_f32le", "(WAV copy: MP3 cannot be written)" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        // A place of its own keeps the cases apart: in a shared one, the count of one output file
        // would fail in the second case.
        TemporaryFolder place;
        CheckRecipeRun gain (place, { mp3 }, c.withFfmpeg);
        gain.runMain ("audio-gain.recipe");

        const auto copy = gain.output.getChildFile (c.written);
        ASSERT_TRUE (copy.existsAsFile()) << gain.log();
        EXPECT_EQ (probe (copy.getFullPathName()).audio["codec_name"].toString(), c.codec);
        EXPECT_NEAR (measure (copy).integrated, -23, 0.2);
        EXPECT_TRUE (gain.lineFor (label, mp3, true).contains (c.note)) << gain.log();
        EXPECT_FALSE (gain.log().contains ("no write codec match")) << gain.log();
        EXPECT_EQ (gain.output.getNumberOfChildFiles (juce::File::findFiles), 1);
        EXPECT_EQ (gain.temp.getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}

TEST (AudioGainRecipe, SilenceAndFilesWithoutAudioAreNotAdjustedAndSaySo)
{
    TemporaryFolder media, place;
    const auto silence = media.getChildFile ("silence.wav");
    // -D turns off sox's dither, whose faint noise would make the file something other than pure
    // silence.
    run ({ "sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", silence.getFullPathName(), "trim", "0", "3" });
    const auto notes = media.getChildFile ("notes.wav");
    // The name says WAV and the content is text, so the refusal has to come from reading the file
    // and not from its extension.
    ASSERT_TRUE (notes.replaceWithText ("not audio"));
    // Placed last, so it shows that the two refusals before it do not end the run.
    const auto good = tone (media, "good.wav", -20);

    CheckRecipeRun gain (place, { silence, notes, good });
    gain.runMain ("audio-gain.recipe");

    EXPECT_EQ (gain.statusOf (silence, 0), "not adjusted: silence");
    EXPECT_EQ (gain.statusOf (notes, 1), "not adjusted: \"notes.wav\" is not audio in a format that can be read");
    EXPECT_TRUE (gain.lineFor (label, silence).endsWith (": not adjusted: silence")) << gain.log();
    EXPECT_EQ (gain.output.getNumberOfChildFiles (juce::File::findFiles), 1) << gain.log();
    EXPECT_EQ (gain.mainMessage(), label + ": 1 of 3 files adjusted to -23 LUFS, written to " + gain.output.getFullPathName()
                                       + "; 2 not adjusted");

    // The test's own folders have random names that may hold any of these.
    for (auto line : gain.app.getLogLines())
    {
        line = line.replace (media.getFolder().getFullPathName(), "<media>").replace (place.getFolder().getFullPathName(), "<place>");

        // These are matched as plain substrings, so "-99" also catches "-99.0". "-inf" and "nan"
        // are how a number without a finite value prints; the log must put the refusal in words
        // instead.
        for (const auto* raw : { "-99", "-inf", "-999", "nan", "undefined" })
            EXPECT_FALSE (line.contains (raw)) << line;
    }
}

TEST (AudioGainRecipe, ACopyThatCannotBeMeasuredAgainIsAnErrorAndIsRemoved)
{
    TemporaryFolder media, place;
    const auto take = tone (media, "take.wav", -30);
    CheckRecipeRun gain (place, { take });
    const auto copy = gain.output.getChildFile ("take_gain.wav");

    // The copy is spoilt the moment it has been written, before it is measured again.
    bool spoilt = false;
    // The first progress report made while the copy exists is the moment to spoil it. If the
    // overwrite fails, spoilt stays false and the next report tries again.
    gain.app.onCall = [&] (const juce::String& call)
    {
        if (! spoilt && call.startsWith ("setProgress(") && copy.existsAsFile())
            spoilt = copy.replaceWithText ("no longer audio");
    };
    gain.runMain ("audio-gain.recipe");
    // The lambda refers to copy and spoilt, which are destroyed before gain because they were
    // declared after it, so it must not stay behind in gain.
    gain.app.onCall = nullptr;

    ASSERT_TRUE (spoilt) << gain.log();
    EXPECT_EQ (gain.statusOf (take, 0),
               "not adjusted: the written copy could not be measured: \"take_gain.wav\" is not audio in a format that can be read");
    EXPECT_FALSE (copy.exists());
    EXPECT_FALSE (gain.log().contains ("-> 0.0 LUFS")) << gain.log();
    EXPECT_EQ (gain.mainMessage(), label + ": 0 of 1 file adjusted to -23 LUFS, written to " + gain.output.getFullPathName()
                                       + "; 1 not adjusted");
}

TEST (AudioGainRecipe, CopiesThatCannotReachTheTargetAreCountedApart)
{
    // Sparse clicks at the ceiling over a faint bed: the limiter holds the
    // clicks, and they are most of the loudness that -23 LUFS would need.
    TemporaryFolder media, place;
    juce::Array<juce::File> sparse;

    for (const auto* bedGain : { "-45", "-50" })
    {
        const auto bed = media.getChildFile (juce::String ("bed ") + bedGain + ".wav");
        const auto clicks = media.getChildFile (juce::String ("clicks ") + bedGain + ".wav");
        run ({ "sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "24", bed.getFullPathName(), "synth", "10", "pinknoise", "gain", bedGain });
        // A click of 0.001 s and a pad of 0.499 s make half a second; repeated 19 more times that
        // is 20 clicks in 10 s, the length of the bed.
        run ({ "sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "24", clicks.getFullPathName(), "synth", "0.001", "sine", "1000",
               "gain", "-0.3", "pad", "0", "0.499", "repeat", "19" });
        sparse.add (media.getChildFile (juce::String ("sparse ") + bedGain + ".wav"));
        // The explicit volume of 1 for both inputs stops sox from scaling them down as it mixes,
        // which would take the clicks away from the ceiling.
        run ({ "sox", "-R", "-m", "-v", "1", bed.getFullPathName(), "-v", "1", clicks.getFullPathName(), sparse.getLast().getFullPathName() });
    }

    const auto reachable = tone (media, "take.wav", -30);
    CheckRecipeRun gain (place, { reachable, sparse[0], sparse[1] });
    gain.runMain ("audio-gain.recipe");

    EXPECT_TRUE (gain.statusOf (reachable, 0).contains ("-> -23.0 LUFS")) << gain.statusOf (reachable, 0);

    for (int i = 0; i < 2; ++i)
    {
        const auto copy = gain.output.getChildFile (sparse[i].getFileNameWithoutExtension() + "_gain.wav");
        ASSERT_TRUE (copy.existsAsFile()) << gain.log();
        // Measured independently of the recipe: a copy at -25 LUFS gives a shortfall of 2, and the
        // figure in the status has to agree with it.
        const auto shortfall = -23 - measure (copy).integrated;
        ASSERT_GT (shortfall, 0.5) << "the copy must miss the target";
        // The reachable tone is input 0, so the sparse files are inputs 1 and 2.
        const auto status = gain.statusOf (sparse[i], i + 1);
        EXPECT_TRUE (status.endsWith (" LU below the target")) << status;
        EXPECT_NEAR (figureAfter (status, "limited, "), shortfall, 0.2) << status;
    }

    EXPECT_EQ (gain.mainMessage(), label + ": 1 of 3 files adjusted to -23 LUFS, written to " + gain.output.getFullPathName()
                                       + "; 2 more copies were written there but miss the target");
}

TEST (AudioGainRecipe, AnInputWithABackslashInItsNameGetsACopyNamedAlike)
{
    // "\" is a letter of a Linux file name: the copy's name, built from the
    // input's, names nothing yet, and is still written as named, not below a
    // folder "back" that nothing made.
    TemporaryFolder media, place;
    const auto take = tone (media, "back\\slash.wav", -30);
    ASSERT_TRUE (take.existsAsFile());
    CheckRecipeRun gain (place, { take });
    gain.runMain ("audio-gain.recipe");

    const auto copy = gain.output.getChildFile ("back\\slash_gain.wav");
    ASSERT_TRUE (copy.existsAsFile()) << gain.log();
    EXPECT_NEAR (measure (copy).integrated, -23, 0.2);
    EXPECT_FALSE (gain.output.getChildFile ("back").exists()) << gain.log();
    EXPECT_TRUE (gain.statusOf (take, 0).contains ("-> -23.0 LUFS")) << gain.statusOf (take, 0);
    EXPECT_EQ (gain.output.getNumberOfChildFiles (juce::File::findFiles), 1);
}
