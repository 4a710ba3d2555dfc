#include "audio/OggReader.h"

#include <algorithm>
#include <cstring>

OggReader::OggReader (juce::InputStream* source, juce::String& error)
    : MeasuredReader (source, "Ogg-Vorbis file")
{
    usesFloatingPointData = true;

    // The claim is each link's last granule, summed over the links.
    // Decoding then runs in a stream-only open from the first page
    // on, whose layout is always that of the link being read.
    const auto total = claimedFrames (*input);

    if (! input->setPosition (0)
        || ov_open_callbacks (this, &file, nullptr, 0, ov_callbacks { readCallback, nullptr, nullptr, nullptr }) != 0)
    {
        error = "its Vorbis headers cannot be read";
        return;
    }

    opened = true;
    const auto* info = ov_info (&file, -1);

    if (info == nullptr || info->channels < 1)
    {
        error = "its Vorbis headers cannot be read";
        return;
    }

    numChannels = (unsigned) info->channels;
    sampleRate = (double) info->rate;
    bitsPerSample = 16;
    serial = ov_serialnumber (&file, -1);
    setLength (total > 0 ? total : -1, input->getTotalLength(), 4096);
}

OggReader::~OggReader()
{
    if (opened)
        ov_clear (&file);
}

int OggReader::decode (float* const* planes, int wanted)
{
    float** pcm = nullptr;
    int link = 0;
    auto got = ov_read_float (&file, &pcm, wanted, &link);

    // A stream-only read reports the start of the next link as a
    // hole: what follows belongs to a stream of another serial
    // number. A hole within one stream is a real gap.
    if (got == OV_HOLE)
    {
        got = ov_read_float (&file, &pcm, wanted, &link);

        if (got > 0 && ov_serialnumber (&file, -1) == serial)
            got = OV_HOLE;
    }

    if (got > 0)
        serial = ov_serialnumber (&file, -1);

    if (got == 0)
    {
        end();
        return 0;
    }

    if (got < 0)
    {
        end (got == OV_HOLE ? "pages are missing there" : "the rest cannot be decoded");
        return 0;
    }

    // The layout of the link that produced these samples: a chained
    // file may change it at any link.
    const auto* info = ov_info (&file, -1);

    if (info == nullptr || info->channels != (int) numChannels || (double) info->rate != sampleRate)
    {
        end (info == nullptr ? juce::String ("a link of the chain cannot be read")
                             : "the next link of the chain has " + describeLayout (info->channels, (double) info->rate)
                                   + " where the first has " + describeLayout ((int) numChannels, sampleRate));
        return 0;
    }

    const int n = (int) std::min<long> (got, wanted);

    for (int c = 0; c < (int) numChannels; ++c)
        std::memcpy (planes[c], pcm[c], (size_t) n * sizeof (float));

    return n;
}

juce::int64 OggReader::claimedFrames (juce::InputStream& in)
{
    constexpr juce::uint64 noGranule = ~(juce::uint64) 0;
    const auto size = in.getTotalLength();
    juce::uint64 total = 0, linkLast = noGranule;
    bool any = false;

    for (juce::int64 position = 0; position + 27 <= size && in.setPosition (position);)
    {
        unsigned char header[27 + 255];

        if (in.read (header, 27) != 27 || std::memcmp (header, "OggS", 4) != 0 || header[4] != 0
            || in.read (header + 27, header[26]) != header[26])
            break;

        juce::int64 body = 0;

        for (int segment = 0; segment < header[26]; ++segment)
            body += header[27 + segment];

        if ((header[5] & 2) != 0 && linkLast != noGranule)
        {
            total = std::min (total + linkLast, (juce::uint64) 1 << 62);
            linkLast = noGranule;
        }

        if (const auto granule = juce::ByteOrder::littleEndianInt64 (header + 6); granule != noGranule && granule < ((juce::uint64) 1 << 62))
        {
            linkLast = granule;
            any = true;
        }

        position += 27 + header[26] + body;
    }

    if (linkLast != noGranule)
        total = std::min (total + linkLast, (juce::uint64) 1 << 62);

    in.setPosition (0);
    return any ? (juce::int64) total : -1;
}

size_t OggReader::readCallback (void* destination, size_t size, size_t count, void* self)
{
    auto& reader = *static_cast<OggReader*> (self);
    const auto wanted = size > 0 ? std::min<size_t> (size * count, 1 << 20) : 0;
    const int got = wanted > 0 ? reader.input->read (destination, (int) wanted) : 0;
    return size > 0 ? (size_t) std::max (0, got) / size : 0;
}
