#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/*  The online recipe catalogue: the service server's "/recipes/" answers with
    one JSON array of objects, one per published recipe. The reply comes from
    outside, so it is read within fixed bounds and every entry is copied key by
    key into an object of its own: whatever else an entry carries (a
    "filepath", "dependencies", an "icon") never reaches a cookbook row.

    Pure functions of their arguments; any thread.
*/
namespace RecipeCatalogue
{
    /** The largest reply kept, in bytes. */
    inline constexpr juce::int64 maximumBytes = (juce::int64) 8 << 20;
    /** Real catalogues are an array of flat objects: two levels. */
    inline constexpr int maximumDepth = 16;
    inline constexpr int maximumEntries = 20000;

    /** The keys an entry is read for, each kept as text. */
    const juce::StringArray& getReadKeys();

    /** The entries of a reply body, each a fresh object of getReadKeys (an
        element that is no object is left out). Fails, with entries empty,
        for a body that is larger or deeper than the bounds, no JSON, no
        array, or an array of more than maximumEntries elements. */
    juce::Result read (const juce::MemoryBlock& body, juce::Array<juce::var>& entries);

    /** The text with every control character (line breaks included) and
        every direction mark or override turned into a space, so that a
        server's text stays on its own log line and in its own order. */
    juce::String makeLoggable (const juce::String& serverText);

    using LogFunction = std::function<void (const juce::String&)>;

    /** Merges the entries into the rows. An entry is skipped when the filter
        text is not empty and its title, tags and description all lack it;
        with a log line when it is not for this system, is an installer or
        needs a newer core. An entry whose uuid a row shares marks each such
        row "update" (with the entry's address, when browsable) when its
        "time" text compares greater; an entry that no row shares is appended
        as a "download" row. Linear in rows and entries. */
    void merge (const juce::Array<juce::var>& entries, const juce::String& filterText,
                juce::Array<juce::var>& rows, const LogFunction& log);
}
