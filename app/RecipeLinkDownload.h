#pragma once

#include <juce_core/juce_core.h>

/** A link to a recipe on the maker's web site, dropped onto the main window:
    which links are taken, where they go, and the download itself.

    A link is taken only when its scheme, host and port are exactly the web
    site's (a prefix test would let "site.example.evil" or "site@evil" in) and
    it ends in ".recipe". The download follows redirects only within the same
    site, fails on a status other than 2xx, an empty reply, a reply larger
    than the cap or a transfer that outlasts its time-out, and replaces the
    target only when the whole reply has been written.

    Pure functions apart from the network and the target file; any thread,
    though the window calls them on the message thread.
*/
struct RecipeDownloadLimits
{
    int connectionTimeoutMs = 10000;    // connecting, and each wait for data
    int totalTimeoutMs = 60000;         // the whole transfer
    juce::int64 maxBytes = 4 * 1024 * 1024;
    int maxRedirects = 10;
};

/** The link's scheme, host and port equal the site root's (ignoring case;
    a missing port means the scheme's own), it has no user part, and it ends
    in ".recipe" ignoring case. Blanks around the link are ignored. */
bool isRecipeLinkFromSite (const juce::String& link, const juce::String& siteRoot);

/** The part after the link's last "/", or the empty text when that is no
    plain file name ("", ".", "..", or holding a backslash). */
juce::String getRecipeLinkFileName (const juce::String& link);

/** Downloads the link (POST without a body, as the site expects) into the
    target through a temporary file beside it. */
juce::Result downloadRecipeLink (const juce::String& link, const juce::String& siteRoot,
                                 const juce::File& target, const RecipeDownloadLimits& limits = {});
