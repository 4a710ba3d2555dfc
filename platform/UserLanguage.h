#pragma once

#include <juce_core/juce_core.h>

/** The user's language as the program reports it, read from the locale
    variables LC_ALL, LC_MESSAGES and LANG (the first that is set and not
    empty wins, as for the C library's message catalogues). Any thread. */

/** The ISO-639 code of a locale name such as "de_DE.UTF-8@euro" ("de"); "en"
    for an empty name and for the "C" and "POSIX" locales. */
juce::String languageOfLocaleName (const juce::String& localeName);

/** The language and, when the name has one, its territory joined by "-"
    ("de-DE"); the language alone otherwise. */
juce::String displayLanguageOfLocaleName (const juce::String& localeName);

/** The locale name from the environment, as described above (may be empty). */
juce::String getLocaleNameFromEnvironment();

juce::String getUserLanguageCode();
juce::String getDisplayLanguageCode();
