#include "audio/Mp3Search.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    // Bit rates in kbit/s by version (MPEG-1, else MPEG-2 and 2.5) and layer (I, II, III).
    constexpr int bitRates[2][3][16] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } },
    };

    // Sample rates by version bits (2.5, reserved, 2, 1) and rate index.
    constexpr int sampleRates[4][3] = { { 11025, 12000, 8000 }, { 0, 0, 0 }, { 22050, 24000, 16000 }, { 44100, 48000, 32000 } };

    /** Version, layer, rate and channel count: what every frame of one stream shares. */
    bool sameStream (const unsigned char* a, const unsigned char* b) noexcept
    {
        const auto mono = [] (const unsigned char* h) { return (h[3] >> 6) == 3; };
        return (a[1] & 0xfe) == (b[1] & 0xfe) && (a[2] & 0x0c) == (b[2] & 0x0c) && mono (a) == mono (b);
    }

    /** The bytes a tag spans. A tag whose size claims the bytes after its
        header is doubtful until what stands where the claim ends bears it
        out; a footer reaches back only as far as its start is found. */
    struct Span
    {
        juce::int64 start = 0, end = 0;
        juce::int64 headerEnd = 0;   // a doubtful tag: where its own header ends
        bool doubtful = false;

        bool found() const noexcept { return end > start; }
    };

    /** Bytes of the stream, from the block in memory where it holds them. */
    struct Reader
    {
        juce::InputStream& in;
        const juce::int64 from, end;
        const unsigned char* block = nullptr;
        juce::int64 blockStart = 0;
        int blockLength = 0;

        // Where a Lyrics3 tag last began, and the bytes left for walking
        // the items of APE tags: what keeps the tags that look back linear.
        juce::int64 lyricsBegin = -1;
        bool lookedBackForLyrics = false;
        juce::int64 apeItemsLeft = 1 << 16;

        /** Copies n bytes at position into out; false when the stream ends first. */
        bool get (juce::int64 position, int n, unsigned char* out) const
        {
            if (position < 0 || n < 0 || position + n > end)
                return false;

            if (position >= blockStart && position + n <= blockStart + blockLength)
            {
                std::memcpy (out, block + (position - blockStart), (size_t) n);
                return true;
            }

            return in.setPosition (position) && in.read (out, n) == n;
        }

        bool startsTag (juce::int64 position) const
        {
            unsigned char b[11] = {};
            const int n = (int) std::min<juce::int64> (11, end - position);

            return get (position, n, b)
                && ((n >= 3 && (std::memcmp (b, "ID3", 3) == 0 || std::memcmp (b, "TAG", 3) == 0))
                    || (n >= 8 && std::memcmp (b, "APETAGEX", 8) == 0) || (n >= 11 && std::memcmp (b, "LYRICSBEGIN", 11) == 0));
        }

        bool frameAt (juce::int64 position) const
        {
            unsigned char h[4] = {}, next[4] = {};

            if (! get (position, 4, h))
                return false;

            const int length = Mp3Search::frameBytes (h);
            const auto after = position + length;

            if (length == 0 || after > end)
                return false;

            return after == end || (get (after, 4, next) && Mp3Search::frameBytes (next) > 0 && sameStream (h, next)) || startsTag (after);
        }

        bool claimHolds (juce::int64 claimEnd) const
        {
            return claimEnd == end || (claimEnd < end && (frameAt (claimEnd) || startsTag (claimEnd)));
        }

        /** A tag that claims the bytes from its header at position up to claimEnd. */
        Span claiming (juce::int64 position, juce::int64 headerBytes, juce::int64 claimEnd) const
        {
            return { position, claimEnd, position + headerBytes, ! claimHolds (claimEnd) };
        }

        /** True when the items of an APE tag fill [start, footer) exactly. */
        bool apeItemsFill (juce::int64 start, juce::int64 footer, juce::uint32 count)
        {
            auto p = start;

            for (juce::uint32 k = 0; k < count && p < footer; ++k)
            {
                // A value's size and flags, a key of 2 to 255 printable letters, a zero byte.
                unsigned char item[8 + 256] = {};
                const int n = (int) std::min<juce::int64> ((juce::int64) sizeof (item), footer - p);

                if (--apeItemsLeft < 0 || n < 8 + 3 || ! get (p, n, item))
                    return false;

                int key = 8;

                while (key < n && item[key] >= 0x20 && item[key] <= 0x7e)
                    ++key;

                if (key == n || item[key] != 0 || key - 8 < 2)
                    return false;

                p += key + 1 + (juce::int64) juce::ByteOrder::littleEndianInt (item);
            }

            return p == footer;
        }

        /** The last "LYRICSBEGIN" within the bytes a version 1 tag may span before position. */
        juce::int64 lyricsBeginBefore (juce::int64 position)
        {
            constexpr juce::int64 reach = 5100 + 11;

            // Once per search, the bytes before it (the scan sees the rest).
            if (! lookedBackForLyrics && position - reach < from)
            {
                lookedBackForLyrics = true;
                const auto start = std::max<juce::int64> (0, position - reach);
                std::vector<unsigned char> before ((size_t) (from - start));

                if (! before.empty() && get (start, (int) before.size(), before.data()))
                    for (size_t o = 0; o + 11 <= before.size(); ++o)
                        if (std::memcmp (before.data() + o, "LYRICSBEGIN", 11) == 0)
                            lyricsBegin = std::max (lyricsBegin, start + (juce::int64) o);
            }

            return lyricsBegin >= position - reach ? lyricsBegin : -1;
        }

        /** The tag whose header or footer starts here, as the bytes it spans. */
        Span tagAt (juce::int64 position)
        {
            unsigned char b[32] = {};
            const int n = (int) std::min<juce::int64> (32, end - position);

            if (n < 3 || ! get (position, n, b))
                return {};

            if (std::memcmp (b, "ID3", 3) == 0 && n >= 10 && b[3] != 0xff && b[4] != 0xff
                && ((b[6] | b[7] | b[8] | b[9]) & 0x80) == 0)
            {
                const juce::int64 size = (juce::int64) b[6] << 21 | b[7] << 14 | b[8] << 7 | b[9];
                return claiming (position, 10, position + 10 + size + ((b[5] & 0x10) != 0 ? 10 : 0));
            }

            if (std::memcmp (b, "TAG", 3) == 0)
                return claiming (position, 3, position + 128);

            // An APE header says the tag follows it; a footer ends it, with
            // a header before the items counted in the footer's size or not.
            if (n == 32 && std::memcmp (b, "APETAGEX", 8) == 0)
            {
                const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (b + 12);
                const auto count = juce::ByteOrder::littleEndianInt (b + 16);
                const auto flags = juce::ByteOrder::littleEndianInt (b + 20);

                if ((flags & (1u << 29)) != 0)
                    return claiming (position, 32, position + 32 + size);

                const auto items = position + 32 - size;
                const bool withHeader = (flags & (1u << 31)) != 0;
                unsigned char header[32] = {};
                bool found = false;

                if (size >= 32 && items - (withHeader ? 32 : 0) >= 0)
                    found = withHeader ? get (items - 32, 32, header) && std::memcmp (header, "APETAGEX", 8) == 0
                                             && (juce::ByteOrder::littleEndianInt (header + 20) & (1u << 29)) != 0
                                             && juce::ByteOrder::littleEndianInt (header + 12) == (juce::uint32) size
                                       : apeItemsFill (items, position, count);

                return { found ? items - (withHeader ? 32 : 0) : position, position + 32 };
            }

            if (n >= 11 && std::memcmp (b, "LYRICSBEGIN", 11) == 0)
                lyricsBegin = position;

            // Lyrics3 ends with its size in six digits (version 2) or
            // within 5100 bytes of its start (version 1).
            if (n >= 9 && std::memcmp (b, "LYRICS200", 9) == 0)
            {
                unsigned char digits[6] = {}, begin[11] = {};

                if (get (position - 6, 6, digits)
                    && std::all_of (digits, digits + 6, [] (unsigned char d) { return d >= '0' && d <= '9'; }))
                {
                    const auto start = position - 6 - juce::String ((const char*) digits, 6).getLargeIntValue();
                    const bool found = get (start, 11, begin) && std::memcmp (begin, "LYRICSBEGIN", 11) == 0;
                    return { found ? start : position - 6, position + 9 };
                }
            }

            if (n >= 9 && std::memcmp (b, "LYRICSEND", 9) == 0)
                if (const auto begin = lyricsBeginBefore (position); begin >= 0)
                    return { begin, position + 9 };

            return {};
        }
    };
}

int Mp3Search::frameBytes (const unsigned char* h) noexcept
{
    const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3, rateIndex = (h[2] >> 2) & 3, bitIndex = h[2] >> 4;

    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || version == 1 || layer == 0 || rateIndex == 3 || bitIndex == 0 || bitIndex == 15)
        return 0;

    const bool mpeg1 = version == 3;
    const int kbits = bitRates[mpeg1 ? 0 : 1][3 - layer][bitIndex];
    const int rate = sampleRates[version][rateIndex];
    const int padding = (h[2] >> 1) & 1;

    if (layer == 3)
        return (12 * kbits * 1000 / rate + padding) * 4;

    return (layer == 1 && ! mpeg1 ? 72 : 144) * kbits * 1000 / rate + padding;
}

Mp3Search::Result Mp3Search::next (juce::InputStream& in, juce::int64 from, juce::int64 end, const std::function<bool()>& stop)
{
    Result result;
    juce::int64 position = std::max<juce::int64> (0, from), counted = position;
    Reader reader { in, position, end };
    std::vector<unsigned char> block;
    Span doubtful;   // the first tag met whose claim is not borne out yet

    auto count = [&] (juce::int64 start, juce::int64 until)
    {
        // A footer reaches back over bytes already passed.
        result.tagBytes += std::max<juce::int64> (0, std::min (until, end) - std::max (start, counted));
        counted = std::max (counted, until);
    };

    // The first block is small: most searches end within a few frames.
    for (int size = firstBlockBytes; position < end; size = std::min (size * 2, blockBytes))
    {
        if (stop != nullptr && stop())
        {
            result.stopped = true;
            return result;
        }

        const int wanted = (int) std::min<juce::int64> (size, end - position);
        block.resize ((size_t) wanted);

        if (! in.setPosition (position) || in.read (block.data(), wanted) != wanted)
            return result;

        reader.block = block.data();
        reader.blockStart = position;
        reader.blockLength = wanted;
        reader.apeItemsLeft += wanted / 16;
        auto next = position + wanted;

        for (int i = 0; i < wanted; ++i)
        {
            const auto at = position + i;

            // Walked through without a frame: the doubtful tag was one.
            if (doubtful.found() && at >= doubtful.end)
            {
                count (doubtful.start, doubtful.end);
                doubtful = {};
            }

            const auto c = block[(size_t) i];

            if (c != 0xff && c != 'I' && c != 'T' && c != 'A' && c != 'L')
                continue;

            if (c == 0xff)
            {
                if (reader.frameAt (at))
                {
                    // A frame within a tag's claim: the tag was its header.
                    if (doubtful.found())
                        count (doubtful.start, doubtful.headerEnd);

                    result.frame = at;
                    return result;
                }

                continue;
            }

            // Within a doubtful claim only a frame counts, until it ends.
            if (doubtful.found())
                continue;

            const auto tag = reader.tagAt (at);

            if (! tag.found() || tag.end <= at)
                continue;

            if (tag.doubtful)
            {
                doubtful = tag;
                continue;
            }

            count (tag.start, tag.end);

            // Tags back to back are walked within the block, never read again.
            if (tag.end < position + wanted)
            {
                i = (int) (tag.end - position) - 1;
                continue;
            }

            next = tag.end;
            break;
        }

        position = next;
    }

    // A tag the stream ends in.
    if (doubtful.found())
        count (doubtful.start, doubtful.end);

    return result;
}

bool Mp3Search::frameAt (juce::InputStream& in, juce::int64 position, juce::int64 end)
{
    return Reader { in, position, end }.frameAt (position);
}

bool Mp3Search::claimHolds (juce::InputStream& in, juce::int64 claimEnd, juce::int64 end)
{
    return Reader { in, claimEnd, end }.claimHolds (claimEnd);
}
