/*
 * Small helpers that read and write the properties of a juce options object, plus the block length
 * used for feeding the meter.
 */
#pragma once

// The option object's accessors the level engine's files share. Worker
// thread only, like the engine.

#include "audio/LoudnessMeterCore.h"

#include <juce_audio_formats/juce_audio_formats.h>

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

    // Does not check for an object, so has() must be true first.
    inline float numberOf (const juce::var& options, const char* key)
    {
        return (float) (double) objectOf (options)->getProperty (key);
    }

    // Changes the caller's object although the var is const, since a var shares its object;
    // without one the text is dropped.
    inline void setError (const juce::var& options, const juce::String& text)
    {
        if (auto* object = objectOf (options))
            object->setProperty ("error", text);
    }
}
