#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** Asks the service server whether it is online and fetches the recipe
    catalogue from it, once, on a thread of its own, so that neither a slow
    server nor typing in the cookbook's filter ever waits for the network.

    The parsed entries are kept for the life of the fetcher; once there they
    are never fetched again. A failed attempt (server offline, an error reply,
    a catalogue that RecipeCatalogue::read refuses) leaves the entries empty,
    and the next request starts another attempt only 30 s after the last one
    began.

    Threads: request, hasEntries, getEntries and the destructor are for the
    message thread; the callback runs there too, after each attempt. The
    transfers run on the fetcher's own thread; the destructor stops them.
*/
class CatalogueFetcher : private juce::Thread,
                         private juce::AsyncUpdater
{
public:
    struct Endpoints
    {
        juce::URL timeUrl, catalogueUrl;
    };

    enum class Outcome { fetched, serverOffline, failed };

    /** outcome, and for a failure what went wrong. */
    using Callback = std::function<void (Outcome, const juce::String& failure)>;
    using Clock = std::function<juce::uint32()>;

    static constexpr int retryIntervalMs = 30000;

    /** endpoints is asked at every attempt (the service server may be set
        at run time); clock gives milliseconds and defaults to the system's. */
    CatalogueFetcher (std::function<Endpoints()> endpoints, Callback onAttemptFinished, Clock clock = {});
    ~CatalogueFetcher() override;

    /** The server's addresses of the program's settings. */
    static Endpoints getServiceEndpoints();

    /** Starts an attempt unless the entries are there, one is under way, or
        the last one began less than retryIntervalMs ago. True when it started. */
    bool request();

    bool hasEntries() const noexcept                        { return fetched; }
    const juce::Array<juce::var>& getEntries() const noexcept { return entries; }
    bool isBusy() const;

private:
    void run() override;
    void handleAsyncUpdate() override;

    const std::function<Endpoints()> endpoints;
    const Callback callback;
    const Clock clock;

    Endpoints current;
    bool fetched = false, attempted = false;
    juce::uint32 lastAttemptMs = 0;
    juce::Array<juce::var> entries;

    // Handed from the worker to the message thread.
    juce::CriticalSection resultLock;
    juce::Array<juce::var> arrivedEntries;
    Outcome arrivedOutcome = Outcome::failed;
    juce::String arrivedFailure;
    std::atomic<bool> busy { false };

    JUCE_DECLARE_NON_COPYABLE (CatalogueFetcher)
};
