/*
 * Runs the engine's processing and the AudioFileOutput class on small generated files and checks
 * what is left on disk. The EngineTest cases go through levelFileProcess with an input path, an
 * output path and an options object, in which the engine also reports an error or a note. The
 * AudioFileOutput cases call open, write and commit directly, in that order. Where a write is
 * refused or fails, the target first gets a known text that must survive, with no extra file left
 * beside it. The remaining cases read the output back and check its format, length, depth or
 * level.
 */
#include "audio/AudioFileOutput.h"
#include "audio/LevelEngine.h"

#include "EngineTestSupport.h"
#include "ExternalTool.h"
#include "TestSignals.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using namespace enginetests;

// What the engine writes: the format and depth of the output, and an output
// that is refused or fails leaves the old file as it was.

TEST_F (EngineTest, RefusesToWriteOverTheInputOrAReadOnlyTarget)
{
    const auto in = write ("source.wav", sine (48000, 2, 1.0, 1000.0, -20.0));
    const auto link = folder.getChildFile ("another name.wav");
    ASSERT_TRUE (in.createSymbolicLink (link, true));
    const auto hardLink = folder.getChildFile ("hard link.wav");
    // A hard link has a path of its own and is no symbolic link, so neither comparing names nor
    // resolving links shows that it is the input. Only the identity of the file itself does.
    ASSERT_EQ (::link (in.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    const auto readOnly = folder.getChildFile ("kept.wav");
    ASSERT_TRUE (readOnly.replaceWithText ("the user's good file"));
    // On POSIX, renaming a new file over this one needs write permission on the folder, not on the
    // file. The cleared write bits alone would therefore not stop a replacement; the engine has to
    // look at them.
    ASSERT_EQ (::chmod (readOnly.getFullPathName().toRawUTF8(), 0444), 0);

    struct Case { const char* name; juce::File output; juce::String error; };
    const Case cases[] = {
        { "the input itself", in, "the output is the input file itself: \"" + in.getFullPathName() + "\"" },
        { "the input through a symbolic link", link, "the output is the input file itself: \"" + link.getFullPathName() + "\"" },
        { "the input through a hard link", hardLink, "the output is the input file itself: \"" + hardLink.getFullPathName() + "\"" },
        { "a target without a write bit", readOnly, "\"" + readOnly.getFullPathName() + "\" is read-only: it is not replaced" },
    };

    const auto original = in.loadFileAsString();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The options are valid and ask for a plain 6 dB cut, so the target is the one thing left
        // that can cause the error.
        const auto result = process (in, c.output, object ({ { "AdjustLevel_NoLimit", -6.0 }, { "NeedLimiting", false } }));
        ASSERT_TRUE (result.isObject());
        EXPECT_EQ (result["error"].toString(), c.error);
    }

    EXPECT_EQ (in.loadFileAsString(), original);
    EXPECT_EQ (readOnly.loadFileAsString(), "the user's good file");
    // The four visible names are the source, its symbolic link, its hard link and the read-only
    // file. A fifth would be something a refused call left behind.
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 4);

    // A writable target beside it is still replaced, and keeps its mode.
    const auto writable = folder.getChildFile ("writable.wav");
    ASSERT_TRUE (writable.replaceWithText ("old"));
    ASSERT_EQ (::chmod (writable.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (process (in, writable, object ({ { "AdjustLevel_NoLimit", -6.0 }, { "NeedLimiting", false } })).hasProperty ("error"));
    // A -20 dB tone lowered by 6 dB peaks at -26 dB, which shows that the text was really replaced
    // by audio.
    EXPECT_NEAR (measure (readAudio (writable)).samplePeakDb, -26.0, 0.01);
    struct stat info {};
    ASSERT_EQ (::stat (writable.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits and keeps the permissions. 0600 is narrower than what a
    // new file gets under a common umask such as 022 (0644), so a replacement that did not copy
    // the mode would show here.
    EXPECT_EQ (info.st_mode & 07777, 0600u);
}

TEST_F (EngineTest, ProcessingFailuresLeaveTheOldOutput)
{
    const auto in = write ("in.wav", sine (48000, 2, 0.5, 1000.0, -20.0));
    const auto eight = write ("eight.wav", sine (48000, 8, 0.2, 1000.0, -20.0));
    const auto fast = write ("fast.wav", sine (768000, 2, 0.1, 1000.0, -20.0));
    const auto text = folder.getChildFile ("text.wav");
    text.replaceWithText ("no audio here");

    struct Case
    {
        const char* name;
        juce::File input;
        juce::String output;
        juce::var options;
        juce::String error;      // empty: the call answers false
    };

    // The base name has no extension; the rows add one with withFileExtension, so each extension
    // gives a target of its own in the same folder.
    const auto old = folder.getChildFile ("old");
    // The rows with a text expect the options object back with that text in "error". The last
    // three inputs are turned down as files, because they are unreadable, have too many channels
    // or do not exist, and there the call answers false.
    const Case cases[] = {
        // Recipes match on the first part; the reason follows it.
        { "no writer for the extension", in, old.withFileExtension ("mp3").getFullPathName(), object ({}),
          "no write codec match found for file extension .mp3: MP3 file can be read but not written" },
        { "an extension nothing knows", in, old.withFileExtension ("xyz").getFullPathName(), object ({}),
          "no write codec match found for file extension .xyz: no audio format writes files named .xyz" },
        { "no extension", in, folder.getChildFile ("old-copy").getFullPathName(), object ({}),
          "no write codec match found for file extension : the output's name has no extension" },
        { "a rate the format cannot hold", fast, old.withFileExtension ("flac").getFullPathName(), object ({}),
          "no write codec match found for file extension .flac: FLAC file cannot hold 2 channels at 768000 Hz in 24-bit samples" },
        { "a folder that does not exist", in, folder.getChildFile ("missing/out.wav").getFullPathName(), object ({}),
          "cannot create a temporary file beside " + folder.getChildFile ("missing/out.wav").getFullPathName() },
        { "a ceiling of zero", in, old.withFileExtension ("wav").getFullPathName(), object ({ { "LimiterThresholdEffective", 0.0 } }),
          "LimiterThresholdEffective must be a positive finite factor" },
        { "a non-finite threshold", in, old.withFileExtension ("wav").getFullPathName(),
          object ({ { "LimitThresholddB", std::numeric_limits<double>::infinity() } }), "LimitThresholddB must be a finite number" },
        { "a non-finite gain", in, old.withFileExtension ("wav").getFullPathName(),
          object ({ { "AdjustLevel_NoLimit", std::nan ("") } }), "AdjustLevel_NoLimit is not a usable gain" },
        { "an unreadable input", text, old.withFileExtension ("wav").getFullPathName(), object ({}), {} },
        { "more than six channels", eight, old.withFileExtension ("wav").getFullPathName(), object ({}), {} },
        { "a missing input", folder.getChildFile ("nothing.wav"), old.withFileExtension ("wav").getFullPathName(), object ({}), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::File output (c.output);

        // The row whose folder does not exist can hold no old file. For the others the known text
        // is written anew, so an earlier row cannot hide damage done by this one.
        if (output.getParentDirectory().isDirectory())
        {
            ASSERT_TRUE (output.replaceWithText ("the user's good file"));
        }

        // Counted after the old file is in place and before the call. Hidden files are included
        // here, so a temporary file with a leading dot would be noticed too.
        const auto before = folder.getFolder().getNumberOfChildFiles (juce::File::findFiles);
        const auto result = call (engine, "levelFileProcess", { c.input.getFullPathName(), c.output, c.options });

        if (c.error.isEmpty())
        {
            EXPECT_TRUE (result == juce::var (false));
        }
        else
        {
            ASSERT_TRUE (result.isObject());
            EXPECT_EQ (result["error"].toString(), c.error);
            EXPECT_TRUE (result == c.options);   // the options object itself comes back
        }

        if (output.getParentDirectory().isDirectory())
        {
            EXPECT_EQ (output.loadFileAsString(), "the user's good file");
        }
        else
        {
            // The engine must not create the folder it was asked to write into, even though the
            // call fails anyway.
            EXPECT_FALSE (output.getParentDirectory().exists());
        }

        EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFiles), before);
    }

    // Without an options object a failure cannot be carried: the call says false.
    EXPECT_TRUE (call (engine, "levelFileProcess", { in.getFullPathName(), old.withFileExtension ("mp3").getFullPathName(), juce::var() })
                 == juce::var (false));
}

TEST (AudioFileOutput, AFailedWriteKeepsTheTargetAndRemovesTheTemporaryFile)
{
    testing_support::TemporaryFolder folder;
    const auto target = folder.getChildFile ("target.wav");
    ASSERT_TRUE (target.replaceWithText ("good"));

    /** A stream that takes a few kilobytes and then fails, like a full disk. */
    struct FullDisk : public juce::OutputStream
    {
        explicit FullDisk (const juce::File& f) : file (f) {}
        bool write (const void* data, size_t n) override
        {
            // A write that would pass 4096 bytes in total is refused whole. The small WAV header
            // fits; the first block of 4096 frames * 2 channels * 2 bytes = 16384 bytes does not.
            if (written + n > 4096)
                return false;

            written += n;
            return file.appendData (data, n);
        }
        void flush() override {}
        // The WAV writer goes back to its header, so seeking has to succeed. Nothing moves,
        // though: written counts the bytes accepted so far and is no position in the file.
        bool setPosition (juce::int64) override { return true; }
        juce::int64 getPosition() override { return (juce::int64) written; }
        juce::File file;
        size_t written = 0;
    };

    juce::File temporary;
    {
        // The second argument makes the stream that the writer gets. FullDisk still appends to the
        // real temporary file, so there is something on disk to clean up.
        AudioFileOutput output (target, [] (const juce::File& f) { return std::make_unique<FullDisk> (f); });
        juce::WavAudioFormat wav;
        ASSERT_EQ (output.open (&wav, 48000, 2, 16), "");
        // Copied out because the checks on it run after output is destroyed, when it can no longer
        // be asked.
        temporary = output.getTemporaryFile();

        std::vector<float> left (4096, 0.1f), right (4096, 0.1f);
        const float* channels[] = { left.data(), right.data() };
        bool ok = true;

        for (int i = 0; i < 4 && ok; ++i)
            ok = output.write (channels, 4096);

        EXPECT_FALSE (ok);
        // commit() has to remember the failed write: it reports the failure and must not move the
        // partial file over the target.
        EXPECT_EQ (output.commit(), "writing " + target.getFullPathName() + " failed");
    }

    // Checked outside the block, so that the destructor has run as well, whichever step removes
    // the temporary file.
    EXPECT_EQ (target.loadFileAsString(), "good");
    EXPECT_FALSE (temporary.exists());
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (AudioFileOutput, ACompleteFileReplacesTheTarget)
{
    testing_support::TemporaryFolder folder;
    const auto target = folder.getChildFile ("target.flac");
    ASSERT_TRUE (target.replaceWithText ("old"));

    {
        AudioFileOutput output (target);
        juce::FlacAudioFormat flac;
        ASSERT_EQ (output.open (&flac, 44100, 1, 16), "");
        std::vector<float> samples (1000, 0.25f);
        const float* channels[] = { samples.data() };
        EXPECT_TRUE (output.write (channels, 1000));
        // commit() has to finish the FLAC stream before it replaces the target. The 1000 frames
        // read back below show that the file was complete at that moment.
        EXPECT_EQ (output.commit(), "");
    }

    const auto written = readAudio (target);
    EXPECT_EQ (written.frames(), 1000);
    // 0.25 is exactly 8192 of 32768 steps in 16 bits. The tolerance of 0.0001 is a little over
    // three such steps.
    EXPECT_NEAR (written.samples[500], 0.25f, 1.0e-4f);
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (AudioFileOutput, AFailedReplaceKeepsTheTargetAndRemovesTheTemporaryFile)
{
    testing_support::TemporaryFolder folder;

    // A folder with content cannot be replaced by a file.
    const auto target = folder.getChildFile ("busy.wav");
    ASSERT_TRUE (target.createDirectory());
    ASSERT_TRUE (target.getChildFile ("inside.txt").replaceWithText ("keep me"));

    juce::File temporary;
    {
        AudioFileOutput output (target);
        juce::WavAudioFormat wav;
        ASSERT_EQ (output.open (&wav, 48000, 1, 16), "");
        temporary = output.getTemporaryFile();
        std::vector<float> samples (100, 0.1f);
        const float* channels[] = { samples.data() };
        // Unlike the full disk, writing works here and the failure comes at the last step, when a
        // complete temporary file cannot take the target's place.
        EXPECT_TRUE (output.write (channels, 100));
        EXPECT_EQ (output.commit(), "cannot replace " + target.getFullPathName());
    }

    EXPECT_EQ (target.getChildFile ("inside.txt").loadFileAsString(), "keep me");
    EXPECT_FALSE (temporary.exists());
}

TEST_F (EngineTest, WritesTheFormatOfTheOutputsExtension)
{
    const auto input = sine (44100, 2, 2.0, 1000.0, -20.0);
    const auto in = write ("source.wav", input, 16);

    for (const char* extension : { ".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg" })
    {
        SCOPED_TRACE (extension);
        const auto out = folder.getChildFile (juce::String ("copy") + extension);
        const auto result = process (in, out, object ({ { "AdjustLevel_NoLimit", -6.0 }, { "NeedLimiting", false } }));
        EXPECT_FALSE (result.hasProperty ("error")) << result["error"].toString();

        const auto written = readAudio (out);
        EXPECT_EQ (written.rate, 44100);
        EXPECT_EQ (written.channels, 2);
        // Vorbis codes samples in blocks, so its length may differ by up to 2048 frames. The other
        // formats must keep the length exactly.
        EXPECT_NEAR ((double) written.frames(), (double) input.frames(), juce::String (extension) == ".ogg" ? 2048.0 : 0.0);
        // Loudness is compared rather than samples, so that the same check also holds for the
        // lossy format.
        EXPECT_NEAR (measure (written).integrated, measure (input).integrated - 6.0, 0.1);
    }
}

namespace
{
    /** The nominal bitrate of a Vorbis identification header, or -1. */
    int vorbisNominalBitrate (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        const auto* bytes = static_cast<const unsigned char*> (data.getData());
        // The leading byte 1 marks the identification header; the other Vorbis headers carry the
        // same word after a different byte. Only these 7 bytes are compared, without the literal's
        // closing zero.
        const char tag[] = "\x01vorbis";

        // The nominal rate fills bytes 20 to 23 after the start of the tag, and i + 23 < size
        // keeps the last of them inside the data. Adding on the left instead of subtracting from
        // the size also keeps an empty file from wrapping around.
        for (size_t i = 0; i + 7 + 16 < data.getSize(); ++i)
        {
            if (std::memcmp (bytes + i, tag, 7) != 0)
                continue;

            // Version (4), channels (1), rate (4), maximum (4), then nominal (4, little-endian).
            const auto* nominal = bytes + i + 7 + 4 + 1 + 4 + 4;
            return (int) ((uint32_t) nominal[0] | (uint32_t) nominal[1] << 8 | (uint32_t) nominal[2] << 16 | (uint32_t) nominal[3] << 24);
        }

        return -1;
    }
}

TEST_F (EngineTest, OggIsWrittenAtTheBestQualityTheFormatOffers)
{
    const auto in = write ("noise.wav", programme (44100, 2, 5.0, -20.0, 3.0, 7), 16);
    const auto out = folder.getChildFile ("copy.ogg");
    const auto result = process (in, out, object ({ { "AdjustLevel_NoLimit", 0.0 }, { "NeedLimiting", false } }));
    ASSERT_FALSE (result.hasProperty ("error")) << result["error"].toString();

    // The same noise at the lowest option, written directly, for comparison.
    const auto lowest = folder.getChildFile ("lowest.ogg");
    {
        juce::OggVorbisAudioFormat ogg;
        auto stream = std::make_unique<juce::FileOutputStream> (lowest);
        ASSERT_FALSE (stream->failedToOpen());
        // The last argument picks the quality option, 0 being the lowest. The writer owns the
        // stream only once it exists, so release() waits until the null check has passed;
        // otherwise the stream would leak or be deleted twice.
        std::unique_ptr<juce::AudioFormatWriter> writer (ogg.createWriterFor (stream.get(), 44100, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        const auto audio = readAudio (in);
        juce::AudioBuffer<float> buffer (2, (int) audio.frames());

        // readAudio gives interleaved samples, frame by frame: channel 1 of frame 10 is at index
        // 21.
        for (int f = 0; f < (int) audio.frames(); ++f)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, f, audio.samples[(size_t) (f * 2 + c)]);

        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    // The top option asks about 500 kbit/s of the encoder, the lowest about 64.
    const auto nominal = vorbisNominalBitrate (out);
    // Both limits lie well between the two rates, and the size factor of 4 stays well below the
    // 500 / 64 = 7.8 that the nominal rates suggest.
    EXPECT_GT (nominal, 320000) << "nominal bitrate " << nominal;
    EXPECT_LT (vorbisNominalBitrate (lowest), 100000);
    EXPECT_GT (out.getSize(), 4 * lowest.getSize());
}

TEST_F (EngineTest, EveryDepthReadIsWrittenWhereTheWriterHasIt)
{
    if (! toolExists ("sox"))
        GTEST_SKIP() << "sox makes the files";

    struct Case
    {
        const char* input;
        std::vector<std::string> encoding;
        const char* output;
        int writtenBits;
        juce::String note;     // empty: none
    };

    // A depth the target's writer has is kept without a note. Deeper input falls to 24 bits with a
    // note, and the 64-bit float file is named there as 32-bit.
    const Case cases[] = {
        { "i16.aiff", { "-b", "16" }, "copy.aiff", 16, {} },
        { "i24.aiff", { "-b", "24" }, "copy.aiff", 24, {} },
        { "i32.aiff", { "-b", "32" }, "copy.aiff", 24, "written with 24-bit samples: AIFF file has no 32-bit ones" },
        { "i32.wav", { "-b", "32", "-e", "signed-integer" }, "copy.flac", 24, "written with 24-bit samples: FLAC file has no 32-bit ones" },
        { "f64.wav", { "-b", "64", "-e", "floating-point" }, "copy.aiff", 24, "written with 24-bit samples: AIFF file has no 32-bit ones" },
        { "i16.wav", { "-b", "16" }, "copy.flac", 16, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        const auto in = folder.getChildFile (c.input);
        // sox applies format options to the file named after them. With -n as the empty input, the
        // rate, channels and encoding therefore describe the file that is made.
        std::vector<std::string> argv { "sox", "-n", "-r", "48000", "-c", "2" };
        argv.insert (argv.end(), c.encoding.begin(), c.encoding.end());
        argv.insert (argv.end(), { in.getFullPathName().toStdString(), "synth", "1", "sine", "1000", "vol", "0.25" });
        ASSERT_TRUE (runTool (argv));

        const auto out = folder.getChildFile (c.output);
        // Several rows share an output name, and a file from an earlier row must not pass for this
        // one's result.
        out.deleteFile();
        auto options = object ({ { "AdjustLevel_NoLimit", -3.0 } });
        ASSERT_TRUE (process (in, out, options).isObject());
        EXPECT_FALSE (options.hasProperty ("error")) << options["error"].toString();
        EXPECT_EQ (options["note"].toString(), c.note);

        int bits = 0;
        const auto copy = readAudio (out, &bits);
        EXPECT_EQ (bits, c.writtenBits);
        EXPECT_EQ (copy.frames(), 48000);
        // A factor of 0.25 is -12.04 dB, so the expected peak is about -15.04 dB.
        EXPECT_NEAR (measure (copy).samplePeakDb, 20.0 * std::log10 (0.25) - 3.0, 0.01);
    }
}
