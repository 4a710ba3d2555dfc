#include "app/StartupWorker.h"

#include "app/UpdateCheck.h"
#include "app/WebRequests.h"

StartupWorker::StartupWorker (std::atomic<bool>& online, UpdateRecord& recordToFill, OnlineProbe onlineProbe)
    : juce::Thread ("startup"),
      serverOnline (online),
      record (recordToFill),
      probe (onlineProbe != nullptr ? std::move (onlineProbe) : OnlineProbe ([] { return isServerOnline(); }))
{
}

StartupWorker::~StartupWorker()
{
    // The probe's requests have their own time-outs, so this wait is short.
    stopThread (-1);
}

void StartupWorker::run()
{
    const auto online = probe();
    serverOnline.store (online);

    if (online)
        UpdateCheck::fetchUpdateRecord (record);

    record.done.store (true);
}
