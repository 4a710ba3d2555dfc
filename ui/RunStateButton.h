#pragma once

#include "ui/PressGate.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The footer's Run and Cancel: the two share one place and take turns as a
    run starts and ends. A press meant for the one that was there a moment
    ago must not act on the one that has just taken its place, so a press
    that was made before the button appeared, or within settlingMs after,
    is ignored (also one the program gets to later, on a busy machine: the
    press counts from when the user made it). Neither button ever takes the
    keyboard: a key
    reaches a run only through its dialogs, and a click leaves the keyboard
    where it was.

    Message thread only, like any component.
*/
class RunStateButton : public juce::TextButton
{
public:
    explicit RunStateButton (const juce::String& componentName);

    static constexpr int settlingMs = 500;

    /** What judges the presses; tests give it a fake clock. */
    PressGate gate { settlingMs };

    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool ignoringPress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RunStateButton)
};
