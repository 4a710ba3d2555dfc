// WAV files whose sample data is a codec's stream, as ffmpeg writes them or
// wrapped by hand, and WAV and AIFF-C files of encodings no reader here
// decodes: each is read by the reader of what it holds, or refused with a
// reason that names it. A data chunk that claims more than the file holds
// is named cut short by the same rule whatever it holds.

#include "audio/LevelEngine.h"

#include "EngineTestSupport.h"
#include "ExternalTool.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace testsignals;
using enginetests::object;

namespace
{
    /** A WAV file of the format tag given (in an extensible format chunk
        when asked), whose data chunk holds payload. */
    juce::MemoryBlock wrapped (int tag, int channels, int rate, int bits, const juce::MemoryBlock& payload, bool extensible = false)
    {
        // The rest of the sub-format GUID after its first two bytes.
        const unsigned char guidTail[] = { 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        // The extensible chunk is the 16 basic bytes, a 2-byte extension size and the 22 bytes of
        // the extension.
        const int formatBytes = extensible ? 40 : 16;
        // Compressed formats can give less than one byte per frame: one channel of 4 bits yields 0
        // by integer division, as do 0 bits per sample, and both become 1. Two channels of 16 bits
        // give 4.
        const auto blockAlign = std::max (1, channels * bits / 8);
        juce::MemoryOutputStream out;

        out.write ("RIFF", 4);
        // The form size leaves out its own 8-byte header but counts "WAVE", both chunks with their
        // headers, and the pad byte of an odd payload.
        out.writeInt ((int) (4 + 8 + formatBytes + 8 + payload.getSize() + (payload.getSize() & 1)));
        out.write ("WAVEfmt ", 8);
        out.writeInt (formatBytes);
        // 0xfffe only says that the format is extensible; the real tag then follows as the first
        // two bytes of the sub-format GUID.
        out.writeShort ((short) (extensible ? 0xfffe : tag));
        out.writeShort ((short) channels);
        out.writeInt (rate);
        out.writeInt (rate * blockAlign);
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) bits);

        if (extensible)
        {
            // The extension's 22 bytes are the valid bits (2), the speaker mask (4) and the GUID
            // (16).
            out.writeShort (22);
            out.writeShort ((short) bits);
            // The mask is front centre for mono and front left plus front right for anything else,
            // so it suits one or two channels.
            out.writeInt (channels == 1 ? 4 : 3);
            out.writeShort ((short) tag);
            out.write (guidTail, sizeof (guidTail));
        }

        out.write ("data", 4);
        out.writeInt ((int) payload.getSize());
        out << payload;

        // RIFF chunks start on even offsets, so an odd payload gets a pad byte that the data
        // chunk's own size does not count.
        if ((payload.getSize() & 1) != 0)
            out.writeByte (0);

        return out.getMemoryBlock();
    }

    /** A mono AIFF-C file at 8 kHz of the compression type given, its
        sound data a second of bytes. */
    juce::MemoryBlock aifc (const char* compression)
    {
        // 8000 as an 80-bit extended float: the exponent 0x400b less the bias 16383 is 12, the
        // mantissa 0xfa00... is 1.953125, and 1.953125 * 4096 = 8000.
        const unsigned char rate8000[] = { 0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0 };
        juce::MemoryOutputStream out;

        out.write ("FORM", 4);
        // The form type (4), the whole FVER chunk (12), the COMM chunk with its header (8 + 24),
        // the SSND header with its two leading fields (16) and the sound bytes.
        out.writeIntBigEndian (4 + 12 + 8 + 24 + 16 + 8000);
        out.write ("AIFCFVER", 8);
        out.writeIntBigEndian (4);
        out.writeIntBigEndian ((int) 0xa2805140);
        out.write ("COMM", 4);
        // Channels (2), frames (4), bits (2), rate (10), compression type (4) and the padded name
        // (2) make 24.
        out.writeIntBigEndian (24);
        out.writeShortBigEndian (1);
        out.writeIntBigEndian (8000);
        out.writeShortBigEndian (16);
        out.write (rate8000, sizeof (rate8000));
        out.write (compression, 4);
        out.writeShortBigEndian (0);     // an empty name, padded
        out.write ("SSND", 4);
        // The chunk size includes the offset and block size fields, both 0 here, that come before
        // the sound bytes.
        out.writeIntBigEndian (8 + 8000);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);

        for (int i = 0; i < 8000; ++i)
            out.writeByte ((char) (i * 7));

        return out.getMemoryBlock();
    }

    // Uses EXPECT because a function that returns a value cannot use ASSERT; after a failed load
    // the test is marked failed but carries on.
    juce::MemoryBlock contentsOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        return bytes;
    }

    // Puts b straight after a with nothing between them, which is how a chained Ogg stream is made
    // and how a tag is put before MPEG frames.
    juce::MemoryBlock joined (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        auto all = a;
        all.append (b.getData(), b.getSize());
        return all;
    }

    /** The header of an ID3v2.3 tag that claims size bytes after it, and holds none. */
    juce::MemoryBlock id3v2Claiming (juce::uint32 size)
    {
        // ID3v2 sizes carry 7 bits per byte with the top bit clear. The largest, 2^28 - 1, is the
        // one the test asks for and gives four bytes of 0x7f.
        const unsigned char header[] = { 'I', 'D', '3', 3, 0, 0, (unsigned char) ((size >> 21) & 0x7f), (unsigned char) ((size >> 14) & 0x7f),
                                         (unsigned char) ((size >> 7) & 0x7f), (unsigned char) (size & 0x7f) };
        return juce::MemoryBlock (header, sizeof (header));
    }

    /** The offset of a WAV file's data chunk header; 0 when it has none. */
    size_t dataChunk (const juce::MemoryBlock& wav)
    {
        const auto* b = static_cast<const unsigned char*> (wav.getData());

        // Chunks start after the 12 bytes of "RIFF", size and "WAVE". Each step skips an 8-byte
        // header and the content rounded up to even, so a size of 5 moves on by 14. The loop
        // condition keeps the header read inside the block.
        for (size_t o = 12; o + 8 <= wav.getSize(); o += 8 + ((juce::ByteOrder::littleEndianInt (b + o + 4) + 1) & ~1u))
            if (std::memcmp (b + o, "data", 4) == 0)
                return o;

        // No chunk can start at 0, so the return value cannot be mistaken for a real offset, and
        // the failure is recorded here for callers that do not check it.
        ADD_FAILURE() << "no data chunk";
        return 0;
    }

    // Returns the size the header claims, not the bytes present; the two agree only while the file
    // is intact.
    juce::uint32 dataBytes (const juce::MemoryBlock& wav)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (wav.getData()) + dataChunk (wav) + 4);
    }

    /** The WAV file with its data chunk and its form claiming the sizes given. */
    juce::MemoryBlock claiming (juce::MemoryBlock wav, juce::uint32 data, juce::uint32 form)
    {
        // The parameter is a copy, so the caller's file stays intact and can serve as the
        // reference for several damaged versions.
        auto* b = static_cast<unsigned char*> (wav.getData());
        auto put = [b] (size_t offset, juce::uint32 value)
        {
            for (size_t i = 0; i < 4; ++i)
                b[offset + i] = (unsigned char) (value >> (8 * i));
        };

        // Only the two size fields change, at 4 bytes into the data chunk header and 4 bytes into
        // the file. The audio and the length of the file stay as they were.
        put (dataChunk (wav) + 4, data);
        put (4, form);
        return wav;
    }

    /** The WAV file as RF64, its ds64 chunk claiming the sizes given and its
        data chunk 0xffffffff; all zeros is how ffmpeg writes it to a pipe. */
    juce::MemoryBlock asRf64 (const juce::MemoryBlock& wav, juce::uint64 data, juce::uint64 form)
    {
        juce::MemoryOutputStream out;
        out.write ("RF64", 4);
        // In RF64 a 32-bit size of 0xffffffff refers the reader to the ds64 chunk, which must
        // therefore come first.
        out.writeInt (-1);
        out.write ("WAVEds64", 8);
        // Two 64-bit sizes, a 64-bit sample count and a 32-bit table length make 28 bytes. The
        // form size is stored before the data size, the reverse of this function's parameters.
        out.writeInt (28);
        out.writeInt64 ((juce::int64) form);
        out.writeInt64 ((juce::int64) data);
        out.writeInt64 (0);
        out.writeInt (0);
        const auto at = dataChunk (wav);
        // Copies everything from the first chunk after "WAVE" up to and including the "data" name;
        // the old 32-bit size is then replaced and the rest of the file follows unchanged.
        out.write (static_cast<const char*> (wav.getData()) + 12, at + 4 - 12);
        out.writeInt (-1);
        out.write (static_cast<const char*> (wav.getData()) + at + 8, wav.getSize() - at - 8);
        return out.getMemoryBlock();
    }

    struct WrappedCodecs : public EngineTest
    {
        void SetUp() override
        {
            // A skip in SetUp also keeps the test body from running, so the tests can call the
            // tools without checking for them again.
            if (! toolExists ("sox") || ! toolExists ("ffmpeg"))
                GTEST_SKIP() << "sox and ffmpeg make the files";
        }

        // Replaces any earlier file of that name, which lets the loops below write each case to
        // the same path; the expected messages quote that name.
        juce::File made (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            const auto file = folder.getChildFile (name);
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            return file;
        }

        // The output path is added as the last argument, where ffmpeg expects it, so options for
        // the output must already be at the end of argv.
        juce::File tool (const juce::String& name, std::vector<std::string> argv)
        {
            const auto file = folder.getChildFile (name);
            argv.push_back (file.getFullPathName().toStdString());
            EXPECT_TRUE (runTool (argv)) << name;
            return file;
        }
    };
}

// Compares each wrapped stream with the codec's own file: loudness must agree and the processed
// copy must have the expected length. For chained Ogg the links differ in channel count, so only
// the first is read and the warning says why.
TEST_F (WrappedCodecs, OggAndMpegAudioInAWavAreReadByTheirOwnReaders)
{
    auto tone = [this] (const juce::String& name, const char* channels)
    {
        const auto file = folder.getChildFile (name);
        // sox wants its output file before the effects, so this cannot go through tool(), which
        // puts the path last.
        EXPECT_TRUE (runTool ({ "sox", "-n", "-r", "44100", "-c", channels, file.getFullPathName().toStdString(),
                                "synth", "0.5", "sine", "440", "vol", "0.5" }));
        return file;
    };

    const auto stereo = tone ("stereo.ogg", "2"), mono = tone ("mono.ogg", "1");
    const std::vector<std::string> mp3Source { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                               "sine=frequency=440:duration=3:sample_rate=44100", "-ac", "2",
                                               "-c:a", "libmp3lame", "-b:a", "128k" };
    // Takes the arguments by value, so the MP3 file and the WAV file are encoded from the same
    // unchanged source list.
    auto withFormat = [] (std::vector<std::string> argv, const char* format)
    {
        argv.insert (argv.end(), { "-f", format });
        return argv;
    };

    const auto mp3 = tool ("tone.mp3", withFormat (mp3Source, "mp3"));
    const auto ffmpegWav = contentsOf (tool ("ffmpeg.wav", withFormat (mp3Source, "wav")));
    auto withBits = ffmpegWav;
    // The format chunk comes first in this file, so its bits-per-sample field is at 12 + 8 + 14 =
    // 34. Setting the low byte to 16 turns the 0 that ffmpeg wrote into 16.
    static_cast<unsigned char*> (withBits.getData())[34] = 16;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::File sameAudio;       // the codec's own file, measured alike
        juce::String warning;       // empty: none
        int64_t frames;             // the copy's; -1: about 3 s
    };

    // Each link lasts 0.5 s, which at 44100 Hz is the 22050 frames expected of the copy.
    const juce::String firstLink = "\"wrapped.wav\" is cut short after 0.5 s: the next link of the chain has ";
    const Case cases[] = {
        { "a stereo Ogg link, then a mono one (tag 0x674f)", wrapped (0x674f, 2, 44100, 16, joined (contentsOf (stereo), contentsOf (mono))),
          stereo, firstLink + "1 channel at 44100 Hz where the first has 2 channels at 44100 Hz", 22050 },
        { "a mono Ogg link, then a stereo one (tag 0x6771)", wrapped (0x6771, 1, 44100, 16, joined (contentsOf (mono), contentsOf (stereo))),
          mono, firstLink + "2 channels at 44100 Hz where the first has 1 channel at 44100 Hz", 22050 },
        { "MPEG audio as ffmpeg writes it (tag 0x0055, 0 bits per sample)", ffmpegWav, mp3, {}, -1 },
        { "the same with its bits per sample set", withBits, mp3, {}, -1 },
        { "MPEG audio in an extensible format chunk", wrapped (0x0055, 2, 44100, 0, contentsOf (mp3), true), mp3, {}, -1 },
        { "MPEG audio behind an ID3v2 tag that claims 256 MiB", wrapped (0x0055, 2, 44100, 0, joined (id3v2Claiming ((256u << 20) - 1), contentsOf (mp3))),
          mp3, {}, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = made ("wrapped.wav", c.bytes);
        auto options = object ({});
        const auto result = analyse (file, options);
        ASSERT_TRUE (result.isObject()) << options["error"].toString();
        EXPECT_EQ (result["warning"].toString(), c.warning);
        // The tolerance allows for small differences between the two readings, such as a different
        // number of frames at the ends.
        EXPECT_NEAR ((double) result["LUFS"], (double) analyse (c.sameAudio)["LUFS"], 0.05);

        const auto out = folder.getChildFile ("copy.wav");
        // The same options object receives the error, so it is made afresh for each call and an
        // earlier entry cannot leak into the next check.
        options = object ({ { "AdjustLevel_NoLimit", -3.0 } });
        ASSERT_TRUE (process (file, out, options).isObject());
        ASSERT_FALSE (options.hasProperty ("error")) << options["error"].toString();
        const auto copied = readAudio (out).frames();

        // Without its encoder's tag an MP3 stream is not trimmed to its source.
        if (c.frames >= 0)
            EXPECT_EQ (copied, c.frames);
        else
            EXPECT_NEAR ((double) copied, 3.0 * 44100, 3 * 1152);
    }
}

// Both entry points must refuse with the same message: analyse returns no object, process returns
// false. The message gives the real format tag, also when it has to be taken from the extensible
// sub-format.
TEST_F (WrappedCodecs, AnEncodingNoReaderDecodesIsRefusedByName)
{
    const juce::String unknown = "\"coded.wav\" holds audio in an encoding that cannot be read (format tag ";

    struct Case
    {
        const char* name;
        const char* fileName;
        juce::MemoryBlock bytes;
        juce::String error;
    };

    // Zero-filled bytes: the reader must decide from the tag or compression type, or fail to find
    // its codec's headers or frames.
    juce::MemoryBlock notOgg (4096, true);
    const Case cases[] = {
        { "ADPCM", "coded.wav", wrapped (0x0002, 1, 8000, 4, notOgg), unknown + "0x0002)" },
        { "mu-law", "coded.wav", wrapped (0x0007, 1, 8000, 8, notOgg), unknown + "0x0007)" },
        { "A-law in an extensible format chunk", "coded.wav", wrapped (0x0006, 1, 8000, 8, notOgg, true), unknown + "0x0006)" },
        { "an Ogg tag over bytes that are not Ogg", "coded.wav", wrapped (0x674f, 2, 44100, 16, notOgg),
          "\"coded.wav\" holds Ogg audio that cannot be read: its Vorbis headers cannot be read" },
        { "an MPEG tag over zero bytes", "coded.wav", wrapped (0x0055, 2, 44100, 0, juce::MemoryBlock (1 << 20, true)),
          "\"coded.wav\" holds MP3 audio that cannot be read: no MPEG audio frame is found in it" },
        { "AIFF-C of mu-law", "coded.aiff", aifc ("ulaw"),
          "\"coded.aiff\" holds audio in an encoding that cannot be read (compression type \"ulaw\")" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = made (c.fileName, c.bytes);
        auto options = object ({});
        EXPECT_FALSE (analyse (file, options).isObject());
        EXPECT_EQ (options["error"].toString(), c.error);

        const auto out = folder.getChildFile ("copy.wav");
        options = object ({});
        EXPECT_TRUE (process (file, out, options) == juce::var (false));
        EXPECT_EQ (options["error"].toString(), c.error);
        // A refused job must not leave an empty or partial output file behind.
        EXPECT_FALSE (out.exists());
    }
}

// Damages only the size fields, so each file still holds the same audio as its intact version. A
// size that is too large must give the warning, while the sizes of a streaming writer (0 or all
// ones) must give none; in both cases everything present is read.
TEST_F (WrappedCodecs, EveryDataChunkIsNamedCutShortByOneRuleAndAStreamingSizeReadsToTheEnd)
{
    const std::vector<std::string> tone { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "sine=frequency=440:duration=3:sample_rate=44100" };
    auto encoded = [&] (const juce::String& name, std::vector<std::string> encoding)
    {
        auto argv = tone;
        argv.insert (argv.end(), encoding.begin(), encoding.end());
        // The container is named explicitly and comes after the encoding options, just before the
        // output path that tool() adds.
        argv.insert (argv.end(), { "-f", "wav" });
        return contentsOf (tool (name, argv));
    };

    const auto pcm = encoded ("pcm.wav", { "-ac", "1", "-c:a", "pcm_s16le" });
    const auto mp3 = encoded ("mp3.wav", { "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k" });
    const auto mp2 = encoded ("mp2.wav", { "-ac", "2", "-c:a", "mp2", "-b:a", "192k" });
    const auto vorbis = folder.getChildFile ("tone.ogg");
    ASSERT_TRUE (runTool ({ "sox", "-n", "-r", "44100", "-c", "2", vorbis.getFullPathName().toStdString(), "synth", "1", "sine", "440", "vol", "0.5" }));
    const auto ogg = wrapped (0x674f, 2, 44100, 16, contentsOf (vorbis));
    // 3 s * 44100 Hz * 2 bytes for one 16-bit channel. The expected PCM warning is built on this
    // number, so the test stops here if the tool made another length.
    ASSERT_EQ (dataBytes (pcm), 264600u);

    auto doubled = [] (const juce::MemoryBlock& wav)
    {
        // An intact form size is the data chunk's offset plus its data bytes, because the 8 bytes
        // left out at the start equal the 8 of the data header. The same sum with twice the data
        // keeps the two claims consistent with each other.
        return claiming (wav, 2 * dataBytes (wav), 2 * dataBytes (wav) + (juce::uint32) dataChunk (wav));
    };

    // What the file holds after the data chunk's header, its pad byte too.
    auto bytesClaimed = [] (juce::uint64 claim, const juce::MemoryBlock& wav)
    {
        // Subtracting the data header's offset and its 8 bytes leaves everything up to the end of
        // the file. Compressed data is reported in bytes because its frame count does not follow
        // from its size.
        return "\"cut.wav\" is cut short: its header claims " + juce::String ((juce::int64) claim) + " bytes, the file holds "
             + juce::String ((juce::int64) (wav.getSize() - dataChunk (wav) - 8));
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes, intact;
        juce::String warning;      // empty: none, and the file reads whole
    };

    // The PCM message counts frames, not bytes: twice 264600 bytes is 529200, and at 2 bytes per
    // frame that is 264600 claimed and 132300 held. The claim of 2^61 is beyond any 32-bit size
    // but still fits the signed 64-bit number the message is made from.
    const Case cases[] = {
        { "PCM claiming twice the bytes present", doubled (pcm), pcm,
          "\"cut.wav\" is cut short: its header claims 264600 frames, the file holds 132300" },
        { "MPEG layer III (0x0055) claiming twice the bytes present", doubled (mp3), mp3, bytesClaimed (2 * dataBytes (mp3), mp3) },
        { "MPEG layer II (0x0050) claiming twice the bytes present", doubled (mp2), mp2, bytesClaimed (2 * dataBytes (mp2), mp2) },
        { "Ogg Vorbis (0x674f) claiming twice the bytes present", doubled (ogg), ogg, bytesClaimed (2 * dataBytes (ogg), ogg) },
        { "MPEG audio in RF64 whose ds64 claims 2^61 bytes", asRf64 (mp3, (juce::uint64) 1 << 61, (juce::uint64) 1 << 61), mp3,
          bytesClaimed ((juce::uint64) 1 << 61, mp3) },
        { "Ogg Vorbis in RF64 whose ds64 claims 2^61 bytes", asRf64 (ogg, (juce::uint64) 1 << 61, (juce::uint64) 1 << 61), ogg,
          bytesClaimed ((juce::uint64) 1 << 61, ogg) },

        // A writer that cannot go back to its header.
        { "MPEG audio with sizes of 0xffffffff", claiming (mp3, 0xffffffffu, 0xffffffffu), mp3, {} },
        { "MPEG audio with sizes of 0", claiming (mp3, 0, 0), mp3, {} },
        { "Ogg Vorbis with sizes of 0xffffffff", claiming (ogg, 0xffffffffu, 0xffffffffu), ogg, {} },
        { "PCM in RF64 as ffmpeg writes it to a pipe", asRf64 (pcm, 0, 0), pcm, {} },
        { "MPEG audio in RF64 as ffmpeg writes it to a pipe", asRf64 (mp2, 0, 0), mp2, {} },
        { "PCM in RF64 whose ds64 sizes are all ones", asRf64 (pcm, ~(juce::uint64) 0, ~(juce::uint64) 0), pcm, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto intact = made ("intact.wav", c.intact);
        const auto expected = analyse (intact);
        ASSERT_TRUE (expected.isObject());
        // The reference must be free of warnings itself, or a match with it would not show that
        // the damaged file was read whole.
        ASSERT_FALSE (expected.hasProperty ("warning")) << expected["warning"].toString();

        const auto file = made ("cut.wav", c.bytes);
        auto options = object ({});
        const auto result = analyse (file, options);
        ASSERT_TRUE (result.isObject()) << options["error"].toString();
        EXPECT_EQ (result["warning"].toString(), c.warning);
        // Both files hold the same samples, so the loudness must agree to within rounding, without
        // the tolerance the first test needs.
        EXPECT_DOUBLE_EQ ((double) result["LUFS"], (double) expected["LUFS"]);

        // The copy holds what the file holds, and says the same.
        const auto out = folder.getChildFile ("copy.wav"), whole = folder.getChildFile ("whole.wav");
        options = object ({ { "AdjustLevel_NoLimit", -3.0 } });
        ASSERT_TRUE (process (file, out, options).isObject());
        ASSERT_FALSE (options.hasProperty ("error")) << options["error"].toString();
        // process reports its warning in the options object, while analyse returns it in the
        // result.
        EXPECT_EQ (options["warning"].toString(), c.warning);
        ASSERT_TRUE (process (intact, whole, object ({ { "AdjustLevel_NoLimit", -3.0 } })).isObject());
        // Lengths are compared with a copy of the intact file instead of a fixed number, so
        // whatever the decoder adds or trims at the ends affects both alike.
        EXPECT_EQ (readAudio (out).frames(), readAudio (whole).frames());
    }
}
