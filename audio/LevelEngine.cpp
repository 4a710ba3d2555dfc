#include "audio/LevelEngine.h"

// Answers no names until the measuring engine is built.

LevelEngine::LevelEngine() = default;
LevelEngine::~LevelEngine() = default;

bool LevelEngine::dispatch (const NativeArguments&, juce::var&)
{
    return false;
}
