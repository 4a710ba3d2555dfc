/*
 * Signal handlers leave a mark in one atomic flag that ordinary code polls later, because little
 * else is allowed inside a handler.
 */
#include "platform/QuitSignals.h"

#include <atomic>
#include <csignal>

namespace
{
    std::atomic<bool> quitRequested { false };
    static_assert (std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

    void noteQuitSignal (int)
    {
        quitRequested.store (true);
    }
}

void installQuitSignalHandlers()
{
    static const bool installed = []
    {
        struct sigaction action {};
        action.sa_handler = noteQuitSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;

        sigaction (SIGTERM, &action, nullptr);
        sigaction (SIGINT, &action, nullptr);

        // SIGHUP: the terminal that started the program was closed, unless
        // the starter chose to have the program outlive it.
        struct sigaction inherited {};

        // The first call only reads the current setting; if that fails, the handler is installed
        // anyway.
        if (sigaction (SIGHUP, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_IGN)
            sigaction (SIGHUP, &action, nullptr);

        return true;
    }();

    (void) installed;
}

void ignoreBrokenPipeSignals()
{
    std::signal (SIGPIPE, SIG_IGN);
}

bool takeQuitRequest() noexcept
{
    // Reading and clearing are one step, so a signal landing in between is not lost; three signals
    // before one call give a single true.
    return quitRequested.exchange (false);
}

bool isQuitRequestPending() noexcept
{
    return quitRequested.load();
}
