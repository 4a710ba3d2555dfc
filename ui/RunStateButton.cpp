/*
 * Filters a button's mouse events through its gate: becoming visible restarts the settling time,
 * mouseDown() decides, and mouseDrag() and mouseUp() follow that decision until the release.
 */
#include "ui/RunStateButton.h"

RunStateButton::RunStateButton (const juce::String& componentName)
    : juce::TextButton (componentName)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void RunStateButton::visibilityChanged()
{
    if (isVisible())
        gate.appeared();

    juce::TextButton::visibilityChanged();
}

void RunStateButton::mouseDown (const juce::MouseEvent& e)
{
    ignoringPress = ! gate.admitsPressBeingHandled();

    if (! ignoringPress)
        juce::TextButton::mouseDown (e);
}

void RunStateButton::mouseDrag (const juce::MouseEvent& e)
{
    // A drag would press the button down after all, and its release would click it.
    if (! ignoringPress)
        juce::TextButton::mouseDrag (e);
}

void RunStateButton::mouseUp (const juce::MouseEvent& e)
{
    // Reads and clears the flag in one step, so the refusal ends with this release.
    if (std::exchange (ignoringPress, false))
        return;

    juce::TextButton::mouseUp (e);
}
