// The recipe catalogue reader and its merge into the cookbook rows, on any
// reply body: whatever the server sends, an entry holds only the keys the
// list reads, no row gains a file path or tools to install, every address
// kept is one the browser may open, and no log line breaks.

#include "support/FuzzSupport.h"

#include "app/WebAddress.h"
#include "recipes/RecipeCatalogue.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzing::initialise();

    juce::MemoryBlock body (data, size);
    juce::Array<juce::var> entries;

    if (RecipeCatalogue::read (body, entries).failed())
        return entries.isEmpty() ? 0 : (std::abort(), 0);

    const auto& keys = RecipeCatalogue::getReadKeys();

    for (auto& entry : entries)
    {
        const auto& properties = entry.getDynamicObject()->getProperties();

        if (properties.size() != keys.size())
            std::abort();

        for (auto& property : properties)
            if (! keys.contains (property.name.toString()) || ! property.value.isString())
                std::abort();
    }

    auto* local = new juce::DynamicObject();
    local->setProperty ("uuid", entries.isEmpty() ? juce::String() : entries.getReference (0)["uuid"].toString());
    local->setProperty ("time", "1700000000");
    local->setProperty ("filepath", "/recipes/local.recipe");

    juce::Array<juce::var> rows { juce::var (local) };
    juce::StringArray lines;
    RecipeCatalogue::merge (entries, size > 0 ? juce::String::charToString ((juce::juce_wchar) (data[0] & 0x7f)) : juce::String(),
                            rows, [&] (const juce::String& line) { lines.add (line); });

    for (int i = 1; i < rows.size(); ++i)
        if (rows.getReference (i).hasProperty ("filepath") || rows.getReference (i).hasProperty ("install_dependencies")
            || rows.getReference (i)["icon"].toString() != "download")
            std::abort();

    for (auto& row : rows)
        if (auto url = row["url"].toString(); url.isNotEmpty() && ! WebAddress::isBrowsable (url))
            std::abort();

    for (auto& line : lines)
        if (line.containsAnyOf ("\r\n"))
            std::abort();

    return 0;
}
