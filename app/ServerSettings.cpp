/*
 * Builds the addresses the program uses by joining fixed paths to one of two server roots. getRoot
 * works out the root anew on each call and strips its trailing slashes, so the paths can all begin
 * with one.
 */
#include "app/ServerSettings.h"

#include <cstdlib>

namespace ServerSettings
{
    namespace
    {
        // An environment variable that is set and not empty wins over the build's value.
        juce::String getRoot (const char* variableName, const char* buildValue)
        {
            juce::String root (buildValue);

            // A variable holding nothing but blanks counts as unset and leaves the build's value
            // in place.
            if (auto* fromEnvironment = std::getenv (variableName))
                if (juce::String::fromUTF8 (fromEnvironment).trim().isNotEmpty())
                    root = juce::String::fromUTF8 (fromEnvironment).trim();

            while (root.endsWithChar ('/'))
                root = root.dropLastCharacters (1);

            return root;
        }
    }

    juce::String getWebSiteRoot()           { return getRoot ("KORVANTIX_WEB_SITE", KORVANTIX_WEB_SITE); }
    juce::String getServiceServerRoot()     { return getRoot ("KORVANTIX_SERVICE_SERVER", KORVANTIX_SERVICE_SERVER); }

    juce::URL getTimeUrl()                  { return juce::URL (getServiceServerRoot() + "/time/"); }
    juce::URL getRecipeCatalogueUrl()       { return juce::URL (getServiceServerRoot() + "/recipes/"); }
    juce::URL getUpdateCheckUrl()
    {
        // Both markers are filled in before the root is added, so a root that happened to contain
        // one would stay unchanged.
        const auto path = juce::String ("/download/KorvantixApp-_TIME_._OS_?check").replace ("_TIME_", "beta")
                                                                                 .replace ("_OS_", updateOsWord);
        return juce::URL (getWebSiteRoot() + path);
    }

    juce::URL getSupportPageUrl()           { return juce::URL (getWebSiteRoot() + "/support/"); }
    juce::URL getRecipesPageUrl()           { return juce::URL (getWebSiteRoot() + "/recipes/"); }
}
