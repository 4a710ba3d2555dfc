/*
 * Formats each call as one text, appends it to a list under the lock, then tells the onCall hook.
 * The queries copy or filter that list under the same lock, so a caller's result does not change
 * when more calls arrive.
 */
#include "support/CallRecording.h"

namespace testing_support
{
    void CallRecording::record (const juce::String& operation, const juce::StringArray& arguments)
    {
        const auto call = operation + "(" + arguments.joinIntoString (", ") + ")";

        {
            std::lock_guard<std::recursive_mutex> guard (lock);
            calls.add (call);
        }

        if (onCall != nullptr)
            onCall (call);
    }

    juce::StringArray CallRecording::getCalls() const
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        return calls;
    }

    juce::StringArray CallRecording::getCallsOf (const juce::String& operation) const
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        juce::StringArray result;
        const auto prefix = operation + "(";

        // The prefix includes the parenthesis, so asking for "addFile" does not match
        // "addFiles(...)". From "addFile(/a.wav)" the substring keeps "/a.wav".
        for (auto& call : calls)
            if (call.startsWith (prefix))
                result.add (call.substring (prefix.length(), call.length() - 1));

        return result;
    }

    int CallRecording::countCallsOf (const juce::String& operation) const
    {
        return getCallsOf (operation).size();
    }

    void CallRecording::clearCalls()
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        calls.clear();
    }
}
