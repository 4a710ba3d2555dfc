#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

namespace testing_support
{
    /** The call record the recording fakes share: every call one text, the
        operation's name followed by its arguments in parentheses
        ("setProgress(50)", "addFile(/a.wav, -1, -1)").

        Thread-safe: code under test records from its worker threads while the
        test reads. onCall runs on the calling thread after the call is
        recorded, without the lock held, so it may call back into the fake or
        change the list the fake is registered in.
    */
    class CallRecording
    {
    public:
        /** All recorded calls, oldest first. */
        juce::StringArray getCalls() const;
        /** The recorded calls of one operation, as their argument texts. */
        juce::StringArray getCallsOf (const juce::String& operation) const;
        int countCallsOf (const juce::String& operation) const;
        void clearCalls();

        std::function<void (const juce::String& call)> onCall;

    protected:
        void record (const juce::String& operation, const juce::StringArray& arguments = {});

        /** Guards the call list and whatever state a fake answers from. */
        mutable std::recursive_mutex lock;

    private:
        juce::StringArray calls;
    };
}
