// Files as common tools write them, run through the default recipes as the
// program runs a built-in publisher's recipe: tags whose bytes are no UTF-8,
// and files whose layout changes part way (links of two rates joined). Each
// line says what is true of what it describes. Media made at test time.

#include "RecipeRunTesting.h"
#include "support/CommandRunner.h"

#include <gtest/gtest.h>

using namespace recipe_runs;
using testing_support::TemporaryFolder;

namespace
{
    void appendChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body)
    {
        out.write (id, 4);
        out.writeInt ((int) body.getSize());
        out << body;

        if ((body.getSize() & 1) != 0)
            out.writeByte (0);
    }

    juce::MemoryBlock bytesOf (std::initializer_list<unsigned char> bytes)
    {
        return juce::MemoryBlock (std::data (bytes), bytes.size());
    }

    /** The WAV with a LIST/INFO chunk of one entry put before its data
        chunk, or after it. */
    juce::File withInfo (const juce::File& wav, const juce::File& tagged, const char* entry, const juce::MemoryBlock& value,
                         bool afterData)
    {
        juce::MemoryBlock whole;
        EXPECT_TRUE (wav.loadFileAsData (whole));
        const auto* bytes = static_cast<const char*> (whole.getData());

        juce::MemoryOutputStream entries;
        entries.write ("INFO", 4);
        appendChunk (entries, entry, value);

        juce::MemoryOutputStream chunks;
        bool placed = false;

        for (size_t at = 12; at + 8 <= whole.getSize();)
        {
            const auto size = (size_t) juce::ByteOrder::littleEndianInt (bytes + at + 4);
            const juce::String id (bytes + at, 4);

            if (id == "data" && ! afterData)
            {
                appendChunk (chunks, "LIST", entries.getMemoryBlock());
                placed = true;
            }

            chunks.write (bytes + at, std::min (size + 8 + (size & 1), whole.getSize() - at));
            at += size + 8 + (size & 1);
        }

        if (! placed)
            appendChunk (chunks, "LIST", entries.getMemoryBlock());

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int) chunks.getDataSize() + 4);
        out.write ("WAVE", 4);
        out << chunks.getMemoryBlock();
        EXPECT_TRUE (tagged.replaceWithData (out.getData(), out.getDataSize()));
        return tagged;
    }

    /** The bytes of the files one after the other, as cat joins them. */
    juce::File joined (const juce::File& first, const juce::File& second, const juce::File& target)
    {
        juce::MemoryBlock a, b;
        EXPECT_TRUE (first.loadFileAsData (a) && second.loadFileAsData (b));
        a.append (b.getData(), b.getSize());
        EXPECT_TRUE (target.replaceWithData (a.getData(), a.getSize()));
        return target;
    }
}

// ffmpeg prints a file's tags as their bytes: a Latin-1 title or a binary
// comment makes its output no UTF-8, which "cmd" hands back escaped. The
// conversions still find the audio and convert it.
TEST (UnusualMediaRecipes, TagsThatAreNoUtf8LeaveTheAudioFound)
{
    TemporaryFolder media;
    const auto plain = synthesise (media.getFolder(), "plain.wav", -20, { "6", "sine", "440" });
    const juce::File sources[] {
        withInfo (plain, media.getChildFile ("latin.wav"), "INAM",
                  bytesOf ({ 'C', 'a', 'f', 0xe9, ' ', 'M', 0xfc, 'l', 'l', 'e', 'r', 0 }), false),
        withInfo (plain, media.getChildFile ("binary.wav"), "ICMT",
                  bytesOf ({ 0x01, 0xff, 0xfe, 0x80, '\\', '"', 'x', '4', '1', 0x9d, '?', '?', '?', 0 }), true),
    };

    struct Case { const char* recipe; const char* extension; const char* label; };
    const Case cases[] { { "convert-to-flac.recipe", "flac", "FLAC" }, { "convert-to-mp3.recipe", "mp3", "MP3" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.recipe);
        TemporaryFolder place;
        CheckRecipeRun conversion (place, { sources[0], sources[1] });
        conversion.runMain (c.recipe);

        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE (sources[i].getFileName());
            const auto written = conversion.output.getChildFile (sources[i].getFileNameWithoutExtension() + "." + c.extension);
            ASSERT_TRUE (written.existsAsFile()) << conversion.statusOf (sources[i], i) << "\n" << conversion.log();
            EXPECT_NEAR (probe (written.getFullPathName()).audioSeconds(), 6.0, 0.1);
            EXPECT_FALSE (conversion.statusOf (sources[i], i).contains ("not converted")) << conversion.statusOf (sources[i], i);
        }

        EXPECT_TRUE (conversion.mainMessage().contains ("2 of 2 files written")) << conversion.mainMessage();
    }
}

namespace
{
    /** 20 s at 48 kHz followed by 12 s at 44.1 kHz, both too loud for R 128:
        two MP3 files joined as cat joins them, and two Ogg links. The
        engine measures the first part and says why; ffmpeg decodes both. */
    class TwoLayouts : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const auto first = synthesise (media.getFolder(), "first.wav", -16, { "20", "sine", "997" }, 48000);
            const auto second = synthesise (media.getFolder(), "second.wav", -16, { "12", "sine", "660" }, 44100);

            for (auto* codec : { "libmp3lame", "libvorbis" })
            {
                const juce::String extension (juce::String (codec) == "libmp3lame" ? ".mp3" : ".ogg");

                for (const auto& part : { first, second })
                    ASSERT_TRUE (run ({ "ffmpeg", "-nostdin", "-v", "error", "-i", part.getFullPathName(), "-c:a", codec,
                                        part.withFileExtension (extension).getFullPathName() }));
            }

            mp3 = joined (first.withFileExtension ("mp3"), second.withFileExtension ("mp3"), media.getChildFile ("links.mp3"));
            ogg = joined (first.withFileExtension ("ogg"), second.withFileExtension ("ogg"), media.getChildFile ("chain.ogg"));

            for (const auto& file : { mp3, ogg })
            {
                const auto findings = engineFindings (file, scratch.getFolder());
                ASSERT_TRUE (findings.warning.contains ("cut short after 20.0 s")) << file.getFileName() << ": " << findings.warning;
                warnings.add (shownWarning (findings, file));
            }
        }

        TemporaryFolder media, scratch;
        juce::File mp3, ogg;
        juce::StringArray warnings;
    };
}

// What ffmpeg writes holds both parts: no line calls it short, and its
// length is judged against what the source holds by its samples.
TEST_F (TwoLayouts, AConversionHoldsAllOfItAndSaysNothingIsShort)
{
    const juce::File sources[] { mp3, ogg };

    struct Case { const char* recipe; const char* extension; };
    const Case cases[] { { "convert-to-flac.recipe", "flac" }, { "convert-to-mp3.recipe", "mp3" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.recipe);
        TemporaryFolder place;
        CheckRecipeRun conversion (place, { mp3, ogg });
        conversion.runMain (c.recipe);

        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE (sources[i].getFileName());
            const auto status = conversion.statusOf (sources[i], i);
            const auto written = conversion.output.getChildFile (sources[i].getFileNameWithoutExtension() + "." + c.extension);
            ASSERT_TRUE (written.existsAsFile()) << status << "\n" << conversion.log();
            EXPECT_NEAR (probe (written.getFullPathName()).audioSeconds(), 32.0, 0.2);
            EXPECT_FALSE (status.contains ("ends early") || status.contains ("cut short")) << status;
        }

        EXPECT_TRUE (conversion.mainMessage().contains ("2 of 2 files written")) << conversion.mainMessage();
    }
}

// The check's line on each source is the measurement's: cut short where the
// engine stopped. The MP3's copy comes from ffmpeg's decode and holds it
// all; the Ogg's copy is the engine's and ends where it stopped.
TEST_F (TwoLayouts, ACheckSaysWhereItsMeasurementEndsAndJudgesEachCopyByItsOwnLength)
{
    TemporaryFolder place;
    CheckRecipeRun check (place, { mp3, ogg });
    check.runMain ("ebu-r128.recipe");

    const juce::File sources[] { mp3, ogg };

    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE (check.lineFor ("EBU R128", sources[i]).endsWith (": too loud, incomplete; " + warnings[i]))
            << check.lineFor ("EBU R128", sources[i]);

    const auto mp3Copy = check.output.getChildFile ("links (ebu-r128).flac");
    ASSERT_TRUE (mp3Copy.existsAsFile()) << check.log();
    EXPECT_NEAR (probe (mp3Copy.getFullPathName()).audioSeconds(), 32.0, 0.2);
    EXPECT_TRUE (check.lineFor ("EBU R128", mp3, true).endsWith (": within target")) << check.lineFor ("EBU R128", mp3, true);
    EXPECT_TRUE (check.statusOf (mp3, 0).endsWith ("; corrected copy written (FLAC copy: MP3 cannot be written)"))
        << check.statusOf (mp3, 0);

    const auto oggCopy = check.output.getChildFile ("chain (ebu-r128).ogg");
    ASSERT_TRUE (oggCopy.existsAsFile()) << check.log();
    EXPECT_NEAR (probe (oggCopy.getFullPathName()).audioSeconds(), 20.0, 0.2);
    EXPECT_TRUE (check.lineFor ("EBU R128", ogg, true).endsWith (": still failing: incomplete; " + warnings[1]))
        << check.lineFor ("EBU R128", ogg, true);

    EXPECT_EQ (check.mainMessage(), "EBU R128: 0 of 2 files within target; 1 corrected copy written to " + check.output.getFullPathName()
                                    + "; 1 more copy was written there but still fails the check");
}

// Audio gain: the MP3's copy is whole, so it is no copy of a source that
// could not be read to the end; the engine's word stays with the figure it
// measured.
TEST_F (TwoLayouts, AudioGainCountsAWholeCopyAsAdjusted)
{
    TemporaryFolder place;
    CheckRecipeRun gain (place, { mp3 });
    gain.runMain ("audio-gain.recipe");

    ASSERT_TRUE (gain.output.getChildFile ("links_gain.flac").existsAsFile()) << gain.log();
    const auto status = gain.statusOf (mp3, 0);
    EXPECT_TRUE (status.contains (" LUFS (" + warnings[0] + ") -> -23.0 LUFS")) << status;
    EXPECT_FALSE (status.endsWith (warnings[0])) << status;
    EXPECT_TRUE (gain.lineFor ("Audio gain", mp3, true).contains (" LUFS before (" + warnings[0] + "), ")) << gain.log();
    EXPECT_EQ (gain.mainMessage(), "Audio gain: 1 of 1 file adjusted to -23 LUFS, written to " + gain.output.getFullPathName());
}
