#include "audio/AudioFileCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    /** A few bytes read at a file offset. */
    struct Bytes
    {
        unsigned char data[40] = {};
        size_t count = 0;

        Bytes (juce::InputStream& in, juce::int64 offset, size_t wanted)
        {
            if (in.setPosition (offset))
                count = (size_t) std::max (0, in.read (data, (int) std::min (wanted, sizeof (data))));
        }

        bool has (size_t offset, size_t n) const noexcept { return offset + n <= count; }
        const unsigned char* at (size_t offset) const noexcept { return data + offset; }
        bool is (size_t offset, const char* tag) const noexcept
        {
            const auto n = std::strlen (tag);
            return has (offset, n) && std::memcmp (at (offset), tag, n) == 0;
        }

        juce::uint32 le32 (size_t o) const noexcept { return juce::ByteOrder::littleEndianInt (at (o)); }
        juce::uint16 le16 (size_t o) const noexcept { return juce::ByteOrder::littleEndianShort (at (o)); }
        juce::uint32 be32 (size_t o) const noexcept { return juce::ByteOrder::bigEndianInt (at (o)); }
        juce::uint16 be16 (size_t o) const noexcept { return juce::ByteOrder::bigEndianShort (at (o)); }
    };

    // Containers by their first bytes, with the extensions their format reads.
    struct Signature
    {
        const char* name;
        const char* magic;
        const char* extensions;
    };

    constexpr Signature signatures[] = {
        { "WAV", "RIFF", ".wav .bwf" }, { "WAV", "RF64", ".wav .bwf" }, { "AIFF", "FORM", ".aiff .aif" },
        { "FLAC", "fLaC", ".flac" },    { "Ogg", "OggS", ".ogg" },      { "MP3", "ID3", ".mp3" },
    };

    // Chunks are walked from header to header; a file has few of them, but a
    // hostile one may hold many empty ones.
    constexpr int maxChunks = 4096;

    /** Calls visit (head, body offset) for each chunk after the 12-byte form
        header until it returns true, the file ends or maxChunks were seen. */
    template <typename Visit>
    void walkChunks (juce::InputStream& in, bool bigEndian, Visit&& visit)
    {
        juce::int64 position = 12;

        for (int chunk = 0; chunk < maxChunks; ++chunk)
        {
            const Bytes head (in, position, 8);

            if (! head.has (0, 8) || visit (head, position + 8))
                return;

            const auto size = (juce::int64) (bigEndian ? head.be32 (4) : head.le32 (4));
            position += 8 + size + (size & 1);
        }
    }

    void readWav (juce::InputStream& in, AudioFileCheck& check)
    {
        bool format = false, plain = false;

        walkChunks (in, false, [&] (const Bytes& head, juce::int64 body)
        {
            if (head.is (0, "data"))
            {
                // Frames are counted from the bytes only for PCM and floats.
                check.dataStart = plain ? body : -1;
                check.headerComplete = format;
                return true;
            }

            if (! head.is (0, "fmt "))
                return false;

            const Bytes fmt (in, body, 26);

            if (! fmt.has (0, 16))
                return true;

            auto tag = fmt.le16 (0);
            check.channels = fmt.le16 (2);
            check.sampleRate = fmt.le32 (4);
            check.bitsPerSample = fmt.le16 (14);

            // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format.
            if (tag == 0xfffe && fmt.has (24, 2))
                tag = fmt.le16 (24);

            check.floatingPoint = tag == 3;
            plain = tag == 1 || tag == 3;
            format = true;
            return false;
        });
    }

    /** The 80-bit extended float of an AIFF sample rate, as a whole number. */
    juce::int64 extendedToInteger (const Bytes& b, size_t o)
    {
        const int exponent = ((b.at (o)[0] & 0x7f) << 8 | b.at (o)[1]) - 16383 - 63;
        juce::uint64 mantissa = 0;

        for (size_t i = 0; i < 8; ++i)
            mantissa = (mantissa << 8) | b.at (o + 2)[i];

        const double value = std::ldexp ((double) mantissa, std::max (-1100, std::min (1100, exponent)));
        return value < 9.0e15 ? (juce::int64) value : std::numeric_limits<juce::int64>::max();
    }

    void readAiff (juce::InputStream& in, bool compressed, AudioFileCheck& check)
    {
        bool format = false, plain = ! compressed;

        walkChunks (in, true, [&] (const Bytes& head, juce::int64 body)
        {
            if (head.is (0, "SSND"))
            {
                const Bytes ssnd (in, body, 8);

                if (ssnd.has (0, 8))
                {
                    check.dataStart = plain ? body + 8 + ssnd.be32 (0) : -1;
                    check.headerComplete = format;
                }

                return true;
            }

            if (! head.is (0, "COMM"))
                return false;

            const Bytes comm (in, body, 22);

            if (! comm.has (0, 18))
                return true;

            check.channels = comm.be16 (0);
            check.bitsPerSample = comm.be16 (6);
            check.sampleRate = extendedToInteger (comm, 8);
            check.floatingPoint = compressed && (comm.is (18, "fl32") || comm.is (18, "FL32") || comm.is (18, "fl64"));

            // AIFC names its encoding; only these store whole frames of bits / 8 bytes each.
            for (const char* plainType : { "NONE", "sowt", "twos", "fl32", "FL32", "fl64", "in24", "in32" })
                plain = plain || (compressed && comm.is (18, plainType));

            format = true;
            return false;
        });
    }

    juce::String quoted (const juce::File& file)
    {
        return "\"" + file.getFileName() + "\"";
    }
}

AudioFileCheck AudioFileCheck::of (const juce::File& file)
{
    AudioFileCheck check;
    auto in = file.createInputStream();

    if (in == nullptr)
        return check;

    const Bytes first (*in, 0, 12);

    for (const auto& s : signatures)
        if (first.is (0, s.magic))
            check.container = s.name;

    // An MP3 without a tag starts with a frame sync.
    if (check.container.isEmpty() && first.has (0, 2) && first.at (0)[0] == 0xff && (first.at (0)[1] & 0xe0) == 0xe0)
        check.container = "MP3";

    if (check.container == "WAV" && first.is (8, "WAVE"))
        readWav (*in, check);
    else if (check.container == "AIFF" && (first.is (8, "AIFF") || first.is (8, "AIFC")))
        readAiff (*in, first.is (8, "AIFC"), check);

    return check;
}

juce::String AudioFileCheck::layoutProblem (const juce::File& file) const
{
    if (container != "WAV" && container != "AIFF")
        return {};

    if (! headerComplete)
        return "the header of " + quoted (file) + " is cut short: no sample data follows it";

    if (channels < 1)
        return quoted (file) + " has no channels";

    if (sampleRate < 1 || sampleRate > maxSampleRate)
        return quoted (file) + " has a sample rate of " + juce::String (sampleRate) + " Hz, which cannot be measured";

    if (floatingPoint && bitsPerSample != 32 && bitsPerSample != 64)
        return quoted (file) + " holds " + juce::String (bitsPerSample) + "-bit floating-point samples, which no format defines";

    if (bitsPerSample < 1 || bitsPerSample > 64)
        return quoted (file) + " has " + juce::String (bitsPerSample) + " bits per sample";

    return {};
}

juce::String AudioFileCheck::describeUnreadable (const juce::File& file) const
{
    if (auto problem = layoutProblem (file); problem.isNotEmpty())
        return problem;

    const auto extension = file.getFileExtension().toLowerCase();

    for (const auto& s : signatures)
        if (container == s.name && ! juce::StringArray::fromTokens (s.extensions, " ", {}).contains (extension))
            return quoted (file) + " holds " + container + " audio but is named " + (extension.isEmpty() ? "without an extension" : extension);

    if (container.isNotEmpty())
        return quoted (file) + " is a " + container + " file that cannot be read (broken or cut)";

    return quoted (file) + " is not audio in a format that can be read";
}

juce::int64 AudioFileCheck::framesHeld (const juce::File& file) const
{
    if (dataStart < 0 || channels < 1 || bitsPerSample < 1)
        return -1;

    const auto frameBytes = channels * ((bitsPerSample + 7) / 8);
    return std::max<juce::int64> (0, file.getSize() - dataStart) / frameBytes;
}
