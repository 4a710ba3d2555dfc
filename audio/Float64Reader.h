#pragma once

#include "audio/MeasuredReader.h"

#include <vector>

/** Plain 64-bit floats within the sample data of a WAV or AIFF-C file.

    Used on one thread (the level engine's worker).
*/
class Float64Reader final : public MeasuredReader
{
public:
    Float64Reader (juce::InputStream* source, juce::int64 start, juce::int64 claimedFrames, juce::int64 heldFrames,
                   int channels, double rate, bool bigEndianToUse);

protected:
    int decode (float* const* planes, int wanted) override;

private:
    static constexpr int chunkFrames = 4096;
    const bool bigEndian;
    juce::int64 remaining = 0;
    std::vector<char> bytes;
};
