#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The footer's Run and Cancel: the two share one place and take turns as a
    run starts and ends. A press meant for the one that was there a moment
    ago must not act on the one that has just taken its place, so a press
    that was made within settlingMs of the button appearing is ignored
    (also one the program gets to later, on a busy machine: the press counts
    from when it was made). Neither button ever takes the keyboard: a key
    reaches a run only through its dialogs, and a click leaves the keyboard
    where it was.

    Message thread only, like any component.
*/
class RunStateButton : public juce::TextButton
{
public:
    explicit RunStateButton (const juce::String& componentName);

    static constexpr int settlingMs = 500;

    /** Whether a press made at that time comes too soon after the button appeared. */
    bool isTooSoon (juce::Time pressTime) const;

    /** The time now; the real clock unless a test replaces it. */
    std::function<juce::Time()> clock;

    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::Time now() const;

    juce::Time shownAt;
    bool ignoringPress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RunStateButton)
};
