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
        unsigned char data[AudioFileCheck::maxFormatBytes] = {};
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
        juce::uint64 le64 (size_t o) const noexcept { return juce::ByteOrder::littleEndianInt64 (at (o)); }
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

    // Sums of a 64-bit data length and the offsets before it stay far from
    // overflowing with the length held below this.
    constexpr juce::uint64 largestClaim = (juce::uint64) 1 << 62;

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

    juce::String quoted (const juce::File& file)
    {
        return "\"" + file.getFileName() + "\"";
    }

    /** The codec a WAV format tag names whose stream a reader here decodes:
        MPEG audio (layers I to III) and Ogg Vorbis in its six tags. */
    juce::String compressedByTag (int tag)
    {
        if (tag == 0x0050 || tag == 0x0055)
            return "MP3";

        for (int vorbis : { 0x674f, 0x6750, 0x6751, 0x676f, 0x6770, 0x6771 })
            if (tag == vorbis)
                return "Ogg";

        return {};
    }

    /** An AIFC compression type as it can be shown: its letters, quoted,
        or its bytes in hex when they are not printable. */
    juce::String fourCharacters (const unsigned char* code)
    {
        juce::String letters;

        for (int i = 0; i < 4; ++i)
        {
            if (code[i] < 0x20 || code[i] > 0x7e)
                return "0x" + juce::String::toHexString (code, 4, 0);

            letters += (juce::juce_wchar) code[i];
        }

        return "\"" + letters + "\"";
    }

    /** The header the readers are given, then the bytes the file holds of
        its sample data: nothing else of the file is reachable through it. */
    class ChunkView : public juce::InputStream
    {
    public:
        ChunkView (juce::MemoryBlock headerToUse, std::unique_ptr<juce::InputStream> fileToUse,
                   juce::int64 dataOffset, juce::int64 dataBytes)
            : header (std::move (headerToUse)), file (std::move (fileToUse)), offset (dataOffset),
              total ((juce::int64) header.getSize() + dataBytes)
        {
        }

        juce::int64 getTotalLength() override { return total; }
        bool isExhausted() override           { return position >= total; }
        juce::int64 getPosition() override    { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit<juce::int64> (0, total, newPosition);
            return position == newPosition;
        }

        int read (void* destination, int wanted) override
        {
            auto* out = static_cast<char*> (destination);
            const auto headerBytes = (juce::int64) header.getSize();
            int done = 0;

            if (wanted <= 0)
                return 0;

            if (position < headerBytes)
            {
                const int n = (int) std::min<juce::int64> (wanted, headerBytes - position);
                std::memcpy (out, static_cast<const char*> (header.getData()) + position, (size_t) n);
                done += n;
                position += n;
            }

            if (done < wanted && position < total && file->setPosition (offset + position - headerBytes))
            {
                const int n = file->read (out + done, (int) std::min<juce::int64> (wanted - done, total - position));

                if (n > 0)
                {
                    done += n;
                    position += n;
                }
            }

            return done;
        }

    private:
        const juce::MemoryBlock header;
        const std::unique_ptr<juce::InputStream> file;
        const juce::int64 offset, total;
        juce::int64 position = 0;
    };
}

/** Walks the chunk list of a WAV or AIFF file from its form header on. */
struct AudioChunkWalker
{
    juce::InputStream& in;
    const juce::int64 fileSize;
    AudioFileCheck& check;
    const juce::uint32 formSize;           // the length the form header claims
    bool formatFound = false, dataFound = false, tooManyChunks = false;

    struct Chunk
    {
        juce::int64 body = 0;
        juce::uint64 size = 0;

        bool fitsIn (juce::int64 fileSize) const noexcept { return (juce::uint64) body + size <= (juce::uint64) fileSize; }
    };

    /** Calls visit (head, chunk) for each chunk after the 12-byte form header
        while it returns true; it may replace the chunk's size (RF64). The
        walk ends at the end of the file, at a chunk that runs past it, or
        after maxChunks chunks. */
    template <typename Visit>
    void walk (bool bigEndian, Visit&& visit)
    {
        juce::int64 position = 12;

        for (int n = 0; position + 8 <= fileSize; ++n)
        {
            if (n == AudioFileCheck::maxChunks)
            {
                tooManyChunks = true;
                return;
            }

            const Bytes head (in, position, 8);

            if (! head.has (0, 8))
                return;

            Chunk chunk { position + 8, bigEndian ? head.be32 (4) : head.le32 (4) };

            if (! visit (head, chunk))
                return;

            const auto next = (juce::uint64) chunk.body + chunk.size + (chunk.size & 1);

            if (next > (juce::uint64) fileSize)
                return;

            position = (juce::int64) next;
        }
    }

    /** A streaming writer cannot go back to its header: it leaves the data
        size at all ones, or at 0 with a form that claims no more than the
        header before the data. Either means "to the end of the file". An
        RF64 file says both sizes in its ds64 chunk, in 64 bits. */
    static bool sizeUnknown (juce::uint64 size, juce::uint64 form, juce::uint64 allOnes, const Chunk& data) noexcept
    {
        return size == allOnes || (size == 0 && (form == 0 || form == allOnes || form <= (juce::uint64) (data.body - 8)));
    }

    bool sizeUnknown (const Chunk& data) const noexcept
    {
        return sizeUnknown (data.size, formSize, 0xffffffffu, data);
    }

    /** Keeps the format chunk's first bytes; false when a second one, or
        one that the file does not hold whole, leaves the layout unknown. */
    bool takeFormat (const Chunk& chunk, juce::uint64 smallest)
    {
        if (formatFound)
        {
            check.structureProblem = "has two format chunks";
            return false;
        }

        if (chunk.size < smallest || ! chunk.fitsIn (fileSize))
            return false;

        const Bytes body (in, chunk.body, (size_t) std::min<juce::uint64> (chunk.size, AudioFileCheck::maxFormatBytes));
        check.formatBody.replaceAll (body.data, body.count);
        formatFound = body.count >= smallest;
        return formatFound;
    }

    bool takeData (juce::int64 start, juce::uint64 claim)
    {
        if (dataFound)
        {
            check.structureProblem = "has two sample data chunks";
            return false;
        }

        dataFound = true;
        check.soundStart = start;
        check.soundClaim = std::min (claim, largestClaim);
        return true;
    }

    void readWav()
    {
        bool plain = false;
        juce::uint64 ds64FormSize = 0, ds64DataSize = 0;
        bool ds64Found = false;

        walk (false, [&] (const Bytes& head, Chunk& chunk)
        {
            if (head.is (0, "ds64") && check.rf64 && chunk.fitsIn (fileSize))
            {
                const Bytes ds64 (in, chunk.body, 16);
                ds64Found = ds64.has (0, 16);
                ds64FormSize = ds64Found ? ds64.le64 (0) : 0;
                ds64DataSize = ds64Found ? ds64.le64 (8) : 0;
                return true;
            }

            if (head.is (0, "data"))
            {
                if (check.rf64 && chunk.size == 0xffffffffu && ds64Found
                    && ! sizeUnknown (ds64DataSize, ds64FormSize, ~(juce::uint64) 0, chunk))
                    chunk.size = std::min (ds64DataSize, largestClaim);
                else if (sizeUnknown (chunk))
                    chunk.size = (juce::uint64) (fileSize - chunk.body);

                return takeData (chunk.body, chunk.size);
            }

            if (! head.is (0, "fmt "))
                return true;

            if (! takeFormat (chunk, 16))
                return false;

            const Bytes fmt (in, chunk.body, 26);
            auto tag = fmt.le16 (0);
            check.channels = fmt.le16 (2);
            check.sampleRate = fmt.le32 (4);
            check.bitsPerSample = fmt.le16 (14);

            // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format.
            if (tag == 0xfffe && chunk.size >= 26 && fmt.has (24, 2))
                tag = fmt.le16 (24);

            check.floatingPoint = tag == 3;
            plain = tag == 1 || tag == 3;
            check.compressed = compressedByTag (tag);

            if (! plain && check.compressed.isEmpty())
                check.unknownEncoding = "format tag 0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4);

            return true;
        });

        finish (plain);
    }

    void readAiff()
    {
        bool plain = ! check.aifc;

        walk (true, [&] (const Bytes& head, Chunk& chunk)
        {
            if (head.is (0, "SSND"))
            {
                const Bytes ssnd (in, chunk.body, 8);

                if (! ssnd.has (0, 8) || chunk.size < 8)
                    return false;

                // The offset says where the frames start inside the chunk.
                const juce::uint64 skip = 8 + (juce::uint64) ssnd.be32 (0);
                return takeData (chunk.body + (juce::int64) std::min (skip, chunk.size),
                                 chunk.size > skip ? chunk.size - skip : 0);
            }

            if (! head.is (0, "COMM"))
                return true;

            if (! takeFormat (chunk, 18))
                return false;

            const Bytes comm (in, chunk.body, 22);
            check.channels = comm.be16 (0);
            check.bitsPerSample = comm.be16 (6);
            check.sampleRate = extendedToInteger (comm, 8);
            check.commFrames = comm.be32 (2);

            // AIFC names its encoding; only these store whole frames of bits
            // / 8 bytes each. A COMM without the name is read as plain
            // samples, as an AIFF one is.
            if (check.aifc && chunk.size >= 22 && comm.has (18, 4))
            {
                check.floatingPoint = comm.is (18, "fl32") || comm.is (18, "FL32") || comm.is (18, "fl64");

                for (const char* plainType : { "NONE", "sowt", "twos", "fl32", "FL32", "fl64", "in24", "in32" })
                    plain = plain || comm.is (18, plainType);

                if (! plain)
                    check.unknownEncoding = "compression type " + fourCharacters (comm.at (18));
            }
            else
            {
                plain = true;
            }

            return true;
        });

        finish (plain);
    }

    void finish (bool plain)
    {
        check.headerComplete = formatFound && dataFound && check.structureProblem.isEmpty();
        check.dataStart = check.headerComplete && plain ? check.soundStart : -1;

        if (tooManyChunks && check.structureProblem.isEmpty() && ! check.headerComplete)
            check.structureProblem = "has more than " + juce::String (AudioFileCheck::maxChunks) + " chunks before its sample data";
    }
};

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

    AudioChunkWalker walker { *in, in->getTotalLength(), check, first.has (4, 4) ? first.le32 (4) : 0 };

    if (check.container == "WAV" && first.is (8, "WAVE"))
    {
        check.rf64 = first.is (0, "RF64");
        walker.readWav();
    }
    else if (check.container == "AIFF" && (first.is (8, "AIFF") || first.is (8, "AIFC")))
    {
        check.aifc = first.is (8, "AIFC");
        walker.readAiff();
    }

    return check;
}

juce::String AudioFileCheck::layoutProblem (const juce::File& file) const
{
    if (container != "WAV" && container != "AIFF")
        return {};

    if (structureProblem.isNotEmpty())
        return quoted (file) + " " + structureProblem;

    if (! headerComplete)
        return "the header of " + quoted (file) + " is cut short: no sample data follows it";

    if (unknownEncoding.isNotEmpty())
        return quoted (file) + " holds audio in an encoding that cannot be read (" + unknownEncoding + ")";

    // A codec's stream says its own layout; the format chunk's fields are
    // no samples.
    if (compressed.isNotEmpty())
        return {};

    if (channels < 1)
        return quoted (file) + " has no channels";

    if (sampleRate < 1 || sampleRate > maxSampleRate)
        return quoted (file) + " has a sample rate of " + juce::String (sampleRate) + " Hz, which cannot be measured";

    if (floatingPoint && bitsPerSample != 32 && bitsPerSample != 64)
        return quoted (file) + " holds " + juce::String (bitsPerSample) + "-bit floating-point samples, which no format defines";

    // The readers decode whole bytes of 8 to 32 bits: any other depth of
    // plain samples would make them divide by a frame of no bytes, or copy
    // nothing into the buffers they are given.
    const bool decodable = bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32
                        || (floatingPoint && bitsPerSample == 64);

    if (bitsPerSample < 1 || bitsPerSample > 64 || (dataStart >= 0 && ! decodable))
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

    // Chunks after the sample data are no frames.
    const auto frameBytes = channels * ((bitsPerSample + 7) / 8);
    const auto end = std::min<juce::uint64> ((juce::uint64) std::max<juce::int64> (0, file.getSize()),
                                             (juce::uint64) soundStart + soundClaim);
    return std::max<juce::int64> (0, (juce::int64) end - dataStart) / frameBytes;
}

juce::int64 AudioFileCheck::framesClaimed() const
{
    if (dataStart < 0 || channels < 1 || bitsPerSample < 1)
        return -1;

    if (container == "AIFF")
        return commFrames;

    const auto skipped = (juce::uint64) (dataStart - soundStart);
    return soundClaim > skipped ? (juce::int64) ((soundClaim - skipped) / (juce::uint64) (channels * ((bitsPerSample + 7) / 8))) : 0;
}

juce::String AudioFileCheck::describeCutShort (const juce::File& file) const
{
    // A codec's stream has no frames of a size the header gives: its
    // chunk's claim is counted in bytes.
    const bool stream = compressed.isNotEmpty() && headerComplete && soundStart >= 0;
    const auto claimed = stream ? (juce::int64) soundClaim : framesClaimed();
    const auto held = stream ? soundHeld (file.getSize()) : framesHeld (file);

    if (held < 0 || claimed <= held)
        return {};

    return quoted (file) + " is cut short: its header claims " + juce::String (claimed) + (stream ? " bytes" : " frames")
         + ", the file holds " + juce::String (held);
}

juce::int64 AudioFileCheck::soundHeld (juce::int64 fileSize) const noexcept
{
    return (juce::int64) std::min<juce::uint64> (soundClaim, (juce::uint64) std::max<juce::int64> (0, fileSize - soundStart));
}

std::unique_ptr<juce::FileInputStream> AudioFileCheck::openSound (const juce::File& file, juce::int64& held) const
{
    if (! headerComplete || soundStart < 0)
        return {};

    auto in = file.createInputStream();

    if (in != nullptr)
        held = soundHeld (in->getTotalLength());

    return in;
}

std::unique_ptr<juce::InputStream> AudioFileCheck::openSampleData (const juce::File& file) const
{
    juce::int64 held = 0;
    auto in = openSound (file, held);

    if (in == nullptr)
        return {};

    return std::make_unique<juce::SubregionStream> (in.release(), soundStart, held, true);
}

std::unique_ptr<juce::InputStream> AudioFileCheck::openForReader (const juce::File& file) const
{
    const bool wav = container == "WAV";

    if (! wav && container != "AIFF")
        return {};

    juce::int64 held = 0;
    auto in = openSound (file, held);

    if (in == nullptr)
        return {};

    const auto formatBytes = (juce::uint32) formatBody.getSize();
    const auto pad = formatBytes & 1;
    juce::MemoryOutputStream header;

    auto tag = [&header] (const char* id) { header.write (id, 4); };
    auto formatChunk = [&] (const char* id, bool bigEndian)
    {
        tag (id);
        bigEndian ? header.writeIntBigEndian ((int) formatBytes) : header.writeInt ((int) formatBytes);
        header.write (formatBody.getData(), formatBody.getSize());

        if (pad != 0)
            header.writeByte (0);
    };

    if (wav)
    {
        const juce::uint64 fixed = 4 + 8 + formatBytes + pad + 8;

        if (rf64 || soundClaim > 0xffffffffu - fixed - 36)
        {
            tag ("RF64");
            header.writeInt (-1);
            tag ("WAVE");
            tag ("ds64");
            header.writeInt (28);
            header.writeInt64 ((juce::int64) (fixed + 36 + soundClaim));
            header.writeInt64 ((juce::int64) soundClaim);
            header.writeInt64 (0);
            header.writeInt (0);
            formatChunk ("fmt ", false);
            tag ("data");
            header.writeInt (-1);
        }
        else
        {
            tag ("RIFF");
            header.writeInt ((int) (juce::uint32) (fixed + soundClaim));
            tag ("WAVE");
            formatChunk ("fmt ", false);
            tag ("data");
            header.writeInt ((int) (juce::uint32) soundClaim);
        }
    }
    else
    {
        // The AIFF reader takes the form's length as a signed 32-bit number:
        // a longer claim reads as the longest it takes.
        const auto claim = std::min<juce::uint64> (soundClaim, 0x7fffffffu - 256);
        tag ("FORM");
        header.writeIntBigEndian ((int) (juce::uint32) (4 + 8 + formatBytes + pad + 16 + claim));
        tag (aifc ? "AIFC" : "AIFF");
        formatChunk ("COMM", true);
        tag ("SSND");
        header.writeIntBigEndian ((int) (juce::uint32) (8 + claim));
        header.writeIntBigEndian (0);
        header.writeIntBigEndian (0);
        return std::make_unique<ChunkView> (header.getMemoryBlock(), std::move (in), soundStart,
                                            std::min<juce::int64> (held, (juce::int64) claim));
    }

    return std::make_unique<ChunkView> (header.getMemoryBlock(), std::move (in), soundStart, held);
}
