#include "audio/Mp3Reader.h"

#include <algorithm>

/** The file's stream, lent to JUCE's reader: this reader owns it. */
struct Mp3Reader::Unowned final : public juce::InputStream
{
    explicit Unowned (juce::InputStream& sourceToUse) : source (sourceToUse) {}

    juce::int64 getTotalLength() override     { return source.getTotalLength(); }
    bool isExhausted() override               { return source.isExhausted(); }
    juce::int64 getPosition() override        { return source.getPosition(); }
    bool setPosition (juce::int64 p) override { return source.setPosition (p); }
    int read (void* destination, int bytes) override { return source.read (destination, bytes); }

    juce::InputStream& source;
};

Mp3Reader::Mp3Reader (juce::InputStream* source, juce::String& error)
    : MeasuredReader (source, "MP3 file")
{
    usesFloatingPointData = true;
    source->setPosition (0);
    inner.reset (mp3.createReaderFor (new Unowned (*source), true));

    if (inner == nullptr || inner->numChannels < 1 || inner->numChannels > 2 || inner->sampleRate <= 0)
    {
        error = "no MPEG audio frame is found in it";
        return;
    }

    numChannels = inner->numChannels;
    sampleRate = inner->sampleRate;
    bitsPerSample = inner->bitsPerSample;

    // A layer III frame of 1152 frames takes at least 24 bytes.
    setLength (inner->lengthInSamples > 0 ? inner->lengthInSamples : -1, source->getTotalLength(), 1152 / 24);
}

int Mp3Reader::decode (float* const* planes, int wanted)
{
    const int n = std::min (wanted, frameLength);
    int* pointers[2] = { reinterpret_cast<int*> (planes[0]), numChannels > 1 ? reinterpret_cast<int*> (planes[1]) : nullptr };

    if (! inner->readSamples (pointers, (int) numChannels, 0, position, n))
    {
        end();
        return 0;
    }

    position += n;
    return n;
}
