#pragma once

#include "app/UpdateRecord.h"

#include <atomic>
#include <functional>

/** The thread that asks the maker's service server once, at start-up,
    whether it answers. It stores the answer as the application's
    server-online flag; when the server answered it reads the update record
    from the web site, and then it marks the record done either way.

    Threads: runs once on its own thread; it writes only the flag (atomic)
    and the record. The owner reads the record after the thread has ended.
    Deleting the worker stops its requests and waits for its thread.
*/
class StartupWorker : public juce::Thread
{
public:
    using OnlineProbe = std::function<bool()>;

    /** probe defaults to isServerOnline, stopped with the thread. */
    StartupWorker (std::atomic<bool>& serverOnline, UpdateRecord& record, OnlineProbe probe = {});
    ~StartupWorker() override;

    void run() override;

private:
    std::atomic<bool>& serverOnline;
    UpdateRecord& record;
    OnlineProbe probe;
};
