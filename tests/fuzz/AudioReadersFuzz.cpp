// The level engine on any bytes in a file named as a WAV, AIFF, FLAC, Ogg or
// MP3 file (libFLAC, libvorbisfile and libmpg123 behind the engine's own
// readers), as a recipe's "levelFileAnalyse" reaches it: every call ends,
// with a result object or an "error" that says why there is none, within the
// time and memory limits the fuzz run sets, and the same job's engine reads
// the next file.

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
    static const juce::File folder = fuzzing::scratchFolder();

    // Named by its first bytes, as a user names a file: each reader gets
    // the bytes it is the one to read.
    struct Name { const char* magic; size_t length; juce::File file; };
    static const Name names[] = {
        { "FORM", 4, folder.getChildFile ("input.aiff") },
        { "fLaC", 4, folder.getChildFile ("input.flac") },
        { "OggS", 4, folder.getChildFile ("input.ogg") },
        { "ID3", 3, folder.getChildFile ("input.mp3") },
        { "\xff", 1, folder.getChildFile ("input.mp3") },     // a frame sync without a tag
        { "", 0, folder.getChildFile ("input.wav") },
    };

    const Name* name = names;

    while (size < name->length || std::memcmp (data, name->magic, name->length) != 0)
        ++name;

    const auto& file = name->file;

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
