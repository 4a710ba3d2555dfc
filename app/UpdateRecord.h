#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** What the start-up worker learns about a newer build. The worker fills the
    texts first and sets done last; the message thread reads the record only
    after the worker's thread has ended. */
struct UpdateRecord
{
    std::atomic<int> revision { 0 };
    juce::String checksum, downloadUrl;
    std::atomic<bool> done { false };
};
