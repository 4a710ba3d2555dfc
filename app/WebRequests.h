#pragma once

#include <juce_core/juce_core.h>

/** Blocking requests to the maker's servers. No state; any thread. */

/** The whole reply body as UTF-8 text, or the empty text when no stream could
    be opened or nothing was read. POST sends the URL's parameters as post data
    (an empty body without any). The time-out applies to connecting and to each
    send and receive, so a silent server never hangs the caller. The status is
    not looked at. */
juce::String fetchUrlText (const juce::URL& url, bool usePost, int timeoutMs = 2000);

/** The service server's "/time/" answered with a positive number. */
bool isServerOnline();
