// FLAC, Ogg and MP3 files made by sox and ffmpeg, then chained, cut or given
// a header that claims another length: the level engine measures and copies
// the audio the file really holds, names a file that ends early, and never
// pads a copy with silence the file does not have.

#include "audio/LevelEngine.h"

#include "ExternalTool.h"
#include "EngineTestSupport.h"
#include "ReferenceMeter.h"
#include "TestSignals.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>

#include <unistd.h>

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

    /** MPEG-1 layer I at 32 kHz, mono, 128 kbit/s, which no common encoder
        writes: each frame's third subband holds one value, a tone near
        1250 Hz. */
    juce::MemoryBlock layerOneFrames (int count)
    {
        constexpr int frameBytes = 192;
        juce::MemoryBlock file ((size_t) (count * frameBytes), true);

        for (int n = 0; n < count; ++n)
        {
            auto* frame = bytesOf (file) + n * frameBytes;
            int bit = 0;
            auto put = [&] (juce::uint32 value, int bits)
            {
                for (int b = bits - 1; b >= 0; --b, ++bit)
                    if (((value >> b) & 1) != 0)
                        frame[bit / 8] |= (unsigned char) (0x80 >> (bit % 8));
            };

            put (0xffff48c0u, 32);            // sync, MPEG-1, layer I, no CRC, 128 kbit/s, 32 kHz, mono

            for (int subband = 0; subband < 32; ++subband)
                put (subband == 2 ? 7 : 0, 4);  // 8-bit samples in subband 2 only

            put (6, 6);                       // its scale factor: 0.5

            for (int sample = 0; sample < 12; ++sample)
                put (0xc0, 8);                // half of the scale
        }

        return file;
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
            return enginetests::call (engine, name, std::move (scriptArguments));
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

        juce::File sox (const juce::String& name, std::vector<std::string> layout, const std::string& seconds,
                        std::vector<std::string> effects = {})
        {
            const auto file = folder.getChildFile (name);
            std::vector<std::string> argv { "sox", "-n" };
            argv.insert (argv.end(), layout.begin(), layout.end());
            argv.insert (argv.end(), { file.getFullPathName().toStdString(), "synth", seconds, "sine", "440", "vol", "0.5" });
            argv.insert (argv.end(), effects.begin(), effects.end());
            EXPECT_TRUE (runTool (argv)) << name;
            return file;
        }

        /** An MP3 that ffmpeg makes from a lavfi graph (the "-i" argument) with the given encoder options. */
        juce::File mp3 (const juce::String& name, const std::string& graph, std::vector<std::string> encoding = { "-b:a", "128k" })
        {
            const auto file = folder.getChildFile (name);
            std::vector<std::string> argv { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", graph,
                                            "-c:a", "libmp3lame" };
            argv.insert (argv.end(), encoding.begin(), encoding.end());
            argv.push_back (file.getFullPathName().toStdString());
            EXPECT_TRUE (runTool (argv)) << name;
            return file;
        }

        /** MPEG layer II that ffmpeg makes from a lavfi graph, at the bit rate given. */
        juce::File mp2 (const juce::String& name, const std::string& graph, const std::string& bitRate)
        {
            const auto file = folder.getChildFile (name);
            EXPECT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", graph, "-ac", "2",
                                    "-c:a", "mp2", "-b:a", bitRate, "-f", "mp2", file.getFullPathName().toStdString() })) << name;
            return file;
        }

        /** The file as ffmpeg decodes it, as floats. */
        Audio decodedByFfmpeg (const juce::File& file)
        {
            const auto wav = folder.getChildFile (file.getFileNameWithoutExtension() + "-ffmpeg.wav");
            EXPECT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", file.getFullPathName().toStdString(),
                                    "-c:a", "pcm_f32le", wav.getFullPathName().toStdString() }));
            return readAudio (wav);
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

TEST_F (CompressedMedia, AChainedFileIsReadAsFarAsItsFirstLayoutGoes)
{
    const auto stereo = sox ("st.ogg", { "-r", "44100", "-c", "2" }, "0.5");
    const auto another = sox ("st2.ogg", { "-r", "44100", "-c", "2" }, "0.5");
    const auto mono = sox ("mo.ogg", { "-r", "44100", "-c", "1" }, "0.5");
    const auto six = sox ("six.ogg", { "-r", "44100", "-c", "6" }, "0.5");
    const auto faster = sox ("fast.ogg", { "-r", "48000", "-c", "2" }, "0.5");

    // MP3 files one after the other: a stream whose frames change the layout.
    const std::string tone = "sine=frequency=440:duration=0.5:sample_rate=";
    const auto stereoMp3 = mp3 ("st.mp3", tone + "44100", { "-ac", "2" });
    const auto monoMp3 = mp3 ("mo.mp3", tone + "44100", { "-ac", "1" });
    const auto slowerMp3 = mp3 ("slow.mp3", tone + "22050", { "-ac", "2" });

    struct Case
    {
        const char* name;
        juce::File first, second;
        int64_t frames;          // what is read: the first file, or both
        juce::String warning;    // empty: none
    };

    const Case cases[] = {
        { "Ogg: stereo, then mono", stereo, mono, 22050,
          "\"chain.ogg\" is cut short after 0.5 s: the next link of the chain has 1 channel at 44100 Hz where the first has 2 channels at 44100 Hz" },
        { "Ogg: six channels, then mono", six, mono, 22050,
          "\"chain.ogg\" is cut short after 0.5 s: the next link of the chain has 1 channel at 44100 Hz where the first has 6 channels at 44100 Hz" },
        { "Ogg: mono, then stereo", mono, stereo, 22050,
          "\"chain.ogg\" is cut short after 0.5 s: the next link of the chain has 2 channels at 44100 Hz where the first has 1 channel at 44100 Hz" },
        { "Ogg: another rate", stereo, faster, 22050,
          "\"chain.ogg\" is cut short after 0.5 s: the next link of the chain has 2 channels at 48000 Hz where the first has 2 channels at 44100 Hz" },
        { "Ogg: the same layout twice", stereo, another, 44100, {} },
        { "MP3: stereo, then mono", stereoMp3, monoMp3, 22050,
          "\"chain.mp3\" is cut short after 0.5 s: the stream goes on with 1 channel at 44100 Hz where it starts with 2 channels at 44100 Hz" },
        { "MP3: 44100 Hz, then 22050 Hz", stereoMp3, slowerMp3, 22050,
          "\"chain.mp3\" is cut short after 0.5 s: the stream goes on with 2 channels at 22050 Hz where it starts with 2 channels at 44100 Hz" },
        { "MP3: mono, then stereo", monoMp3, stereoMp3, 22050,
          "\"chain.mp3\" is cut short after 0.5 s: the stream goes on with 2 channels at 44100 Hz where it starts with 1 channel at 44100 Hz" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto chain = joined ("chain" + c.first.getFileExtension(), c.first, c.second);
        const auto result = analyse (chain);
        ASSERT_TRUE (result.isObject());
        EXPECT_EQ (result["warning"].toString(), c.warning);
        EXPECT_NEAR ((double) result["LUFS"], (double) analyse (c.first)["LUFS"], 0.05);

        juce::var options;
        EXPECT_EQ (copyFrames (chain, options), c.frames) << options["error"].toString();
        EXPECT_EQ (options["warning"].toString(), c.warning);
    }
}

TEST_F (CompressedMedia, AnErasedBlockIsNotANewStream)
{
    if (! toolExists ("espeak-ng"))
        GTEST_SKIP() << "espeak-ng speaks the programme";

    // Ten seconds of speech over a music bed, 256 kbit/s at 48 kHz: every
    // frame takes 768 bytes, the first one (the Info frame) after the tag.
    const auto speech = folder.getChildFile ("speech.wav");
    ASSERT_TRUE (runTool ({ "espeak-ng", "-w", speech.getFullPathName().toStdString(),
                            "A careful listener hears every word of the news, read slowly over a quiet bed of music, "
                            "while the level stays the same from the start of the programme to its very end." }));
    const auto clean = folder.getChildFile ("clean.mp3");
    ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", speech.getFullPathName().toStdString(),
                            "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=10,volume=0.1,tremolo=f=0.5:d=0.6",
                            "-filter_complex", "[0:a]aresample=48000,pan=stereo|c0=c0|c1=c0[s];[s][1:a]amix=inputs=2:duration=longest:normalize=0",
                            "-c:a", "libmp3lame", "-b:a", "256k", "-ar", "48000", "-ac", "2", clean.getFullPathName().toStdString() }));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (clean.loadFileAsData (bytes));
    const auto* b = bytesOf (bytes);
    const auto first = 10 + (juce::int64) (b[6] << 21 | b[7] << 14 | b[8] << 7 | b[9]);
    ASSERT_EQ (b[first], 0xff);
    constexpr juce::int64 frameBytes = 768;
    const auto frames = (juce::int64) bytes.getSize() - first;
    ASSERT_EQ (frames % frameBytes, 0);

    struct Case
    {
        const char* name;
        juce::int64 at, erased;      // the bytes set to 0xff
        juce::int64 header;          // or the frame whose header says 44100 Hz; -1: none
    };

    const auto middle = first + frames / frameBytes / 2 * frameBytes;
    const Case cases[] = {
        { "8192 bytes erased near the middle", first + frames / 2 + 100, 8192, -1 },
        { "6000 bytes erased from within a frame", middle + 300, 6000, -1 },
        { "a frame's header says 44100 Hz", 0, 0, middle },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto damaged = bytes;
        auto* d = bytesOf (damaged);
        std::memset (d + c.at, 0xff, (size_t) c.erased);

        if (c.header >= 0)
            d[c.header + 2] &= 0xf3;

        const auto file = folder.getChildFile ("damaged.mp3");
        ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));

        // The bytes from the end of the frame the damage starts in to the
        // next whole frame are no audio: named, with the time they stand at.
        juce::String named;

        if (c.erased > 0)
        {
            const auto from = first + ((c.at - first) / frameBytes + 1) * frameBytes;
            const auto to = first + ((c.at + c.erased - first + frameBytes - 1) / frameBytes) * frameBytes;
            named = "\"damaged.mp3\" holds " + juce::File::descriptionOfSizeInBytes (to - from) + " that are not audio at ";
        }

        // ffmpeg believes the one header of another rate and resamples what
        // follows: there the clean file, one frame longer, is the reference.
        const auto decoded = decodedByFfmpeg (c.header >= 0 ? clean : file);
        ASSERT_GT (decoded.frames(), 9 * 48000);
        const auto ours = measure (decoded);

        juce::var options = object();
        const auto result = analyse (file, options);
        ASSERT_TRUE (result.isObject()) << options["error"].toString();
        const auto copied = copyFrames (file, options);
        const auto copyWarning = options["warning"].toString();

        for (const auto& said : { result["warning"].toString(), copyWarning })
        {
            if (named.isEmpty())
            {
                EXPECT_EQ (said, juce::String());
            }
            else
            {
                EXPECT_TRUE (said.startsWith (named)) << said;
                EXPECT_TRUE (said.endsWith (" s")) << said;
                EXPECT_NEAR (said.fromLastOccurrenceOf (" at ", false, false).getDoubleValue(),
                             (double) (c.at - first) / (double) frameBytes * 1152.0 / 48000.0, 0.1) << said;
            }
        }

        // The figures are those of all ten seconds, as ffmpeg decodes them;
        // a frame the damage starts in decodes here and not there.
        EXPECT_NEAR ((double) result["LUFS"], ours.integrated, 0.05);
        EXPECT_NEAR ((double) result["LUFS"], reference (decoded).integrated, 0.1);
        EXPECT_NEAR ((double) result["LRA"], ours.range, 0.1);
        EXPECT_NEAR ((double) copied, (double) decoded.frames(), 3 * 1152);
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
    EXPECT_EQ (counted, 3 * 44100);
    EXPECT_GE (copyFrames (plain, options), counted - 1152);
}

TEST_F (CompressedMedia, AClaimShorterThanTheAudioDropsNothing)
{
    // A fade over the first 10 s: a measurement of a part differs from one of the whole.
    const auto flac = sox ("faded.flac", { "-r", "44100", "-c", "2" }, "20", { "fade", "q", "10" });
    const auto ogg = sox ("faded.ogg", { "-r", "44100", "-c", "2" }, "20", { "fade", "q", "10" });
    const auto cbr = mp3 ("faded.mp3", "sine=frequency=440:duration=20:sample_rate=44100,afade=t=in:d=10");

    // Noise at the start makes the first frames 320 kbit/s, the quiet rest
    // far less: an estimate from the first frame's rate is a fraction of it.
    const auto vbr = mp3 ("noise-first.mp3",
                          "anoisesrc=d=2:a=0.5:r=44100[n];sine=frequency=440:duration=40:sample_rate=44100,volume=0.1[s];[n][s]concat=v=0:a=1",
                          { "-q:a", "0", "-write_xing", "0" });

    // Two ordinary files one after the other: the first one's Info frame
    // counts its own frames only.
    const auto intro = mp3 ("intro.mp3", "sine=frequency=880:duration=2:sample_rate=44100,volume=0.01");
    const auto song = mp3 ("song.mp3", "sine=frequency=440:duration=20:sample_rate=44100,volume=0.5");
    const auto both = joined ("intro-song.mp3", intro, song);

    struct Case
    {
        const char* name;
        juce::File file;
        juce::File oracle;      // the honest file the engine reads alike; none: ffmpeg's decoding of the file
        int64_t slack = 0;      // frames the copy may lack
    };

    const Case cases[] = {
        { "FLAC whose STREAMINFO says 48000 frames",
          edited (flac, "short-info.flac", [] (juce::MemoryBlock& b) { return setFlacTotal (b, 48000); }), flac },
        // The last page's granule trims its last packet (at most a block).
        { "Ogg whose last granule says 4410",
          edited (ogg, "low-granule.ogg", [] (juce::MemoryBlock& b) { return setLastGranule (b, 4410); }), ogg, 2048 },
        { "MP3 whose Info frame counts 20 frames",
          edited (cbr, "few-frames.mp3", [] (juce::MemoryBlock& b) { return setMp3Frames (b, 20); }), cbr },
        { "VBR MP3 without a Xing frame that starts at 320 kbit/s", vbr, {} },
        { "cat intro.mp3 song.mp3", both, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double expectedLoudness = 0;
        int64_t expectedFrames = 0, slack = c.slack;
        juce::var options;

        if (c.oracle != juce::File())
        {
            const auto honest = analyse (c.oracle);
            ASSERT_TRUE (honest.isObject());
            expectedLoudness = (double) honest["LUFS"];
            expectedFrames = copyFrames (c.oracle, options);
        }
        else
        {
            // Another decoder may keep or drop an encoder delay and a
            // frame of padding more or less than a gapless one.
            const auto decoded = decodedByFfmpeg (c.file);
            ASSERT_GT (decoded.frames(), 20 * 44100);
            expectedLoudness = reference (decoded).integrated;
            expectedFrames = decoded.frames();
            slack = 3 * 1152;
        }

        const auto result = analyse (c.file);
        ASSERT_TRUE (result.isObject());
        EXPECT_NEAR ((double) result["LUFS"], expectedLoudness, 0.1);
        EXPECT_FALSE (result.hasProperty ("warning")) << result["warning"].toString();

        const auto copied = copyFrames (c.file, options);
        EXPECT_NEAR ((double) copied, (double) expectedFrames, (double) slack) << options["error"].toString();
        EXPECT_FALSE (options.hasProperty ("warning")) << options["warning"].toString();
    }
}

TEST_F (CompressedMedia, EveryMpegVersionAndLayerIsReadWholeAndGapless)
{
    const auto layerOne = folder.getChildFile ("layer1.mp3");
    const auto frames = layerOneFrames (250);
    ASSERT_TRUE (layerOne.replaceWithData (frames.getData(), frames.getSize()));

    struct Case
    {
        const char* name;
        juce::File file;
        int rate, channels;
        int64_t frames;         // the source's length (an encoder's delay and padding left out); -1: as ffmpeg decodes it
    };

    const std::string tone = "sine=frequency=440:duration=3:sample_rate=";
    const Case cases[] = {
        { "MPEG-1 layer III", mp3 ("m1l3.mp3", tone + "44100", { "-ac", "2", "-b:a", "128k" }), 44100, 2, 3 * 44100 },
        { "MPEG-2 layer III", mp3 ("m2l3.mp3", tone + "22050", { "-ac", "2", "-b:a", "32k" }), 22050, 2, 3 * 22050 },
        { "MPEG-2.5 layer III", mp3 ("m25l3.mp3", tone + "8000", { "-ac", "1", "-b:a", "16k" }), 8000, 1, 3 * 8000 },
        { "MPEG-1 layer II", mp2 ("m1l2.mp3", tone + "48000", "192k"), 48000, 2, -1 },
        { "MPEG-2 layer II", mp2 ("m2l2.mp3", tone + "22050", "64k"), 22050, 2, -1 },
        { "MPEG-1 layer I", layerOne, 32000, 1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto decoded = decodedByFfmpeg (c.file);
        ASSERT_EQ (decoded.rate, c.rate);
        ASSERT_EQ (decoded.channels, c.channels);
        ASSERT_GT (decoded.frames(), 2 * c.rate);

        const auto result = analyse (c.file);
        ASSERT_TRUE (result.isObject());
        EXPECT_FALSE (result.hasProperty ("warning")) << result["warning"].toString();
        // The meter's own figure for another decoder's samples: at 8 kHz its
        // K-weighting and libebur128's part by a few tenths of a dB.
        EXPECT_NEAR ((double) result["LUFS"], measure (decoded).integrated, 0.05);

        juce::var options;
        const auto out = folder.getChildFile ("copy.wav");
        EXPECT_EQ (copyFrames (c.file, options), c.frames >= 0 ? c.frames : decoded.frames()) << options["error"].toString();
        const auto copy = readAudio (out);
        EXPECT_EQ (copy.rate, c.rate);
        EXPECT_EQ (copy.channels, c.channels);
    }
}

TEST_F (CompressedMedia, OnlyADecodeErrorOrARealCountNamesAFileCutShort)
{
    const std::string tone = "sine=frequency=440:duration=30:sample_rate=44100";
    const auto counted = mp3 ("counted.mp3", tone);
    const auto plain = mp3 ("plain.mp3", tone, { "-b:a", "128k", "-write_xing", "0" });
    const auto vbr = mp3 ("vbr.mp3", tone, { "-q:a", "4", "-write_xing", "0" });
    const auto flac = sox ("whole.flac", { "-r", "44100", "-c", "2" }, "30");
    const auto unknownTotal = edited (flac, "unknown-total.flac", [] (juce::MemoryBlock& b) { return setFlacTotal (b, 0); });
    const auto half = [] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 2, false); return true; };

    struct Case
    {
        const char* name;
        juce::File file;
        juce::String reason;     // what the warning ends with; empty: none
        juce::String warning;    // or the whole warning, when it names no cut
    };

    const Case cases[] = {
        // A size-based estimate is 0.2 s off, and 1.3 s with the bytes after
        // the audio, which are named for what they are.
        { "an MP3 without a Xing frame: its length is an estimate", plain, {} },
        { "an MP3 at 64 kbit/s without a Xing frame", mp3 ("low-rate.mp3", tone, { "-b:a", "64k", "-write_xing", "0" }), {} },
        { "an MP3 without a Xing frame, 20000 zero bytes after its audio",
          edited (plain, "padded.mp3", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() + 20000, true); return true; }), {},
          "\"padded.mp3\" ends with 19.5 KB that are not audio" },
        { "a VBR MP3 without a Xing frame", vbr, {} },
        { "an MP3 without a Xing frame, its second half lost", edited (plain, "plain-half.mp3", half), {} },
        { "an MP3 whose Info frame counts its frames, its second half lost", edited (counted, "counted-half.mp3", half),
          ": its header claims 30.0 s" },
        { "the same without an ID3 tag before the Info frame",
          edited (mp3 ("untagged.mp3", tone, { "-b:a", "128k", "-id3v2_version", "0" }), "untagged-half.mp3", half),
          ": its header claims 30.0 s" },
        { "an MPEG-2.5 mono MP3 whose Info frame counts its frames, its second half lost",
          edited (mp3 ("low.mp3", "sine=frequency=440:duration=30:sample_rate=8000", { "-ac", "1", "-b:a", "8k" }), "low-half.mp3", half),
          ": its header claims 30.0 s" },
        { "a FLAC whose STREAMINFO counts none, its second half lost: its last frame does not decode",
          edited (unknownTotal, "unknown-half.flac", half), ": the rest cannot be decoded (lost sync)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = analyse (c.file);
        ASSERT_TRUE (result.isObject());
        const auto warning = result["warning"].toString();

        if (c.warning.isNotEmpty())
        {
            EXPECT_EQ (warning, c.warning);
        }
        else if (c.reason.isEmpty())
        {
            EXPECT_FALSE (result.hasProperty ("warning")) << warning;
        }
        else
        {
            EXPECT_TRUE (warning.startsWith ("\"" + c.file.getFileName() + "\" is cut short after ")) << warning;
            EXPECT_TRUE (warning.endsWith (c.reason)) << warning;
        }
    }
}

namespace
{
    juce::MemoryBlock joinedBytes (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock all;

        for (const auto& part : parts)
            all.append (part.getData(), part.getSize());

        return all;
    }

    juce::MemoryBlock zeros (size_t count)
    {
        return juce::MemoryBlock (count, true);
    }

    juce::MemoryBlock text (const std::string& letters)
    {
        return juce::MemoryBlock (letters.data(), letters.size());
    }

    juce::MemoryBlock le32 (juce::uint32 value)
    {
        const unsigned char b[] = { (unsigned char) value, (unsigned char) (value >> 8), (unsigned char) (value >> 16),
                                    (unsigned char) (value >> 24) };
        return juce::MemoryBlock (b, sizeof (b));
    }

    /** The header of an ID3v2.3 tag that claims size bytes after it. */
    juce::MemoryBlock id3v2Header (juce::uint32 size)
    {
        const unsigned char header[] = { 'I', 'D', '3', 3, 0, 0, (unsigned char) ((size >> 21) & 0x7f), (unsigned char) ((size >> 14) & 0x7f),
                                         (unsigned char) ((size >> 7) & 0x7f), (unsigned char) (size & 0x7f) };
        return juce::MemoryBlock (header, sizeof (header));
    }

    /** An ID3v2.3 tag whose frames (a picture, say) take size bytes. */
    juce::MemoryBlock id3v2 (juce::uint32 size)
    {
        return joinedBytes ({ id3v2Header (size), zeros (size) });
    }

    /** An APE tag with a header and a footer around items of size bytes. */
    juce::MemoryBlock apeTag (juce::uint32 size)
    {
        auto headerOrFooter = [size] (juce::uint32 flags)
        {
            return joinedBytes ({ text ("APETAGEX"), le32 (2000), le32 (size + 32), le32 (1), le32 (flags), zeros (8) });
        };

        return joinedBytes ({ headerOrFooter (0xa0000000u), zeros (size), headerOrFooter (0x80000000u) });
    }

    /** An APE tag without a header: one item, then a footer whose size
        reaches back over reach bytes before the item too. */
    juce::MemoryBlock apeFooterOnly (juce::uint32 reach)
    {
        const auto item = joinedBytes ({ le32 (5), le32 (0), text ("Title"), zeros (1), text ("hello") });
        return joinedBytes ({ item, text ("APETAGEX"), le32 (2000), le32 ((juce::uint32) item.getSize() + 32 + reach), le32 (1), le32 (0), zeros (8) });
    }
}

TEST_F (CompressedMedia, BytesThatAreNeitherFramesNorTagsAreNamed)
{
    const std::string tone = "sine=frequency=440:duration=3:sample_rate=44100";
    const auto first = mp3 ("first.mp3", tone, { "-b:a", "128k", "-write_xing", "0" });
    const auto second = mp3 ("second.mp3", "sine=frequency=880:duration=3:sample_rate=44100", { "-b:a", "128k", "-write_xing", "0" });
    const auto long30 = mp3 ("long.mp3", "sine=frequency=440:duration=30:sample_rate=44100", { "-b:a", "128k", "-write_xing", "0" });
    juce::MemoryBlock a, b, whole;
    ASSERT_TRUE (first.loadFileAsData (a) && second.loadFileAsData (b) && long30.loadFileAsData (whole));

    juce::var options;
    const auto firstFrames = copyFrames (first, options), bothFrames = firstFrames + copyFrames (second, options);
    const auto at = juce::String ((double) firstFrames / 44100.0, 1) + " s";

    juce::MemoryBlock halfLost (whole.getData(), whole.getSize() / 2);
    halfLost.append (zeros (whole.getSize() - whole.getSize() / 2).getData(), whole.getSize() - whole.getSize() / 2);
    const auto lost = juce::File::descriptionOfSizeInBytes ((juce::int64) (whole.getSize() - whole.getSize() / 2));

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String warning;    // after the file's name; empty: none
        int64_t frames;          // what the copy holds; -1: not checked
    };

    const Case cases[] = {
        { "2 MiB of zero bytes after the audio", joinedBytes ({ a, zeros (2 << 20) }), " ends with 2.0 MB that are not audio", firstFrames },
        { "2 MiB of zero bytes between two files", joinedBytes ({ a, zeros (2 << 20), b }), " holds 2.0 MB that are not audio at " + at, bothFrames },
        { "a CBR file without a Xing frame that lost its second half, padded back with zero bytes", halfLost,
          " ends with " + lost + " that are not audio", -1 },
        { "100 KiB of zero bytes, then a 200 KiB ID3v2 tag and the next file", joinedBytes ({ a, zeros (100 << 10), id3v2 (200 << 10), b }),
          " holds 100.0 KB that are not audio at " + at, bothFrames },
        { "a 200 KiB ID3v2 tag between two files", joinedBytes ({ a, id3v2 (200 << 10), b }), {}, bothFrames },
        { "100 KiB of zero bytes, then an APE, a Lyrics3 and an ID3v1 tag",
          joinedBytes ({ a, zeros (100 << 10), apeTag (100 << 10), text ("LYRICSBEGINLYR00005hello000024LYRICS200"), text ("TAG"), zeros (125) }),
          " ends with 100.0 KB that are not audio", firstFrames },
        { "an APE, a Lyrics3 and an ID3v1 tag after the audio",
          joinedBytes ({ a, apeTag (100 << 10), text ("LYRICSBEGINLYR00005hello000024LYRICS200"), text ("TAG"), zeros (125) }), {}, firstFrames },
        // Runs the decoder would have skipped itself, a frame at a time.
        { "6 KiB of zero bytes between two files", joinedBytes ({ a, zeros (6 << 10), b }), " holds 6.0 KB that are not audio at " + at, bothFrames },
        { "10 KiB of zero bytes between two files", joinedBytes ({ a, zeros (10 << 10), b }), " holds 10.0 KB that are not audio at " + at, bothFrames },
        { "15000 zero bytes between two files", joinedBytes ({ a, zeros (15000), b }), " holds 14.6 KB that are not audio at " + at, bothFrames },
        { "20000 zero bytes before the first frame", joinedBytes ({ zeros (20000), a }), " starts with 19.5 KB that are not audio", firstFrames },
        // What a tag's size claims counts only where the bytes bear it out.
        { "100 KiB of zero bytes under an APE footer whose size reaches back over them", joinedBytes ({ a, zeros (100 << 10), apeFooterOnly (100 << 10) }),
          " ends with 100.0 KB that are not audio", firstFrames },
        { "an APE tag without a header after the audio", joinedBytes ({ a, apeFooterOnly (0) }), {}, firstFrames },
        { "an ID3v2 tag that claims 256 MiB between two files", joinedBytes ({ a, id3v2Header ((256u << 20) - 1), b }), {}, bothFrames },
        { "an ID3v2 tag that claims 256 MiB before the first frame", joinedBytes ({ id3v2Header ((256u << 20) - 1), b }), {}, firstFrames },
        { "an ID3v2 tag whose claim ends among the frames after it", joinedBytes ({ a, id3v2Header (30000), whole }), {},
          firstFrames + copyFrames (long30, options) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile ("joined.mp3");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto expected = c.warning.isEmpty() ? juce::String() : "\"joined.mp3\"" + c.warning;

        const auto result = analyse (file);
        ASSERT_TRUE (result.isObject());
        EXPECT_EQ (result["warning"].toString(), expected);

        // The copy says so too, and holds every frame of audio.
        const auto frames = copyFrames (file, options);
        EXPECT_EQ (options["warning"].toString(), expected);

        if (c.frames >= 0)
        {
            EXPECT_EQ (frames, c.frames) << options["error"].toString();
        }
    }
}

TEST_F (CompressedMedia, ARunOfZeroBytesAfterTheAudioIsSearchedAndCancelEndsTheSearch)
{
    const auto honest = mp3 ("three.mp3", "sine=frequency=440:duration=3:sample_rate=44100");
    const auto padded = folder.getChildFile ("padded.mp3");
    ASSERT_TRUE (honest.copyFileTo (padded));

    // Sparse: 256 MiB of zero bytes that take no room on the disk.
    ASSERT_EQ (::truncate (padded.getFullPathName().toRawUTF8(), (off_t) honest.getSize() + (256 << 20)), 0);

    // Asked how often a stop is wanted: between blocks, and by a search
    // through bytes that are not audio while it runs.
    struct Asked
    {
        std::atomic<int> calls { 0 };
        int stopAfter = std::numeric_limits<int>::max();

        bool operator()() { return ++calls > stopAfter; }
    };

    auto measure = [] (const juce::File& file, Asked& asked, juce::var& options)
    {
        LevelEngine fresh;
        fresh.stopRequested = [&asked] { return asked(); };
        options = object();
        return enginetests::call (fresh, "levelFileAnalyse", { file.getFullPathName(), options });
    };

    Asked baseline, whole;
    juce::var options;
    const auto expected = measure (honest, baseline, options);
    ASSERT_TRUE (expected.isObject());

    // Read to its end: the 3 s are measured, the rest is named.
    const auto result = measure (padded, whole, options);
    ASSERT_TRUE (result.isObject()) << options["error"].toString();
    EXPECT_EQ ((double) result["LUFS"], (double) expected["LUFS"]);
    EXPECT_EQ (result["warning"].toString(), "\"padded.mp3\" ends with 256.0 MB that are not audio");
    EXPECT_GT (whole.calls.load(), baseline.calls.load() + 64);

    // Cancelled while the reader looks through the zero bytes for a frame:
    // the read ends at once, with no more questions than the stop takes.
    Asked cancelled;
    cancelled.stopAfter = baseline.calls.load() + 64;
    EXPECT_TRUE (measure (padded, cancelled, options) == juce::var (false));
    EXPECT_EQ (options["error"].toString(), LevelEngine::stoppedError);
    EXPECT_LE (cancelled.calls.load(), cancelled.stopAfter + 4);
}
