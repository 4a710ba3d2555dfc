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

    /** Version, layer and rate: what every frame of one stream shares. */
    bool sameStream (const unsigned char* a, const unsigned char* b) noexcept
    {
        return (a[1] & 0xfe) == (b[1] & 0xfe) && (a[2] & 0x0c) == (b[2] & 0x0c);
    }

    struct Span
    {
        juce::int64 start = 0, end = 0;

        bool found() const noexcept { return end > start; }
    };

    /** Bytes of the stream, from the block in memory where it holds them. */
    struct Reader
    {
        juce::InputStream& in;
        const juce::int64 end;
        const unsigned char* block = nullptr;
        juce::int64 blockStart = 0;
        int blockLength = 0;

        /** Copies n bytes at position into out; false when the stream ends first. */
        bool get (juce::int64 position, int n, unsigned char* out) const
        {
            if (position < 0 || position + n > end)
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

        /** The tag whose header or footer starts here, as the bytes it spans. */
        Span tagAt (juce::int64 position) const
        {
            unsigned char b[32] = {};
            const int n = (int) std::min<juce::int64> (32, end - position);

            if (n < 3 || ! get (position, n, b))
                return {};

            auto clamp = [this] (juce::int64 from, juce::int64 to) { return Span { std::max<juce::int64> (0, from), std::min (end, to) }; };

            if (std::memcmp (b, "ID3", 3) == 0 && n >= 10 && b[3] != 0xff && b[4] != 0xff
                && ((b[6] | b[7] | b[8] | b[9]) & 0x80) == 0)
            {
                const juce::int64 size = (juce::int64) b[6] << 21 | b[7] << 14 | b[8] << 7 | b[9];
                return clamp (position, position + 10 + size + ((b[5] & 0x10) != 0 ? 10 : 0));
            }

            if (std::memcmp (b, "TAG", 3) == 0)
                return clamp (position, position + 128);

            // An APE header says the tag follows it; a footer ends it, a
            // header before the items counted in the footer's size or not.
            if (n == 32 && std::memcmp (b, "APETAGEX", 8) == 0)
            {
                const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (b + 12);
                const auto flags = juce::ByteOrder::littleEndianInt (b + 20);

                if ((flags & (1u << 29)) != 0)
                    return clamp (position, position + 32 + size);

                return clamp (position + 32 - size - ((flags & (1u << 31)) != 0 ? 32 : 0), position + 32);
            }

            // Lyrics3 ends with its size in six digits (version 2) or
            // within 5100 bytes of its start (version 1).
            if (n >= 9 && std::memcmp (b, "LYRICS200", 9) == 0)
            {
                unsigned char digits[6] = {};

                if (get (position - 6, 6, digits)
                    && std::all_of (digits, digits + 6, [] (unsigned char d) { return d >= '0' && d <= '9'; }))
                    return clamp (position - 6 - juce::String ((const char*) digits, 6).getLargeIntValue(), position + 9);
            }

            if (n >= 9 && std::memcmp (b, "LYRICSEND", 9) == 0)
            {
                std::vector<unsigned char> before (5100 + 11);
                const auto from = std::max<juce::int64> (0, position - (juce::int64) before.size());
                const int count = (int) (position - from);

                if (get (from, count, before.data()))
                    for (int o = count - 11; o >= 0; --o)
                        if (std::memcmp (before.data() + o, "LYRICSBEGIN", 11) == 0)
                            return clamp (from + o, position + 9);
            }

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
    std::vector<unsigned char> block ((size_t) blockBytes);
    Reader reader { in, end };
    Result result;
    juce::int64 position = std::max<juce::int64> (0, from), counted = position;

    while (position < end)
    {
        if (stop != nullptr && stop())
        {
            result.stopped = true;
            return result;
        }

        const int wanted = (int) std::min<juce::int64> (blockBytes, end - position);

        if (! in.setPosition (position) || in.read (block.data(), wanted) != wanted)
            return result;

        reader.block = block.data();
        reader.blockStart = position;
        reader.blockLength = wanted;
        auto next = position + wanted;

        for (int i = 0; i < wanted; ++i)
        {
            const auto c = block[(size_t) i];

            if (c != 0xff && c != 'I' && c != 'T' && c != 'A' && c != 'L')
                continue;

            const auto at = position + i;

            if (c == 0xff)
            {
                if (reader.frameAt (at))
                {
                    result.frame = at;
                    return result;
                }

                continue;
            }

            if (const auto tag = reader.tagAt (at); tag.found() && tag.end > at)
            {
                // A footer reaches back over bytes already passed.
                result.tagBytes += std::max<juce::int64> (0, tag.end - std::max (tag.start, counted));
                counted = tag.end;
                next = tag.end;
                break;
            }
        }

        position = next;
    }

    return result;
}
