/*
 * The receiver's callback adds to one list and get() returns a copy of it, both under the same
 * mutex, so a test can look while texts still arrive.
 */
#pragma once

#include "platform/SingleInstance.h"

#include <mutex>

namespace testing_support
{
    /** Collects the command lines an instance's listener receives, on its
        listening thread. */
    struct ReceivedCommandLines
    {
        SingleInstanceChannel::Receiver receiver()
        {
            /* The callback keeps a plain pointer to this object, which must therefore outlive
               whatever holds the callback. */
            return [this] (const juce::String& text)
            {
                std::lock_guard<std::mutex> guard (lock);
                texts.add (text);
            };
        }

        juce::StringArray get()
        {
            std::lock_guard<std::mutex> guard (lock);
            return texts;
        }

        std::mutex lock;
        juce::StringArray texts;
    };
}
