// Fuzzes the dialog description path: fuzzed JSON becomes a form, the view
// wraps it as a message, builds it as a new dialog, applies it as an update
// and closes it. Nothing may crash, hang or trip a JUCE assertion.

#include "ui/DialogComponent.h"

#include <cstddef>
#include <cstdint>

namespace
{
    // A small size and nesting check before parsing, so that the parser's
    // recursion stays bounded; it also turns away the two inputs JUCE's
    // parser asserts on (an empty key, a "-" without a digit). A shared
    // pre-check for every JSON input is on its way; this one stays this
    // small until it lands.
    bool worthParsing (const char* text, size_t size)
    {
        constexpr size_t maxSize = 1 << 20;
        constexpr int maxDepth = 64;

        if (size > maxSize)
            return false;

        int depth = 0;
        bool inString = false, escaped = false, keyPlace = false;
        size_t stringStart = 0;
        char previous = 0;

        for (size_t i = 0; i < size; ++i)
        {
            const char c = text[i];

            if (inString)
            {
                if (escaped)            escaped = false;
                else if (c == '\\')     escaped = true;
                else if (c == '"')
                {
                    // The parser makes a key before it looks for the ":".
                    if (keyPlace && i == stringStart + 1)
                        return false;

                    inString = false;
                }

                continue;
            }

            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                continue;

            if (c == '"')
            {
                inString = true;
                stringStart = i;
                keyPlace = previous == '{' || previous == ',';
            }
            else if (c == '-' && (i + 1 >= size || text[i + 1] < '0' || text[i + 1] > '9'))
            {
                return false;
            }
            else if (c == '{' || c == '[')
            {
                if (++depth > maxDepth)
                    return false;
            }
            else if (c == '}' || c == ']')
            {
                --depth;
            }

            previous = c;
        }

        return true;
    }

    struct Environment
    {
        juce::ScopedJuceInitialiser_GUI juce;
        DialogComponent view;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Environment environment;

    const auto* text = reinterpret_cast<const char*> (data);

    if (! worthParsing (text, size) || ! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return 0;

    const auto form = juce::JSON::parse (juce::String::fromUTF8 (text, (int) size));

    // The first byte picks whether the message wrapper has a title and text.
    const bool wrapped = size > 0 && (data[0] & 1) != 0;
    environment.view.buildAndCloseForTesting (form, wrapped ? "Title" : "", wrapped ? "Message \"text\"" : "");
    return 0;
}
