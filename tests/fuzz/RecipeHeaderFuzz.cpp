// The recipe header reader on any text: the whole-text reader, and the
// file reader that stops after the header end, on the same bytes.

#include "support/FuzzSupport.h"

#include "recipes/RecipeFile.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzing::initialise();

    const auto text = fuzzing::toText (data, size);
    const auto header = readRecipeHeader (text);
    const auto keys = copyRecipeHeaderKeys (header);

    // Every header key is there, whatever the header held.
    if (keys.getDynamicObject()->getProperties().size() != (int) RecipeHeaderKeys.size())
        std::abort();

    // The file reader takes the bytes in steps; the header it finds must be
    // the one the whole text gives whenever the text is plain UTF-8.
    static const auto file = fuzzing::scratchFolder().getChildFile ("fuzzed.recipe");
    file.replaceWithData (data, size);
    const auto beginning = readRecipeHeaderFromFile (file);
    const auto headerFromFile = readRecipeHeader (beginning);

    if (juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size)
         && std::memchr (data, 0, size) == nullptr
         && ! (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf)
         && juce::JSON::toString (header, true) != juce::JSON::toString (headerFromFile, true))
        std::abort();

    return 0;
}
