/*
 * Probes the server on its own thread, publishes the answer through the atomic flag before the
 * update record is fetched, and has both requests watch the thread's exit flag.
 */
#include "app/StartupWorker.h"

#include "app/UpdateCheck.h"
#include "app/WebRequests.h"

StartupWorker::StartupWorker (std::atomic<bool>& online, UpdateRecord& recordToFill, OnlineProbe onlineProbe)
    : juce::Thread ("startup"),
      serverOnline (online),
      record (recordToFill),
      probe (onlineProbe != nullptr ? std::move (onlineProbe)
                                    : OnlineProbe ([this] { return isServerOnline ([this] { return threadShouldExit(); }); }))
{
}

StartupWorker::~StartupWorker()
{
    // Both requests watch threadShouldExit, so this ends within about a second.
    stopThread (10000);
}

void StartupWorker::run()
{
    const auto online = probe();
    serverOnline.store (online);

    if (online)
        UpdateCheck::fetchUpdateRecord (record, [this] { return threadShouldExit(); });

    // The offline path skips fetchUpdateRecord, which sets done itself, so it is set here too.
    record.done.store (true);
}
