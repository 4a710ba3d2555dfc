/*
 * Puts questions, messages and file choosers on screen without blocking and hands the answers to
 * callbacks later. One implementation opens the JUCE windows itself; the other forwards each call
 * to its current target and keeps a count of questions and choosers still unanswered. That count
 * lives in guards stored inside the forwarded callbacks, so it falls when a callback runs or is
 * thrown away. The window callbacks first test a flag shared with their prompts object and drop
 * the answer once that object is gone.
 */
#include "ui/SettingsPrompts.h"

AlertWindowSettingsPrompts::AlertWindowSettingsPrompts() : alive (std::make_shared<bool> (true)) {}

// Callbacks hold this flag weakly, so an answer that comes later finds it either false or expired,
// and both drop it.
AlertWindowSettingsPrompts::~AlertWindowSettingsPrompts()
{
    *alive = false;
}

void AlertWindowSettingsPrompts::askForText (const juce::String& title, const juce::String& message,
                                             const std::vector<TextField>& fields, const juce::StringArray& notes,
                                             bool offerStop, TextCallback callback)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::QuestionIcon);
    juce::StringArray names;

    // The field names are copied because the callback runs after this call has returned, when the
    // caller's vector may be gone. Each name is also the key by which the text is fetched back.
    for (auto& field : fields)
    {
        window->addTextEditor (field.name, field.text, field.label, false);
        names.add (field.name);
    }

    for (auto& note : notes)
        window->addTextBlock (note);

    // The numbers are the modal results decoded in the callback below: 1 is ok, 2 is stop, and any
    // other result counts as cancel. Change both places together.
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    if (offerStop)
        window->addButton ("Stop", 2);

    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    std::weak_ptr<bool> owner (alive);

    // The first field comes first in the window's focus order, ahead of the
    // buttons JUCE puts there: what the user types, as soon as the window
    // has the keyboard, goes into it.
    auto* first = names.isEmpty() ? nullptr : window->getTextEditor (names[0]);

    if (first != nullptr)
    {
        first->setWantsKeyboardFocus (true);
        first->setExplicitFocusOrder (1);
    }

    // The window is still there while the callback runs; it is deleted after.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, names, owner, callback] (int result)
    {
        if (owner.expired() || ! *owner.lock())
            return;

        juce::StringArray values;

        // One value is added per field even if the window has gone, so an index into the values
        // still matches the caller's field. The texts are also passed on after Cancel or Stop; the
        // callback must look at the answer first.
        for (auto& name : names)
            values.add (safeWindow != nullptr ? safeWindow->getTextEditorContents (name) : juce::String());

        callback (result == 1 ? Answer::ok : result == 2 ? Answer::stop : Answer::cancel, values);
    }), true);

    // This has to follow enterModalState, which makes the window visible and gives it the focus:
    // JUCE asserts when a component that is not showing grabs the keyboard.
    if (first != nullptr && first->isShowing())
        first->grabKeyboardFocus();
}

void AlertWindowSettingsPrompts::askOkCancel (const juce::String& title, const juce::String& message,
                                              std::function<void (bool)> callback)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::QuestionIcon);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    std::weak_ptr<bool> owner (alive);

    window->enterModalState (true, juce::ModalCallbackFunction::create ([owner, callback] (int result)
    {
        if (! owner.expired() && *owner.lock())
            callback (result == 1);
    }), true);
}

void AlertWindowSettingsPrompts::showMessage (juce::MessageBoxIconType icon, const juce::String& title,
                                              const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (icon, title, message, "OK");
}

void AlertWindowSettingsPrompts::chooseFile (const juce::String& title, const juce::File& startFolder,
                                             const juce::String& pattern, bool folders,
                                             std::function<void (const juce::File&)> callback)
{
    const auto flags = juce::FileBrowserComponent::openMode
                     | (folders ? juce::FileBrowserComponent::canSelectDirectories
                                : juce::FileBrowserComponent::canSelectFiles);

    // A new chooser replaces an open one; the old one's answer is then lost,
    // which is what closing it would have given.
    chooser = std::make_unique<juce::FileChooser> (title, startFolder, pattern, false);
    // No test of the shared flag is needed here: the chooser is a member, so it is destroyed with
    // this object and its callback goes with it.
    chooser->launchAsync (flags, [callback] (const juce::FileChooser& finished)
    {
        callback (finished.getResult());
    });
}

//==============================================================================
std::shared_ptr<void> TrackingSettingsPrompts::openOne()
{
    ++*open;
    std::weak_ptr<int> counter (open);
    // The pointer is null, but shared_ptr still runs the deleter when the last copy goes. Copies
    // of a callback share one guard, so a prompt is counted once: two open prompts give 2, and
    // releasing one guard gives 1. The counter is held weakly so that a guard outliving the
    // tracking object does nothing.
    return std::shared_ptr<void> (nullptr, [counter] (void*)
    {
        if (auto count = counter.lock())
            --*count;
    });
}

void TrackingSettingsPrompts::askForText (const juce::String& title, const juce::String& message,
                                          const std::vector<TextField>& fields, const juce::StringArray& notes,
                                          bool offerStop, TextCallback callback)
{
    // The target is read when the prompt is asked, so setTarget affects later prompts only. The
    // lambda is mutable because resetting the guard changes its own capture.
    target->askForText (title, message, fields, notes, offerStop,
                        [guard = openOne(), callback] (Answer answer, const juce::StringArray& values) mutable
                        {
                            // Closed before the answer is handled: a rebuild the
                            // answer asks for may run once the caller is done.
                            guard.reset();
                            callback (answer, values);
                        });
}

void TrackingSettingsPrompts::askOkCancel (const juce::String& title, const juce::String& message,
                                           std::function<void (bool)> callback)
{
    target->askOkCancel (title, message, [guard = openOne(), callback] (bool ok) mutable
    {
        // As in askForText, the guard goes before the callback runs, so code reached from the
        // answer does not find this question still counted.
        guard.reset();
        callback (ok);
    });
}

void TrackingSettingsPrompts::showMessage (juce::MessageBoxIconType icon, const juce::String& title,
                                           const juce::String& message)
{
    // Not counted, since a message has no callback that could release a guard.
    target->showMessage (icon, title, message);
}

void TrackingSettingsPrompts::chooseFile (const juce::String& title, const juce::File& startFolder,
                                          const juce::String& pattern, bool folders,
                                          std::function<void (const juce::File&)> callback)
{
    // A callback dropped without an answer also releases its guard. If a second chooser replaces
    // an open one in AlertWindowSettingsPrompts, the count goes from 1 to 2 and back to 1 as the
    // old chooser is destroyed.
    target->chooseFile (title, startFolder, pattern, folders, [guard = openOne(), callback] (const juce::File& file) mutable
    {
        guard.reset();
        callback (file);
    });
}
