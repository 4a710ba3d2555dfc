#pragma once

// What the level engine's files share: the option object's accessors and the
// block reading of analysis and processing. Worker thread only, like the engine.

#include "audio/LoudnessMeterCore.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace levelengine
{
    constexpr int blockLength = LoudnessMeterCore::maxFeedFrames;

    inline juce::DynamicObject* objectOf (const juce::var& value)
    {
        return value.getDynamicObject();
    }

    inline bool has (const juce::var& options, const char* key)
    {
        auto* object = objectOf (options);
        return object != nullptr && object->hasProperty (key);
    }

    inline float numberOf (const juce::var& options, const char* key)
    {
        return (float) (double) objectOf (options)->getProperty (key);
    }

    inline void setError (const juce::var& options, const juce::String& text)
    {
        if (auto* object = objectOf (options))
            object->setProperty ("error", text);
    }

    /** Reads frames from start (past length as silence) and interleaves them;
        integers arrive as floats, non-finite values as 0. Returns the frames
        the file really held: fewer than asked when a decoder's audio ended
        within them. */
    int readInterleaved (juce::AudioFormatReader& reader, juce::int64 start, int frames, juce::int64 length,
                         std::vector<std::vector<float>>& planes, std::vector<float*>& pointers,
                         std::vector<float>& interleaved);

    void deinterleave (const float* interleaved, int frames, int offset, std::vector<std::vector<float>>& planes);
}
