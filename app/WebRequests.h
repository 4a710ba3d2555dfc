#pragma once

#include "app/HttpTransfer.h"

/** Blocking requests to the maker's servers, through the bounded transfer.
    No state; any thread. */

/** The limits of a request to the maker's servers: 2000 ms to connect (curl
    also gives up on a reply stalled that long), 10 s in all, 1 MiB of reply,
    5 redirects, and any status (an error page is returned like any body). */
HttpTransfer::Limits makeWebRequestLimits();

/** The whole reply body as UTF-8 text (decoded leniently, up to a zero
    byte), or the empty text when the request failed, broke off, took longer
    than its limits allow, was stopped, or sent more than their cap. POST sends
    the URL's parameters as post data (an empty body without any). A URL that
    names a local file reads that file, within the same cap. */
juce::String fetchUrlText (const juce::URL& url, bool usePost, const HttpTransfer::StopCheck& shouldStop = {},
                           const HttpTransfer::Limits& limits = makeWebRequestLimits());

/** A reply body as text: UTF-8 decoded leniently (a server's bytes need not
    be valid), up to a zero byte. */
juce::String replyText (const juce::MemoryBlock& body);

/** The service server's "/time/" answered with a positive number. */
bool isServerOnline (const HttpTransfer::StopCheck& shouldStop = {});
