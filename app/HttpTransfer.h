#pragma once

#include "platform/FileBoundary.h"

#include <juce_core/juce_core.h>

#include <functional>

/** One bounded HTTP(S) transfer: a GET or a POST (a body attached to the URL
    with withPOSTData makes it a POST), into memory or into a file.

    Every transfer has a size cap, a connection time-out, a total deadline and
    a stop check. A watcher thread asks the stop check and the clock every few
    milliseconds and cancels the framework's stream when either says so: the
    curl reader only returns once its buffer is full, so a check between reads
    alone would wait for a trickling body indefinitely. A cancel ends the
    transfer within about a second (one wait of curl's).

    A file transfer streams into a temporary file beside the target and places
    it only when the whole reply arrived: the status was 2xx (unless the caller
    accepts any), the stream ended without an error and with as many bytes as
    Content-Length declared, and no cap, deadline or stop intervened. Failures
    leave nothing behind.

    Blocking; any thread. The stop check runs on the watcher thread, so it must
    be safe to call from there (an atomic flag, a pool job's shouldExit).
*/
namespace HttpTransfer
{
    struct Limits
    {
        int connectionTimeoutMs = 10000;    // connecting; curl also gives up on a reply stalled this long
        int totalTimeoutMs = 60 * 60 * 1000;
        juce::int64 maxBytes = (juce::int64) 1 << 30;
        int maxRedirects = 10;
        bool onlySuccess = true;            // false: an error page is a reply like any other
    };

    using StopCheck = std::function<bool()>;

    /** Told the bytes received so far and the declared length (-1 when the
        server gave none) after every piece of a download; runs on the
        downloading thread. */
    using Progress = std::function<void (juce::int64 received, juce::int64 declared)>;

    /** The reply body, whole, or a failure naming why. */
    juce::Result fetch (const juce::URL& url, bool usePost, const Limits& limits,
                        const StopCheck& shouldStop, juce::MemoryBlock& body);

    /** Streams the reply into target through a temporary file beside it.
        Without replace, an existing file (or anything else) at the target is
        kept and the transfer fails. bytesReceived is the body's size when the
        file was placed. A guard opens and judges the folder the file is
        placed in (see FileBoundary::openFolder). */
    juce::Result download (const juce::URL& url, bool usePost, const juce::File& target, bool replace,
                           const Limits& limits, const StopCheck& shouldStop, juce::int64& bytesReceived,
                           const Progress& onProgress = {}, const FileBoundary::Guard* guard = nullptr);
}
