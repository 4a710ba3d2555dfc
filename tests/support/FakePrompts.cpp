/*
 * Stands in for the alert prompts by noting each call twice: the bare message text goes into a
 * list kept for that operation, then the whole call goes to record. The inherited lock guards the
 * three lists and the answer queue within these methods, and each method releases its own hold on
 * it before calling record.
 */
#include "support/FakePrompts.h"

namespace testing_support
{
    juce::String FakeAlertPrompt::toText (Icon icon)
    {
        // info leaves the switch for the shared return below, so a value outside the enumerators
        // also reads "info".
        switch (icon)
        {
            case Icon::warning:  return "warning";
            case Icon::question: return "question";
            case Icon::info:     break;
        }

        return "info";
    }

    juce::StringArray FakeAlertPrompt::getMessagesOf (const juce::String& operation) const
    {
        // The message is the third argument; messages may hold ", " themselves,
        // so they are kept apart as they are recorded.
        std::lock_guard<std::recursive_mutex> guard (lock);
        // Any name other than the two tested here selects the showInformation texts.
        return operation == "askOkCancel" ? questions : (operation == "showMessage" ? messages : informations);
    }

    void FakeAlertPrompt::showInformation (const juce::String& title, const juce::String& message)
    {
        {
            std::lock_guard<std::recursive_mutex> guard (lock);
            informations.add (message);
        }
        record ("showInformation", { title, message });
    }

    void FakeAlertPrompt::showMessage (Icon icon, const juce::String& title, const juce::String& message,
                                       const juce::String& buttonText)
    {
        {
            std::lock_guard<std::recursive_mutex> guard (lock);
            messages.add (message);
        }
        record ("showMessage", { toText (icon), title, message, buttonText });
    }

    bool FakeAlertPrompt::askOkCancel (Icon icon, const juce::String& title, const juce::String& message,
                                       const juce::String& okText, const juce::String& cancelText)
    {
        bool answer = false;

        {
            std::lock_guard<std::recursive_mutex> guard (lock);
            questions.add (message);

            // Each question uses up one answer: with { true, false } queued, the first call
            // returns true, the second false, and a third keeps the false set above.
            if (! answers.empty())
            {
                answer = answers.front();
                answers.pop_front();
            }
        }

        record ("askOkCancel", { toText (icon), title, message, okText, cancelText });
        return answer;
    }
}
