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
            if (++reads > readLimit || wanted <= 0)
                return 0;

            const auto n = (int) std::min<juce::int64> (wanted, total - position);
            auto* out = static_cast<char*> (destination);
            std::fill_n (out, n, 0);

            if (position < (juce::int64) audio.getSize())
                std::memcpy (out, static_cast<const char*> (audio.getData()) + position,
                             (size_t) std::min<juce::int64> (n, (juce::int64) audio.getSize() - position));

            position += n;
            return n;
        }

        static constexpr int readLimit = 2'000'000;
        int reads = 0;

    private:
        const juce::MemoryBlock audio;
        const juce::int64 total;
        juce::int64 position = 0;
    };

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
    const auto file = folder.getChildFile ("three.mp3");
    ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=3:sample_rate=44100", "-c:a", "libmp3lame", "-b:a", "128k",
                            file.getFullPathName().toStdString() }));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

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
