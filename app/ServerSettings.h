#pragma once

#include <juce_core/juce_core.h>

/** The maker's two servers. Their base addresses are build settings
    (KORVANTIX_WEB_SITE, KORVANTIX_SERVICE_SERVER); environment variables of
    the same names override them at run time, so tests can point a built
    program at a local server. Only the paths below them are fixed here.
    Any thread. */
namespace ServerSettings
{
    /** Scheme and host of the maker's web site, without a trailing "/". */
    juce::String getWebSiteRoot();

    /** Scheme and host of the maker's service server, without a trailing "/". */
    juce::String getServiceServerRoot();

    juce::URL getTimeUrl();             // service server "/time/"
    juce::URL getRecipeCatalogueUrl();  // service server "/recipes/"
    /** The update address's OS word: one build serves every Linux. */
    inline constexpr const char* updateOsWord = "linux";

    juce::URL getUpdateCheckUrl();      // web site "/download/KorvantixApp-beta.linux?check"
    juce::URL getSupportPageUrl();      // web site "/support/"
    juce::URL getRecipesPageUrl();      // web site "/recipes/"
}
