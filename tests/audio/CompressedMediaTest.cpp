// FLAC, Ogg and MP3 files made by sox and ffmpeg, then chained, cut or given
// a header that claims another length: the level engine measures and copies
// the audio the file really holds, names a file that ends early, and never
// pads a copy with silence the file does not have.

#include "audio/LevelEngine.h"

#include "ExternalTool.h"
#include "LevelEngineCalls.h"
#include "TestSignals.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace testsignals;

namespace
{
    struct ProgressCount : public CoreJSListener
    {
        void evaluate (const juce::String&, juce::var& result) override
        {
            ++lines;
            result = juce::var();
        }

        int lines = 0;
    };

    juce::var object()
    {
        return juce::var (new juce::DynamicObject());
    }

    unsigned char* bytesOf (juce::MemoryBlock& block) { return static_cast<unsigned char*> (block.getData()); }

    /** The Ogg page checksum: CRC-32, polynomial 0x04c11db7, no reflection, starting at 0. */
    juce::uint32 oggChecksum (const unsigned char* data, size_t size)
    {
        juce::uint32 crc = 0;

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= (juce::uint32) data[i] << 24;

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }

        return crc;
    }

    /** Sets the granule of the last page of an Ogg stream, with its checksum. */
    bool setLastGranule (juce::MemoryBlock& file, juce::uint64 granule)
    {
        auto* b = bytesOf (file);
        size_t last = std::string::npos;

        for (size_t o = 0; o + 27 <= file.getSize(); ++o)
            if (std::memcmp (b + o, "OggS", 4) == 0)
                last = o;

        if (last == std::string::npos)
            return false;

        size_t size = 27 + b[last + 26];

        for (int s = 0; s < b[last + 26]; ++s)
            size += b[last + 27 + s];

        if (last + size > file.getSize())
            return false;

        for (int i = 0; i < 8; ++i)
            b[last + 6 + i] = (unsigned char) (granule >> (8 * i));

        std::memset (b + last + 22, 0, 4);
        const auto crc = oggChecksum (b + last, size);

        for (int i = 0; i < 4; ++i)
            b[last + 22 + i] = (unsigned char) (crc >> (8 * i));

        return true;
    }

    /** Sets the 36-bit total of a FLAC stream's STREAMINFO. */
    bool setFlacTotal (juce::MemoryBlock& file, juce::uint64 total)
    {
        auto* b = bytesOf (file);

        if (file.getSize() < 42 || std::memcmp (b, "fLaC", 4) != 0 || (b[4] & 0x7f) != 0)
            return false;

        // Bytes 18 to 25 hold 20 bits of rate, 3 of channels, 5 of depth, then the 36 of the total.
        b[21] = (unsigned char) ((b[21] & 0xf0) | ((total >> 32) & 0x0f));

        for (int i = 0; i < 4; ++i)
            b[22 + i] = (unsigned char) (total >> (24 - 8 * i));

        return true;
    }

    /** Sets the frame count of an MP3 file's Xing or Info frame. */
    bool setMp3Frames (juce::MemoryBlock& file, juce::uint32 frames)
    {
        auto* b = bytesOf (file);

        for (size_t o = 0; o + 12 <= std::min<size_t> (file.getSize(), 4096); ++o)
        {
            if (std::memcmp (b + o, "Xing", 4) == 0 || std::memcmp (b + o, "Info", 4) == 0)
            {
                if ((b[o + 7] & 1) == 0)
                    return false;

                for (int i = 0; i < 4; ++i)
                    b[o + 8 + i] = (unsigned char) (frames >> (24 - 8 * i));

                return true;
            }
        }

        return false;
    }

    struct CompressedMedia : public ::testing::Test
    {
        CompressedMedia() { engine.progressListeners.add (&progress); }

        void SetUp() override
        {
            if (! toolExists ("sox") || ! toolExists ("ffmpeg"))
                GTEST_SKIP() << "sox and ffmpeg make the files";
        }

        juce::var call (const char* name, juce::Array<juce::var> scriptArguments)
        {
            return callLevelEngine (engine, name, std::move (scriptArguments));
        }

        juce::var analyse (const juce::File& file, juce::var options = object())
        {
            return call ("levelFileAnalyse", { file.getFullPathName(), options });
        }

        /** The copy at -3 dB, as a WAV file; its frames, or -1 when none was written. */
        int64_t copyFrames (const juce::File& file, juce::var& options)
        {
            const auto out = folder.getChildFile ("copy.wav");
            out.deleteFile();
            options = object();
            options.getDynamicObject()->setProperty ("AdjustLevel_NoLimit", -3.0);
            const auto result = call ("levelFileProcess", { file.getFullPathName(), out.getFullPathName(), options });
            return result.isObject() && ! options.hasProperty ("error") && out.existsAsFile() ? readAudio (out).frames() : -1;
        }

        juce::File sox (const juce::String& name, std::vector<std::string> layout, const std::string& seconds)
        {
            const auto file = folder.getChildFile (name);
            std::vector<std::string> argv { "sox", "-n" };
            argv.insert (argv.end(), layout.begin(), layout.end());
            argv.insert (argv.end(), { file.getFullPathName().toStdString(), "synth", seconds, "sine", "440", "vol", "0.5" });
            EXPECT_TRUE (runTool (argv)) << name;
            return file;
        }

        juce::File joined (const juce::String& name, const juce::File& a, const juce::File& b)
        {
            juce::MemoryBlock bytes, second;
            EXPECT_TRUE (a.loadFileAsData (bytes) && b.loadFileAsData (second));
            bytes.append (second.getData(), second.getSize());
            const auto file = folder.getChildFile (name);
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            return file;
        }

        juce::File edited (const juce::File& source, const juce::String& name, const std::function<bool (juce::MemoryBlock&)>& edit)
        {
            juce::MemoryBlock bytes;
            EXPECT_TRUE (source.loadFileAsData (bytes));
            EXPECT_TRUE (edit (bytes)) << name;
            const auto file = folder.getChildFile (name);
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            return file;
        }

        testing_support::TemporaryFolder folder;
        ProgressCount progress;
        LevelEngine engine;
    };
}

TEST_F (CompressedMedia, AChainedOggFileIsReadAsFarAsItsFirstLinksLayoutGoes)
{
    const auto stereo = sox ("st.ogg", { "-r", "44100", "-c", "2" }, "0.5");
    const auto another = sox ("st2.ogg", { "-r", "44100", "-c", "2" }, "0.5");
    const auto mono = sox ("mo.ogg", { "-r", "44100", "-c", "1" }, "0.5");
    const auto six = sox ("six.ogg", { "-r", "44100", "-c", "6" }, "0.5");
    const auto faster = sox ("fast.ogg", { "-r", "48000", "-c", "2" }, "0.5");

    struct Case
    {
        const char* name;
        juce::File first, second;
        int64_t frames;          // what is read: the first link, or both
        juce::String warning;    // empty: none
    };

    const Case cases[] = {
        { "stereo, then mono", stereo, mono, 22050,
          "\"chain.ogg\" is cut short after 0.5 s: the next link of the chain has 1 channel at 44100 Hz where the first has 2 channels at 44100 Hz" },
        { "six channels, then mono", six, mono, 22050,
          "\"chain.ogg\" is cut short after 0.5 s: the next link of the chain has 1 channel at 44100 Hz where the first has 6 channels at 44100 Hz" },
        { "mono, then stereo", mono, stereo, 22050,
          "\"chain.ogg\" is cut short after 0.5 s: the next link of the chain has 2 channels at 44100 Hz where the first has 1 channel at 44100 Hz" },
        { "another rate", stereo, faster, 22050,
          "\"chain.ogg\" is cut short after 0.5 s: the next link of the chain has 2 channels at 48000 Hz where the first has 2 channels at 44100 Hz" },
        { "the same layout twice", stereo, another, 44100, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto chain = joined ("chain.ogg", c.first, c.second);
        const auto result = analyse (chain);
        ASSERT_TRUE (result.isObject());
        EXPECT_EQ (result["warning"].toString(), c.warning);
        EXPECT_GT ((double) result["LUFS"], -20.0);

        juce::var options;
        EXPECT_EQ (copyFrames (chain, options), c.frames) << options["error"].toString();
        EXPECT_EQ (options["warning"].toString(), c.warning);
    }
}

TEST_F (CompressedMedia, ALengthAHeaderClaimsIsNotTrusted)
{
    const auto flac = sox ("three.flac", { "-r", "44100", "-c", "2" }, "3");
    const auto ogg = sox ("three.ogg", { "-r", "44100", "-c", "2" }, "3");
    const auto mp3 = folder.getChildFile ("three.mp3");
    ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=3:sample_rate=44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k",
                            mp3.getFullPathName().toStdString() }));

    struct Case
    {
        const char* name;
        juce::File source;
        std::function<bool (juce::MemoryBlock&)> claim;
    };

    const Case cases[] = {
        { "FLAC claiming 60 s", flac, [] (juce::MemoryBlock& b) { return setFlacTotal (b, 60 * 44100); } },
        { "FLAC claiming 2^32 - 1 frames", flac, [] (juce::MemoryBlock& b) { return setFlacTotal (b, 0xffffffffu); } },
        { "Ogg whose last granule says 60 s", ogg, [] (juce::MemoryBlock& b) { return setLastGranule (b, 60 * 44100); } },
        { "Ogg whose last granule says 2^32 - 2", ogg, [] (juce::MemoryBlock& b) { return setLastGranule (b, 0xfffffffeu); } },
        { "MP3 whose Info frame counts 60 s", mp3, [] (juce::MemoryBlock& b) { return setMp3Frames (b, 60 * 44100 / 1152); } },
        { "MP3 whose Info frame counts 2^31 - 1 frames", mp3, [] (juce::MemoryBlock& b) { return setMp3Frames (b, 0x7fffffffu); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto honest = analyse (c.source);
        ASSERT_TRUE (honest.isObject());
        EXPECT_FALSE (honest.hasProperty ("warning")) << honest["warning"].toString();
        juce::var options;
        const auto frames = copyFrames (c.source, options);
        ASSERT_GT (frames, 3 * 44100 - 2000);

        const auto lying = edited (c.source, "lying" + c.source.getFileExtension(), c.claim);
        progress.lines = 0;
        const auto result = analyse (lying);
        ASSERT_TRUE (result.isObject());

        // Only the 3 s the file holds are read: a progress line per block of
        // them, not per block of the claim.
        EXPECT_LT (progress.lines, (frames + 4096) / LoudnessMeterCore::maxFeedFrames + 4);
        EXPECT_NEAR ((double) result["LUFS"], (double) honest["LUFS"], 0.01);
        EXPECT_NEAR ((double) result["LRA"], (double) honest["LRA"], 0.01);
        EXPECT_TRUE (result["warning"].toString().startsWith ("\"" + lying.getFileName() + "\" is cut short after 3.0 s: its header claims "))
            << result["warning"].toString();

        // Without a true length the last packet is not trimmed: Vorbis may
        // give up to half a block more, MP3 up to a frame (both the file's
        // own decoded samples).
        const auto copied = copyFrames (lying, options);
        EXPECT_GE (copied, frames - 1152) << options["error"].toString();
        EXPECT_LE (copied, frames + 4096);
        EXPECT_TRUE (options["warning"].toString().contains ("is cut short after 3.0 s"));
    }
}

TEST_F (CompressedMedia, ACutFileIsCopiedAsFarAsItGoesWithoutInventedSilence)
{
    const auto flac = sox ("long.flac", { "-r", "44100", "-c", "2" }, "20");
    const auto ogg = sox ("long.ogg", { "-r", "44100", "-c", "2" }, "20");
    const auto mp3 = folder.getChildFile ("long.mp3");
    ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=20:sample_rate=44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k",
                            mp3.getFullPathName().toStdString() }));

    for (const auto& source : { flac, ogg, mp3 })
    {
        SCOPED_TRACE (source.getFileName());
        const auto cut = edited (source, "cut" + source.getFileExtension(),
                                 [] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 2, false); return true; });

        const auto result = analyse (cut);
        ASSERT_TRUE (result.isObject());

        const auto out = folder.getChildFile ("copy.wav");
        out.deleteFile();
        auto options = object();
        options.getDynamicObject()->setProperty ("AdjustLevel_NoLimit", 0.0);
        ASSERT_TRUE (call ("levelFileProcess", { cut.getFullPathName(), out.getFullPathName(), options }).isObject());
        ASSERT_FALSE (options.hasProperty ("error")) << options["error"].toString();
        const auto copy = readAudio (out);

        // About half of the 20 s, and the tone goes on to the copy's end: at
        // most the frame the cut went through (an MP3 frame decoded without
        // its end) is not the tone.
        EXPECT_GT (copy.frames(), 5 * 44100);
        EXPECT_LT (copy.frames(), 15 * 44100);
        float tail = 0, peak = 0;

        for (int64_t f = 0; f < copy.frames() - 1152; ++f)
        {
            const auto x = std::abs (copy.samples[(size_t) (f * copy.channels)]);
            peak = std::max (peak, x);

            if (f >= copy.frames() - 1152 - 200)
                tail = std::max (tail, x);
        }

        EXPECT_GT (peak, 0.05f);
        EXPECT_GT (tail, 0.9f * peak) << copy.frames() << " frames";

        // A FLAC header says how long the stream is: a cut file is named so.
        if (source == flac)
        {
            EXPECT_TRUE (result["warning"].toString().startsWith ("\"cut.flac\" is cut short after ")) << result["warning"].toString();
        }
    }
}

TEST_F (CompressedMedia, AnMp3ThatEndsInSilenceKeepsItsSilence)
{
    // Digital silence decodes to zeros, as the decoder's padding after the
    // last frame does: only the padding is left out.
    const auto mp3 = folder.getChildFile ("quiet-end.mp3");
    ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=2:sample_rate=44100,apad=pad_dur=1", "-ac", "2", "-c:a", "libmp3lame",
                            "-b:a", "128k", mp3.getFullPathName().toStdString() }));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mp3.loadFileAsData (bytes));
    const auto plain = edited (mp3, "no-count.mp3", [] (juce::MemoryBlock& b) { return setMp3Frames (b, 0); });

    juce::var options;
    const auto counted = copyFrames (mp3, options);
    EXPECT_GT (counted, 3 * 44100);
    EXPECT_GE (copyFrames (plain, options), counted - 1152);
}
