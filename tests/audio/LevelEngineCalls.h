#pragma once

#include "audio/LevelEngine.h"

/** A script's call of one of the level engine's natives, as the dispatcher
    hands it over: the entry and job handles and the name before the
    script's own arguments. */
inline juce::var callLevelEngine (LevelEngine& engine, const char* name, juce::Array<juce::var> scriptArguments)
{
    juce::Array<juce::var> arguments { juce::var ("entry"), juce::var ("job"), juce::var (name) };
    arguments.addArray (scriptArguments);
    juce::var result;
    engine.dispatch (NativeArguments (juce::var(), arguments.getRawDataPointer(), arguments.size()), result);
    return result;
}
