/*
 * Fetches a URL's body into memory and returns it as text. fetchUrlText reads a local file through
 * readLocalFile and hands other URLs to HttpTransfer::fetch; either way replyText decodes the
 * bytes. A failure on either path gives an empty text, which isServerOnline counts as offline.
 */
#include "app/WebRequests.h"

#include "app/ServerSettings.h"

#include <sys/stat.h>

juce::String replyText (const juce::MemoryBlock& body)
{
    // The framework's fromUTF8 would assert on bytes that are not UTF-8.
    const auto* text = static_cast<const char*> (body.getData());
    const auto* end = text;

    while (end < text + body.getSize() && *end != 0)
        ++end;

    return text == end ? juce::String() : juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (end));
}

namespace
{
    // Only a regular file: a pipe or a device never ends.
    bool readLocalFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& body)
    {
        struct stat info {};

        // This comes before the file is opened, since opening a pipe can itself block.
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > maxBytes)
            return false;

        juce::FileInputStream in (file);
        // One byte beyond the cap is requested, so a file that grew after the stat call is
        // refused, not cut.
        return in.openedOk() && in.readIntoMemoryBlock (body, maxBytes + 1) <= (size_t) maxBytes && ! in.getStatus().failed();
    }
}

HttpTransfer::Limits makeWebRequestLimits()
{
    HttpTransfer::Limits limits;
    limits.connectionTimeoutMs = 2000;
    limits.totalTimeoutMs = 10000;
    limits.maxBytes = 1 << 20;
    limits.maxRedirects = 5;
    limits.onlySuccess = false;
    return limits;
}

juce::String fetchUrlText (const juce::URL& url, bool usePost, const HttpTransfer::StopCheck& shouldStop,
                           const HttpTransfer::Limits& limits)
{
    juce::MemoryBlock body;

    if (url.isLocalFile())
        return readLocalFile (url.getLocalFile(), limits.maxBytes, body) ? replyText (body) : juce::String();

    if (HttpTransfer::fetch (url, usePost, limits, shouldStop, body).failed())
        return {};

    return replyText (body);
}

bool isServerOnline (const HttpTransfer::StopCheck& shouldStop)
{
    // Text that does not start with a number parses as 0, so an error page beginning with "<html>"
    // counts as offline.
    return fetchUrlText (ServerSettings::getTimeUrl(), true, shouldStop).trim().getLargeIntValue() > 0;
}
