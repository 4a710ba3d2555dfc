// The MP3 reader on a stream that counts its reads: what a search through
// bytes that are not audio costs, whatever the machine's speed.

#include "audio/InputBlocks.h"
#include "audio/Mp3Reader.h"

#include "ExternalTool.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace testsignals;

namespace
{
    /** An MP3 file's bytes, then zero bytes up to a length no test writes
        to disk. A search that takes a byte a read would make hundreds of
        millions of reads: the stream ends after readLimit of them, so such
        a search fails on its count instead of running for an hour. */
    class PaddedStream : public juce::InputStream
    {
    public:
        PaddedStream (const juce::MemoryBlock& audioToUse, juce::int64 zeroBytes)
            : audio (audioToUse), total ((juce::int64) audio.getSize() + zeroBytes) {}

        juce::int64 getTotalLength() override { return total; }
        bool isExhausted() override           { return position >= total; }
        juce::int64 getPosition() override    { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit<juce::int64> (0, total, newPosition);
            return true;
        }

        int read (void* destination, int wanted) override
        {
            if (++reads > readLimit || bytesRead > byteLimit || wanted <= 0)
                return 0;

            const auto n = (int) std::min<juce::int64> (wanted, total - position);
            bytesRead += n;
            auto* out = static_cast<char*> (destination);
            std::fill_n (out, n, 0);

            if (position < (juce::int64) audio.getSize())
                std::memcpy (out, static_cast<const char*> (audio.getData()) + position,
                             (size_t) std::min<juce::int64> (n, (juce::int64) audio.getSize() - position));

            position += n;
            return n;
        }

        static constexpr int readLimit = 2'000'000;
        static constexpr juce::int64 byteLimit = (juce::int64) 1 << 32;
        int reads = 0;
        juce::int64 bytesRead = 0;

    private:
        const juce::MemoryBlock audio;
        const juce::int64 total;
        juce::int64 position = 0;
    };

    /** Three seconds of a tone, as an MP3 file's bytes. */
    juce::MemoryBlock encodedTone (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=3:sample_rate=44100", "-c:a", "libmp3lame", "-b:a", "128k",
                                file.getFullPathName().toStdString() }));
        EXPECT_TRUE (file.loadFileAsData (bytes));
        return bytes;
    }

    /** The frames the reader gives up to its end. */
    juce::int64 framesOf (juce::AudioFormatReader& reader)
    {
        InputBlocks blocks (reader, -1, 4096);

        while (blocks.next() > 0)
        {
        }

        return blocks.framesRead();
    }
}

TEST (Mp3Reader, ZeroBytesAfterTheAudioAreSearchedInLargeReads)
{
    if (! toolExists ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg makes the file";

    testing_support::TemporaryFolder folder;
    const auto bytes = encodedTone (folder.getChildFile ("three.mp3"));

    juce::String error;
    auto* honestStream = new PaddedStream (bytes, 0);
    Mp3Reader honest (honestStream, error);
    ASSERT_TRUE (error.isEmpty()) << error;
    const auto frames = framesOf (honest);
    ASSERT_EQ (frames, 3 * 44100);

    // 256 MiB: read in large blocks, a few thousand reads more than the
    // audio alone takes.
    auto* stream = new PaddedStream (bytes, (juce::int64) 256 << 20);
    Mp3Reader padded (stream, error);
    ASSERT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (framesOf (padded), frames);
    EXPECT_EQ (stream->getPosition(), stream->getTotalLength());
    EXPECT_LT (stream->reads, honestStream->reads + 20000);
}

TEST (Mp3Reader, TagsBackToBackAreWalkedOnce)
{
    if (! toolExists ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg makes the file";

    testing_support::TemporaryFolder folder;
    const auto tone = encodedTone (folder.getChildFile ("three.mp3"));
    juce::String error;
    auto* alone = new PaddedStream (tone, 0);
    Mp3Reader once (alone, error);
    ASSERT_TRUE (error.isEmpty()) << error;
    const auto frames = framesOf (once);

    // Tags of no content one after the other, as a writer that appends
    // its tag again and again leaves them; APE footers of no items.
    const unsigned char id3v2[10] = { 'I', 'D', '3', 3 };
    unsigned char id3v1[128] = { 'T', 'A', 'G' };
    unsigned char ape[32] = { 'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xd0, 0x07, 0, 0, 32 };

    struct Case
    {
        const char* name;
        const unsigned char* tag;
        size_t size;
    };

    const Case cases[] = {
        { "empty ID3v2 tags", id3v2, sizeof (id3v2) },
        { "ID3v1 tags", id3v1, sizeof (id3v1) },
        { "APE footers", ape, sizeof (ape) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The tone, 20000 zero bytes, 2 MiB of tags, and the tone again.
        juce::MemoryOutputStream file;
        file << tone;
        file.writeRepeatedByte (0, 20000);

        for (size_t at = 0; at + c.size <= ((size_t) 2 << 20); at += c.size)
            file.write (c.tag, c.size);

        file << tone;

        auto* stream = new PaddedStream (file.getMemoryBlock(), 0);
        Mp3Reader reader (stream, error);
        ASSERT_TRUE (error.isEmpty()) << error;
        EXPECT_EQ (framesOf (reader), 2 * frames);
        EXPECT_EQ (reader.describeNonAudio ("joined.mp3"), "\"joined.mp3\" holds 19.5 KB that are not audio at 3.0 s");

        // Each byte is read about once, however many tags there are.
        EXPECT_LT (stream->bytesRead, 2 * stream->getTotalLength()) << stream->bytesRead;
    }
}
