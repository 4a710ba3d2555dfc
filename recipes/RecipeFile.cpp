#include "recipes/RecipeFile.h"

#include "script/NestingLimits.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
    constexpr const char* headerStart = "header=";
    constexpr const char* headerEnd   = "\n};";
    constexpr int chunkSize = 2048;

    /** Bytes at the end that start a UTF-8 sequence the data does not finish:
        a chunk may stop in the middle of a character. */
    size_t incompleteTailLength (const juce::MemoryBlock& bytes)
    {
        const auto* data = static_cast<const uint8_t*> (bytes.getData());
        const auto size = bytes.getSize();

        for (size_t back = 1; back <= 4 && back <= size; ++back)
        {
            const auto byte = data[size - back];

            if ((byte & 0xc0) == 0x80)
                continue;   // a continuation byte: its lead byte stands further back

            const size_t needed = (byte & 0xe0) == 0xc0 ? 2
                                : (byte & 0xf0) == 0xe0 ? 3
                                : (byte & 0xf8) == 0xf0 ? 4 : 1;
            return needed > back ? back : 0;
        }

        return 0;
    }

    bool containsHeaderEnd (const juce::MemoryBlock& bytes)
    {
        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto* end = begin + bytes.getSize();
        const std::string_view marker (headerEnd);
        return std::search (begin, end, marker.begin(), marker.end()) != end;
    }
}

juce::var readRecipeHeader (const juce::String& recipeText)
{
    const auto start = recipeText.indexOf (headerStart);
    const auto end = recipeText.indexOf (headerEnd);

    if (start < 0 || end <= 0)
        return {};

    // Up to and including the closing brace after the line feed; empty (and so
    // void) when the end marker stands before "header=".
    const auto json = recipeText.substring (start + (int) std::string_view (headerStart).size(), end + 2);

    // Every reader of headers comes here, most of them on the message thread
    // and before any signature is checked: a header nested too deeply for the
    // parser's recursion, or too large, counts as broken.
    return parseJsonWithinLimits (json, NestingLimits::recipeHeader);
}

juce::String readRecipeHeaderFromFile (const juce::File& recipeFile)
{
    juce::FileInputStream stream (recipeFile);

    if (! stream.openedOk())
        return {};

    // The bytes are collected first and turned into text once, so that a
    // character split between two reads joins up again.
    juce::MemoryBlock collected;
    char buffer[chunkSize + 1] = {};

    while (stream.getPosition() < stream.getTotalLength())
    {
        const auto numRead = stream.read (buffer, chunkSize);

        if (numRead <= 0)
            break;

        // What follows a zero byte in the same chunk is not taken.
        collected.append (buffer, std::strlen (buffer));

        if (containsHeaderEnd (collected))
            break;

        std::fill (std::begin (buffer), std::end (buffer), 0);
    }

    const auto* data = static_cast<const char*> (collected.getData());
    const auto size = (int) collected.getSize();
    const auto complete = size - (int) incompleteTailLength (collected);

    // UTF-8 as it stands (a character cut off at the end is left out);
    // otherwise the whole-file reader's fallback, so both readers agree.
    if (juce::CharPointer_UTF8::isValidString (data, complete))
        return juce::String (juce::CharPointer_UTF8 (data), juce::CharPointer_UTF8 (data + complete));

    return juce::String::createStringFromData (data, size);
}

juce::var copyRecipeHeaderKeys (const juce::var& header)
{
    auto* object = new juce::DynamicObject();

    for (const auto* key : RecipeHeaderKeys)
        object->setProperty (key, header.getProperty (key, {}));

    return juce::var (object);
}

namespace RecipeRecord
{
    juce::var fromHeader (const juce::var& header, const juce::File& recipeFile)
    {
        auto record = copyRecipeHeaderKeys (header);
        record.getDynamicObject()->setProperty (filepath, recipeFile.getFullPathName());
        return record;
    }
}
