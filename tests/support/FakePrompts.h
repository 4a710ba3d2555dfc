#pragma once

#include "app/UserPrompts.h"
#include "support/CallRecording.h"

#include <deque>

namespace testing_support
{
    /** A recording AlertPrompt. Calls are recorded as
        "showMessage(warning, title, message, button)" and
        "askOkCancel(info, title, message, ok, cancel)"; questions take their
        answers from the queue, oldest first, and answer Cancel once it is
        empty. Message thread only, like the prompts it replaces. */
    class FakeAlertPrompt : public AlertPrompt, public CallRecording
    {
    public:
        std::deque<bool> answers;

        /** The message texts of the recorded calls of one operation. */
        juce::StringArray getMessagesOf (const juce::String& operation) const;

        void showInformation (const juce::String& title, const juce::String& message) override;
        void showMessage (Icon icon, const juce::String& title, const juce::String& message,
                          const juce::String& buttonText) override;
        bool askOkCancel (Icon icon, const juce::String& title, const juce::String& message,
                          const juce::String& okText, const juce::String& cancelText) override;

        static juce::String toText (Icon icon);

    private:
        juce::StringArray informations, messages, questions;
    };
}
