/*
 * Cuts a locale name into language and territory and gives back the language alone or both joined.
 * Both parsers go through splitLocaleName, so they share its fallback to "en"; the getters without
 * arguments pass them the environment's name, read anew at each call.
 */
#include "platform/UserLanguage.h"

#include <cstdlib>

namespace
{
    // "de_DE.UTF-8@euro" -> language "de", territory "DE".
    struct LocaleParts
    {
        juce::String language, territory;
    };

    LocaleParts splitLocaleName (const juce::String& localeName)
    {
        // The suffixes go first, so that neither ends up in the territory, or in the language of a
        // name without one: "de@euro" gives "de".
        auto name = localeName.trim().upToFirstOccurrenceOf (".", false, false)
                                     .upToFirstOccurrenceOf ("@", false, false);

        LocaleParts parts;
        parts.language = name.upToFirstOccurrenceOf ("_", false, false).toLowerCase();
        parts.territory = name.fromFirstOccurrenceOf ("_", false, false);

        const auto isLetters = [] (const juce::String& text)
        {
            return text.isNotEmpty() && text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        };

        // "C.UTF-8" arrives here as "c". An empty name fails isLetters; the fallback drops the
        // territory too.
        if (parts.language == "c" || parts.language == "posix" || ! isLetters (parts.language))
            return { "en", {} };

        // The language survives an unusable territory: "es_419" gives "es".
        if (! isLetters (parts.territory))
            parts.territory = {};

        return parts;
    }
}

juce::String languageOfLocaleName (const juce::String& localeName)
{
    return splitLocaleName (localeName).language;
}

juce::String displayLanguageOfLocaleName (const juce::String& localeName)
{
    const auto parts = splitLocaleName (localeName);
    return parts.territory.isEmpty() ? parts.language : parts.language + "-" + parts.territory;
}

juce::String getLocaleNameFromEnvironment()
{
    // A variable set to nothing is passed over, so an empty LC_ALL still lets LANG decide.
    for (auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (auto* value = std::getenv (name); value != nullptr && *value != 0)
            return juce::String::fromUTF8 (value);

    return {};
}

juce::String getUserLanguageCode()
{
    return languageOfLocaleName (getLocaleNameFromEnvironment());
}

juce::String getDisplayLanguageCode()
{
    return displayLanguageOfLocaleName (getLocaleNameFromEnvironment());
}
