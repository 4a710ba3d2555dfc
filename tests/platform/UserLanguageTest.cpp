/*
 * Checks how a locale name becomes a language code, with and without its territory. The first test
 * passes names straight to the parsing functions; the second sets the locale variables and asks
 * the functions that read them. Its scoped variables build on each other, so their order decides
 * what each check sees.
 */
#include <gtest/gtest.h>

#include "platform/UserLanguage.h"
#include "support/JucePrinters.h"
#include "support/ScopedEnvironment.h"

namespace
{
    using testing_support::ScopedEnvironment;

    TEST (UserLanguage, TakesTheLanguageAndTerritoryOfTheLocaleName)
    {
        // The language is put in lower case while the territory keeps its own: "EN_us.utf8" gives
        // "en" and "en-us". A name without a language, such as "C" or "12_34", falls back to "en".
        const struct { const char* locale; const char* language; const char* display; } cases[] = {
            { "de_DE.UTF-8",        "de", "de-DE" },
            { "fr_CA.ISO-8859-1@x", "fr", "fr-CA" },
            { "pt_BR",              "pt", "pt-BR" },
            { "sv",                 "sv", "sv" },
            { "EN_us.utf8",         "en", "en-us" },
            { "ca_ES@valencia",     "ca", "ca-ES" },
            { "C",                  "en", "en" },
            { "C.UTF-8",            "en", "en" },
            { "POSIX",              "en", "en" },
            { "",                   "en", "en" },
            { "12_34",              "en", "en" },
        };

        for (auto& c : cases)
        {
            EXPECT_EQ (languageOfLocaleName (c.locale), c.language) << c.locale;
            EXPECT_EQ (displayLanguageOfLocaleName (c.locale), c.display) << c.locale;
        }
    }

    TEST (UserLanguage, TheFirstLocaleVariableThatIsSetWins)
    {
        ScopedEnvironment all ("LC_ALL", juce::String ("de_AT.UTF-8"));
        ScopedEnvironment messages ("LC_MESSAGES", juce::String ("fr_FR.UTF-8"));
        ScopedEnvironment lang ("LANG", juce::String ("it_IT.UTF-8"));
        EXPECT_EQ (getUserLanguageCode(), "de");
        EXPECT_EQ (getDisplayLanguageCode(), "de-AT");

        {
            // An empty variable counts as not set, so LC_MESSAGES decides next.
            ScopedEnvironment emptyAll ("LC_ALL", juce::String());
            EXPECT_EQ (getUserLanguageCode(), "fr");

            ScopedEnvironment noMessages ("LC_MESSAGES", std::nullopt);
            EXPECT_EQ (getUserLanguageCode(), "it");

            ScopedEnvironment noLang ("LANG", std::nullopt);
            EXPECT_EQ (getUserLanguageCode(), "en");
        }
    }
}
