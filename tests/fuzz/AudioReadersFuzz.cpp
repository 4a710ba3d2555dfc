// The level engine on any bytes in a file named as a WAV or an AIFF file,
// as a recipe's "levelFileAnalyse" reaches it: every call ends, with a
// result object or an "error" that says why there is none, within the time
// and memory limits the fuzz run sets, and the same job's engine reads the
// next file.

#include "support/FuzzSupport.h"

#include "audio/LevelEngine.h"

#include <cstdlib>
#include <cstring>

namespace
{
    juce::var analyse (LevelEngine& engine, const juce::File& file, const juce::var& options)
    {
        juce::var arguments[] { juce::var ("entry"), juce::var ("job"), juce::var ("levelFileAnalyse"),
                                juce::var (file.getFullPathName()), options };
        juce::var result;
        engine.dispatch (NativeArguments (juce::var(), arguments, 5), result);
        return result;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzing::initialise();

    // One engine for the whole run, as a job keeps one for all its files.
    static LevelEngine* const engine = new LevelEngine();
    static const juce::File wav = fuzzing::scratchFolder().getChildFile ("input.wav");
    static const juce::File aiff = fuzzing::scratchFolder().getChildFile ("input.aiff");

    // Named by its first bytes, as a user names a file: each reader gets
    // the bytes it is the one to read.
    const bool isAiff = size >= 4 && std::memcmp (data, "FORM", 4) == 0;
    const auto& file = isAiff ? aiff : wav;

    if (! file.replaceWithData (data, size))
        std::abort();

    auto options = juce::var (new juce::DynamicObject());
    const auto result = analyse (*engine, file, options);

    // A refusal always says why; a result never carries an error.
    if (result.isObject() == options.hasProperty ("error"))
        std::abort();

    if (! result.isObject() && options["error"].toString().isEmpty())
        std::abort();

    return 0;
}
