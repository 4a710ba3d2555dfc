// Valid WAV and AIFF files, written by the framework's own writers, with a
// few bytes changed or a chunk added: whatever the chunks claim, the level
// engine ends each call with a result or an "error", and the next file of
// the run is read as if nothing had happened. And an MPEG stream with a
// frame's bytes zeroed: its figures are those of the audio around it.

#include "audio/LevelEngine.h"

#include "EngineTestSupport.h"
#include "ExternalTool.h"
#include "TestSignals.h"
#include "support/CommandRunner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace testsignals;

namespace
{
    /** A file's bytes, edited as its chunks. */
    struct Chunks
    {
        // Edits work on offsets, not pointers, because append and insert can move this block. A
        // pointer from at() is valid only until the block next grows.
        juce::MemoryBlock bytes;
        bool bigEndian = false;

        // The offset is not checked against the size, so callers pass offsets that came from find
        // or that lie inside the header.
        unsigned char* at (size_t offset) { return static_cast<unsigned char*> (bytes.getData()) + offset; }

        // Writes in the byte order of the file: 12 becomes 0c 00 00 00 in a WAV and 00 00 00 0c in
        // an AIFF. Set bigEndian before the first edit, as bodyAt reads sizes by it too.
        void put32 (size_t offset, juce::uint32 value)
        {
            for (int i = 0; i < 4; ++i)
                at (offset)[bigEndian ? 3 - i : i] = (unsigned char) (value >> (8 * i));
        }

        // Puts the low half first, which is the order of a little-endian file. The RF64 case, its
        // one user, is a WAV.
        void put64 (size_t offset, juce::uint64 value)
        {
            put32 (offset, (juce::uint32) value);
            put32 (offset + 4, (juce::uint32) (value >> 32));
        }

        /** The offset of the first chunk with this id after the form header. */
        size_t find (const char* id)
        {
            // Steps byte by byte rather than from chunk to chunk, so it still works once sizes
            // have been damaged. The price is that the same four bytes inside a chunk's body would
            // match as well; the first match wins. The bound keeps the comparison inside the
            // block.
            for (size_t o = 12; o + 4 <= bytes.getSize(); ++o)
                if (std::memcmp (at (o), id, 4) == 0)
                    return o;

            // A real match is at 12 or later, so 0 can only mean "not found". The failure is
            // recorded but does not stop the test, and the caller's edit then lands on the form
            // header.
            ADD_FAILURE() << "no " << id << " chunk";
            return 0;
        }

        /** The body of the chunk at offset, as it is. */
        std::vector<unsigned char> bodyAt (size_t offset)
        {
            // Trusts the size in the chunk header, so call it before that size is damaged. The
            // result is a copy, which stays good when append moves the block.
            const auto size = bigEndian ? juce::ByteOrder::bigEndianInt (at (offset + 4)) : juce::ByteOrder::littleEndianInt (at (offset + 4));
            return std::vector<unsigned char> (at (offset + 8), at (offset + 8) + size);
        }

        /** Appends a chunk whose header claims size, holding body. */
        void append (const char* id, juce::uint32 size, const std::vector<unsigned char>& body)
        {
            // The claimed size and the body are independent, which is what lets a chunk lie. An
            // odd body gets one pad byte, zeroed by setSize, so that the next chunk starts at an
            // even offset: 7 bytes take 8 + 7 + 1 = 16.
            const auto start = bytes.getSize();
            bytes.setSize (start + 8 + body.size() + (body.size() & 1), true);
            std::memcpy (at (start), id, 4);
            put32 (start + 4, size);
            std::memcpy (at (start + 8), body.data(), body.size());
            // The form size is made true again, counted without the first 8 bytes, so the form
            // covers the new chunk and the lie stays confined to the chunk's own header.
            put32 (4, (juce::uint32) bytes.getSize() - 8);
        }
    };

    // Lays out each value low byte first, whatever the machine: 0x61746164 comes out as the text
    // "data".
    std::vector<unsigned char> le32s (std::initializer_list<juce::uint32> values)
    {
        std::vector<unsigned char> out;

        for (auto v : values)
            for (int i = 0; i < 4; ++i)
                out.push_back ((unsigned char) (v >> (8 * i)));

        return out;
    }

    // Takes the text by its length, so zero bytes inside it are kept, provided the string was
    // built with an explicit length.
    std::vector<unsigned char> join (std::vector<unsigned char> a, const std::string& text)
    {
        a.insert (a.end(), text.begin(), text.end());
        return a;
    }

    bool writeAiff (const juce::File& file, const Audio& a)
    {
        // A FileOutputStream opens an existing file at its end, and valid() writes the same name
        // again for each case, so the old file has to go first.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream.get(), a.rate, (unsigned) a.channels, 16, {}, 0));

        if (writer == nullptr)
            return false;

        // The writer owns the stream from here on. Releasing it before the null check would leak
        // it when no writer was made.
        stream.release();
        juce::AudioBuffer<float> buffer (a.channels, (int) a.frames());

        // The samples are interleaved while the buffer keeps a row per channel: in stereo, frame 3
        // of channel 1 is sample 3 * 2 + 1 = 7.
        for (int64_t f = 0; f < a.frames(); ++f)
            for (int c = 0; c < a.channels; ++c)
                buffer.setSample (c, (int) f, a.samples[(size_t) (f * a.channels + c)]);

        return writer->writeFromAudioSampleBuffer (buffer, 0, (int) a.frames());
    }

    // Copies of this var share one object, so a property that the engine sets on options passed to
    // it can be read by the test after the call.
    juce::var object()
    {
        return juce::var (new juce::DynamicObject());
    }

    struct DamagedMedia : public ::testing::Test
    {
        juce::var analyse (const juce::File& file, const juce::var& options)
        {
            return call ("levelFileAnalyse", { file.getFullPathName(), options });
        }

        juce::var process (const juce::File& file, const juce::File& output, const juce::var& options)
        {
            return call ("levelFileProcess", { file.getFullPathName(), output.getFullPathName(), options });
        }

        juce::var call (const char* name, juce::Array<juce::var> scriptArguments)
        {
            // The qualified name is needed: a plain call here would find this method instead of
            // the free function.
            return enginetests::call (engine, name, std::move (scriptArguments));
        }

        /** The valid one-second file of the extension, as its chunks. */
        Chunks valid (const juce::String& extension)
        {
            // The file stays in the folder beside the returned bytes. The damage is done to the
            // bytes, so the file can still be analysed for the expected figures.
            const auto file = folder.getChildFile ("valid" + extension);
            const auto audio = sine (48000, 2, 1.0, 1000.0, -20.0);
            EXPECT_TRUE (extension == ".wav" ? writeWav (file, audio, 16) : writeAiff (file, audio));
            Chunks chunks;
            chunks.bigEndian = extension != ".wav";
            EXPECT_TRUE (file.loadFileAsData (chunks.bytes));
            return chunks;
        }

        // Declared before the engine, so it is destroyed after it.
        testing_support::TemporaryFolder folder;
        LevelEngine engine;
    };
}

TEST_F (DamagedMedia, ChunksThatLieAreSkippedOrTheFileIsRefusedWithAReason)
{
    struct Case
    {
        const char* name;
        const char* extension;
        std::function<void (Chunks&)> damage;
        juce::String error;      // empty: the file reads as the valid one
    };

    // Bits per sample are bytes 6 and 7 of a COMM body, after two bytes of channels and four of
    // frames. The original chunk is left alone, so a caller that wants only the late COMM must
    // rename it.
    const auto zeroBits = [] (Chunks& c, size_t comm)
    {
        auto body = c.bodyAt (comm);
        body[6] = body[7] = 0;
        c.append ("COMM", (juce::uint32) body.size(), body);
    };

    // Each damage function gets a fresh copy of the valid bytes, so no case builds on another.
    // Renaming a chunk to "ANNO" takes it out of play without moving what follows, since its
    // length stays the same.
    const Case cases[] = {
        { "a second COMM after SSND says 0 bits per sample", ".aiff",
          [&] (Chunks& c) { zeroBits (c, c.find ("COMM")); }, "\"damaged.aiff\" has two format chunks" },
        { "the only COMM comes after SSND and says 0 bits per sample", ".aiff",
          [&] (Chunks& c) { const auto comm = c.find ("COMM"); zeroBits (c, comm); std::memcpy (c.at (comm), "ANNO", 4); },
          "\"damaged.aiff\" has 0 bits per sample" },
        { "COMM says 12 bits per sample", ".aiff",
          [] (Chunks& c) { const auto comm = c.find ("COMM"); c.at (comm + 8 + 6)[0] = 0; c.at (comm + 8 + 7)[0] = 12; },
          "\"damaged.aiff\" has 12 bits per sample" },
        { "the only COMM comes after SSND", ".aiff",
          [] (Chunks& c) { const auto comm = c.find ("COMM"); const auto body = c.bodyAt (comm);
                           // bodyAt goes by offset, not by id, and has already copied the body, so
                           // the order of renaming and appending does not matter here.
                           std::memcpy (c.at (comm), "ANNO", 4); c.append ("COMM", (juce::uint32) body.size(), body); }, {} },
        { "a LIST/adtl chunk at the end runs past the end of the file", ".wav",
          [] (Chunks& c) { c.append ("LIST", 0x00100000, join (join ({}, "adtllabl"), std::string ("\x0c\0\0\0\x01\0\0\0take one", 16))); }, {} },
        { "a cue chunk after the data claims 0x7fffffff points", ".wav",
          [] (Chunks& c) { c.append ("cue ", 0x7fffffff, le32s ({ 0x7fffffff, 1, 1, 0x61746164, 0, 0, 0 })); }, {} },
        { "a smpl chunk after the data claims 0x7fffffff loops", ".wav",
          [] (Chunks& c) { c.append ("smpl", 0x7fffffff, le32s ({ 0, 0, 20833, 60, 0, 0, 0, 0x7fffffff, 0, 1, 0, 0, 100, 0, 0 })); }, {} },
        { "the RIFF form made RF64, its sizes in a ds64 chunk", ".wav",
          [] (Chunks& c)
          {
              // The ds64 body is written over the JUNK chunk in place, so nothing moves. It needs
              // 24 bytes of room there: three 64-bit values for the form size, the data size and
              // the frame count.
              const auto junk = c.find ("JUNK"), data = c.find ("data");
              // Read before the field is overwritten below. One second of 16-bit stereo is 48000 *
              // 4 = 192000 bytes, and dividing by 4 gives back the 48000 frames.
              const auto dataBytes = juce::ByteOrder::littleEndianInt (c.at (data + 4));
              std::memcpy (c.at (0), "RF64", 4);
              c.put32 (4, 0xffffffffu);
              std::memcpy (c.at (junk), "ds64", 4);
              c.put64 (junk + 8, c.bytes.getSize() - 8);
              c.put64 (junk + 16, dataBytes);
              c.put64 (junk + 24, dataBytes / 4);
              // In RF64, 0xffffffff in a 32-bit size field means that the real size stands in
              // ds64.
              c.put32 (data + 4, 0xffffffffu);
          }, {} },
        // A writer to a pipe cannot go back to its header: it leaves the
        // sizes unknown, and the file ends where the data does.
        { "RIFF and data sizes of 0xffffffff", ".wav",
          [] (Chunks& c) { c.put32 (4, 0xffffffffu); c.put32 (c.find ("data") + 4, 0xffffffffu); }, {} },
        { "a data size of 0xffffffff", ".wav", [] (Chunks& c) { c.put32 (c.find ("data") + 4, 0xffffffffu); }, {} },
        { "RIFF and data sizes of 0", ".wav", [] (Chunks& c) { c.put32 (4, 0); c.put32 (c.find ("data") + 4, 0); }, {} },
        { "a data size of 0 in a form that ends with it", ".wav",
          [] (Chunks& c) { const auto data = c.find ("data"); c.put32 (4, (juce::uint32) data); c.put32 (data + 4, 0); }, {} },
        { "a second data chunk", ".wav",
          [] (Chunks& c) { c.append ("data", 4, le32s ({ 0 })); }, "\"damaged.wav\" has two sample data chunks" },
        { "the chunk before the format runs past the end of the file", ".wav",
          [] (Chunks& c) { c.put32 (c.find ("JUNK") + 4, 0x7ffffff0); },
          "the header of \"damaged.wav\" is cut short: no sample data follows it" },
        { "five thousand empty chunks come before the format", ".wav",
          [] (Chunks& c)
          {
              // 5000 chunks are above the 4096 named in the expected error. Each is a bare 8-byte
              // header with size 0, and the length is given because the text holds zero bytes.
              // They go in at 12, right after the form header.
              juce::MemoryBlock empty;

              for (int i = 0; i < 5000; ++i)
                  empty.append ("JUNK\0\0\0\0", 8);

              c.bytes.insert (empty.getData(), empty.getSize(), 12);
              // The insertion bypasses append, so the form size has to be brought up to date by
              // hand. The count of chunks is then the only thing wrong with the file.
              c.put32 (4, (juce::uint32) c.bytes.getSize() - 8);
          },
          "\"damaged.wav\" has more than 4096 chunks before its sample data" },
    };

    // Its level and bit depth differ from those of the damaged files, so a result left over from a
    // case at -20 could not pass for this one.
    const auto next = folder.getChildFile ("next.wav");
    ASSERT_TRUE (writeWav (next, sine (48000, 2, 1.0, 1000.0, -14.0), 24));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto chunks = valid (c.extension);
        const auto validFile = folder.getChildFile (juce::String ("valid") + c.extension);
        // Measured from the undamaged file in the same format, so that the comparison below can be
        // exact.
        const auto expected = analyse (validFile, object());
        ASSERT_TRUE (expected.isObject());

        c.damage (chunks);
        const auto damaged = folder.getChildFile (juce::String ("damaged") + c.extension);
        ASSERT_TRUE (damaged.replaceWithData (chunks.bytes.getData(), chunks.bytes.getSize()));

        // Held in a variable because a refused call returns no object: the reason is read from the
        // options afterwards.
        auto options = object();
        const auto analysis = analyse (damaged, options);
        const auto output = folder.getChildFile ("levelled.wav");
        // A file left by an earlier case would break the check that a refusal writes nothing, or
        // stand in for an output that was never made.
        output.deleteFile();
        auto processOptions = object();
        processOptions.getDynamicObject()->setProperty ("AdjustLevel_NoLimit", -3.0);
        const auto processed = process (damaged, output, processOptions);

        if (c.error.isEmpty())
        {
            ASSERT_TRUE (analysis.isObject()) << options["error"].toString();
            EXPECT_FALSE (analysis.hasProperty ("error"));
            EXPECT_FALSE (analysis.hasProperty ("warning")) << analysis["warning"].toString();
            // Equal, not merely near: the same samples must have been read, and a tolerance could
            // hide a few bytes of a chunk taken for audio.
            EXPECT_DOUBLE_EQ ((double) analysis["LUFS"], (double) expected["LUFS"]);
            EXPECT_DOUBLE_EQ ((double) analysis["TruePeak"], (double) expected["TruePeak"]);

            ASSERT_TRUE (processed.isObject());
            EXPECT_FALSE (processed.hasProperty ("error")) << processed["error"].toString();
            EXPECT_FALSE (processed.hasProperty ("warning")) << processed["warning"].toString();
            // One second at 48 kHz: neither the end of the data cut off nor trailing chunks read
            // as extra frames.
            EXPECT_EQ (readAudio (output).frames(), 48000);
        }
        else
        {
            EXPECT_FALSE (analysis.isObject());
            EXPECT_EQ (options["error"].toString(), c.error);
            EXPECT_TRUE (processed == juce::var (false));
            EXPECT_EQ (processOptions["error"].toString(), c.error);
            EXPECT_FALSE (output.exists());
        }

        // The run goes on: the next file of the same job reads whole.
        const auto after = analyse (next, object());
        ASSERT_TRUE (after.isObject());
        EXPECT_NEAR ((double) after["LUFS"], -14.0, 0.1);
    }
}

namespace
{
    /** ffmpeg's ebur128 summary of an MPEG layer II file, decoded to floats
        as the engine's reader does (its default decoder clips at full
        scale): integrated loudness and true peak, to their tenth. */
    struct FfmpegFigures
    {
        // A figure that was never set fails EXPECT_NEAR, because no comparison with NAN holds.
        double integrated = NAN, truePeak = NAN;
    };

    FfmpegFigures ffmpegFigures (const juce::File& file)
    {
        // ffmpeg logs to its error stream, so the figures are taken from run.errors. The null
        // output decodes the whole file without writing one.
        const auto run = testing_support::runCommand ({ "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-c:a", "mp2float", "-i", file.getFullPathName(),
                                                        "-af", "ebur128=peak=true:framelog=verbose", "-f", "null", "-" });
        EXPECT_EQ (run.exitCode, 0) << run.errors;
        const auto summary = run.errors.fromLastOccurrenceOf ("Summary:", false, false);
        // Takes the word after the label: "I:   -18.4 LUFS" gives -18.4.
        auto figure = [&summary] (const char* label)
        {
            return summary.fromFirstOccurrenceOf (label, false, false).trimStart().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
        };

        return { figure (" I:"), figure (" Peak:") };
    }
}

TEST_F (DamagedMedia, ABrokenMpegFrameIsNamedAndReadAsSilenceNotAsLoudAudio)
{
    if (! toolExists ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg makes the files";

    // MPEG-1 layer II at 192 kbit/s and 48 kHz: frames of 576 bytes, no
    // tag before them. Zeroed bytes after a frame's header make its scale
    // factors the largest there are: a burst of about 20 times full scale.
    auto encoded = [this] (const juce::String& name, const std::string& graph)
    {
        // The format is forced to a bare MPEG stream, whatever the extension says, and the noise
        // seeds are fixed so that each run asks for the same signal.
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", graph, "-ac", "2",
                                "-c:a", "mp2", "-b:a", "192k", "-f", "mp2", file.getFullPathName().toStdString() })) << name;
        return file;
    };

    const auto intact = encoded ("intact.mp3", "anoisesrc=color=pink:amplitude=0.7:seed=7:duration=4:sample_rate=48000");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (intact.loadFileAsData (bytes));
    // A frame holds 1152 samples, 0.024 s at 48 kHz, which at 192 kbit/s is 576 bytes. Frame 80
    // therefore starts at byte 46080 and at 1.920 s, the time the warning names.
    const size_t frame = 80 * 576;
    // A frame header starts with 0xff, so this stops the test if the frames are not laid out as
    // assumed.
    ASSERT_EQ (static_cast<const unsigned char*> (bytes.getData())[frame], 0xff);
    // Bytes 48 to 147 of the frame are cleared. Its header stays, so the frame is still found, and
    // the next one is untouched.
    std::memset (static_cast<char*> (bytes.getData()) + frame + 48, 0, 100);
    const auto damaged = folder.getChildFile ("damaged.mp3");
    ASSERT_TRUE (damaged.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto reference = ffmpegFigures (intact);
    // Checks the yardstick itself before the engine is held to it.
    ASSERT_NEAR (reference.integrated, -18.4, 0.5);

    struct Case
    {
        const char* name;
        juce::File file;
        // For the damaged file these are the intact file's figures, not what ffmpeg makes of the
        // damage.
        FfmpegFigures expected;
        juce::String warning;      // empty: none
    };

    // A master clipped as hard as it goes reaches about 2 times full scale
    // once encoded: it is audio.
    const auto clipped = encoded ("clipped.mp3", "anoisesrc=color=white:amplitude=1:seed=3:duration=2:sample_rate=48000,"
                                                 "volume=20dB,aformat=sample_fmts=s16");
    const Case cases[] = {
        { "the intact file", intact, reference, {} },
        { "100 bytes of one frame zeroed", damaged, reference,
          "\"damaged.mp3\" holds 1 broken frame at 1.920 s (samples beyond 8 times full scale): 0.048 s are read as silence" },
        { "hard-clipped white noise at full scale", clipped, ffmpegFigures (clipped), {} },
    };

    const auto out = folder.getChildFile ("copy.wav"), intactCopy = folder.getChildFile ("intact copy.wav");
    // Returns a new object each time, so a warning or error set in one call cannot show up in the
    // next. Both copies use the same settings and can be compared sample by sample.
    auto levelled = [] { return enginetests::object ({ { "AdjustLevel_NoLimit", -3.0 }, { "NeedLimiting", false } }); };
    ASSERT_TRUE (process (intact, intactCopy, levelled()).isObject());
    const auto whole = readAudio (intactCopy);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto options = object();
        const auto result = analyse (c.file, options);
        ASSERT_TRUE (result.isObject()) << options["error"].toString();
        // A missing property reads as an empty string, so this also proves that the sound files
        // raise no warning.
        EXPECT_EQ (result["warning"].toString(), c.warning);
        // ffmpeg's figures are rounded to a tenth. The silence adds little: 0.048 s out of 4 s is
        // 1.2 percent of the energy, about 0.05 dB.
        EXPECT_NEAR ((double) result["LUFS"], c.expected.integrated, 0.15);
        EXPECT_NEAR ((double) result["TruePeak"], c.expected.truePeak, 0.3);

        // The copy reads the same audio: silence where the frames broke,
        // the intact file's samples everywhere else.
        options = levelled();
        ASSERT_TRUE (process (c.file, out, options).isObject());
        ASSERT_FALSE (options.hasProperty ("error")) << options["error"].toString();
        // Processing reports its warning in the options, whereas the analysis above has it in the
        // result.
        EXPECT_EQ (options["warning"].toString(), c.warning);

        // The reference copy was made from the intact file, so there is nothing to compare this
        // one with.
        if (c.file == clipped)
            continue;

        const auto copy = readAudio (out);
        // Stops here on a length mismatch, because the loop indexes both copies with the same i.
        ASSERT_EQ (copy.frames(), whole.frames());
        // The frame, then the tail of it that the decoder's filter carries into the next.
        const int64_t silentFrom = 80 * 1152, silentTo = c.warning.isEmpty() ? silentFrom : silentFrom + 2 * 1152;
        // The silent span is two frames, 92160 up to but not including 94464, which is the 0.048 s
        // of the warning. For the intact file it is empty.
        int64_t differing = 0, loud = 0;

        // Counting gives one failure with a total instead of one for each bad sample.
        for (int64_t i = 0; i < (int64_t) copy.samples.size(); ++i)
        {
            // Samples are interleaved, so both channels of a frame share one f and fall silent
            // together.
            const auto f = i / copy.channels;
            const auto expected = f >= silentFrom && f < silentTo ? 0.0f : whole.samples[(size_t) i];
            differing += std::abs (copy.samples[(size_t) i] - expected) > 1.0e-6f ? 1 : 0;
            // Catches a burst by its size alone, even if the reference copy held the same one.
            loud += std::abs (copy.samples[(size_t) i]) > 1.0f ? 1 : 0;
        }

        EXPECT_EQ (differing, 0);
        EXPECT_EQ (loud, 0);
    }
}
