#include "audio/Float64Reader.h"

#include <algorithm>
#include <cstring>

Float64Reader::Float64Reader (juce::InputStream* source, juce::int64 start, juce::int64 claimedFrames, juce::int64 heldFrames,
                              int channels, double rate, bool bigEndianToUse)
    : MeasuredReader (source, "64-bit float file"), bigEndian (bigEndianToUse)
{
    usesFloatingPointData = true;
    numChannels = (unsigned) channels;
    sampleRate = rate;

    // What a copy is written with: the formats' writers stop at 32
    // bits, and a 32-bit float keeps every audible detail.
    bitsPerSample = 32;
    input->setPosition (start);

    // The engine bounds the claim by what the file holds, and names
    // the difference, as for every WAV and AIFF file.
    lengthInSamples = std::max<juce::int64> (0, claimedFrames);
    remaining = std::max<juce::int64> (0, std::min (claimedFrames, heldFrames));
}

int Float64Reader::decode (float* const* planes, int wanted)
{
    const int n = (int) std::min<juce::int64> (std::min (wanted, chunkFrames), remaining);

    if (n <= 0)
    {
        end();
        return 0;
    }

    const auto frameBytes = (size_t) numChannels * 8;
    bytes.resize ((size_t) n * frameBytes);
    const int got = input->read (bytes.data(), (int) bytes.size());
    const int frames = (int) ((size_t) std::max (0, got) / frameBytes);

    for (int f = 0; f < frames; ++f)
    {
        for (int c = 0; c < (int) numChannels; ++c)
        {
            juce::uint64 word = 0;
            std::memcpy (&word, bytes.data() + (size_t) f * frameBytes + (size_t) c * 8, 8);
            word = bigEndian ? juce::ByteOrder::swapIfLittleEndian (word) : juce::ByteOrder::swapIfBigEndian (word);
            double value = 0;
            std::memcpy (&value, &word, 8);
            planes[c][f] = (float) value;
        }
    }

    remaining -= frames;

    if (frames < n)
        end();

    return frames;
}
