#pragma once

#include "audio/MeasuredReader.h"

#include <memory>

/** JUCE's MP3 decoder, one frame's worth of samples at a time. Its reader
    answers false once no further frame decodes, whatever length a Xing
    or Info frame claimed or the file's size suggested: that is the end.
    (Digital silence decodes to zeros too, so zeros are no sign of it.)

    Used on one thread (the level engine's worker).
*/
class Mp3Reader final : public MeasuredReader
{
public:
    /** Finds the first frame; error says why when there is none. */
    Mp3Reader (juce::InputStream* source, juce::String& error);

protected:
    int decode (float* const* planes, int wanted) override;

private:
    struct Unowned;

    static constexpr int frameLength = 1152;

    juce::MP3AudioFormat mp3;
    std::unique_ptr<juce::AudioFormatReader> inner;
    juce::int64 position = 0;
};
