#include "recipes/RecipeFile.h"

#include "platform/FolderWalk.h"
#include "script/NestingLimits.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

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

    /** Whether the end marker stands in the bytes from "from" on: only what
        a chunk added (and the marker's length before it) is searched again. */
    bool containsHeaderEnd (const juce::MemoryBlock& bytes, size_t from)
    {
        const std::string_view marker (headerEnd);
        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto* end = begin + bytes.getSize();
        const auto* start = begin + std::min (bytes.getSize(), from >= marker.size() ? from - marker.size() + 1 : 0);
        return std::search (start, end, marker.begin(), marker.end()) != end;
    }

    // Pipes and devices have no end (or block on opening): only regular files are read.
    bool isRegularFile (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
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

juce::int64 getMostHeaderBytesRead()
{
    // A header larger than readRecipeHeader takes is not looked for further;
    // the step that passes that size may add one chunk more.
    return (juce::int64) NestingLimits::recipeHeader.maximumBytes + 2 * chunkSize;
}

juce::String readRecipeHeaderFromFile (const juce::File& recipeFile)
{
    juce::int64 bytesRead = 0;
    return readRecipeHeaderFromFile (recipeFile, bytesRead);
}

juce::String readRecipeHeaderFromFile (const juce::File& recipeFile, juce::int64& bytesRead)
{
    bytesRead = 0;

    if (! isRegularFile (recipeFile))
        return {};

    juce::FileInputStream stream (recipeFile);

    if (! stream.openedOk())
        return {};

    const auto mostRead = getMostHeaderBytesRead() - chunkSize;

    // The bytes are collected first and turned into text once, so that a
    // character split between two reads joins up again.
    juce::MemoryBlock collected;
    char buffer[chunkSize + 1] = {};

    while (stream.getPosition() < stream.getTotalLength())
    {
        const auto numRead = stream.read (buffer, chunkSize);

        if (numRead <= 0)
            break;

        bytesRead += numRead;

        // What follows a zero byte in the same chunk is not taken.
        const auto before = collected.getSize();
        collected.append (buffer, std::strlen (buffer));

        // Counted in bytes read, not kept: chunks of zero bytes add nothing.
        if (containsHeaderEnd (collected, before) || stream.getPosition() >= mostRead)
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

std::optional<juce::String> readRecipeFile (const juce::File& recipeFile, juce::String& problem)
{
    if (! isRegularFile (recipeFile))
    {
        problem = "recipe file is no regular file: not read ! :(";
        return std::nullopt;
    }

    // The size is looked at before, and the read bounded after, since the file
    // may grow in between.
    juce::FileInputStream in (recipeFile);
    juce::MemoryBlock bytes;

    if (in.openedOk() && in.getTotalLength() <= maxRecipeFileBytes)
        in.readIntoMemoryBlock (bytes, (juce::int64) maxRecipeFileBytes + 1);

    if (! in.openedOk() || in.getStatus().failed())
    {
        problem = "recipe file cannot be read ! :(";
        return std::nullopt;
    }

    if (in.getTotalLength() > maxRecipeFileBytes || (juce::int64) bytes.getSize() > maxRecipeFileBytes)
    {
        problem = "recipe file is larger than " + juce::File::descriptionOfSizeInBytes (maxRecipeFileBytes)
                + ": not read ! :(";
        return std::nullopt;
    }

    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}

juce::Array<juce::File> findRecipeFiles (const juce::File& folder)
{
    return FolderWalk::findFiles (folder, [] (const juce::String& name) { return name.endsWith (".recipe"); });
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
