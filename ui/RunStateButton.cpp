#include "ui/RunStateButton.h"

RunStateButton::RunStateButton (const juce::String& componentName)
    : juce::TextButton (componentName)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

juce::Time RunStateButton::now() const
{
    return clock != nullptr ? clock() : juce::Time::getCurrentTime();
}

bool RunStateButton::isTooSoon (juce::Time pressTime) const
{
    return pressTime < shownAt + juce::RelativeTime::milliseconds (settlingMs);
}

void RunStateButton::visibilityChanged()
{
    if (isVisible())
        shownAt = now();

    juce::TextButton::visibilityChanged();
}

void RunStateButton::mouseDown (const juce::MouseEvent& e)
{
    // The event's time is the display server's, which the program gets to
    // late when it is busy; the earlier of the two is the nearer to the
    // moment of the press.
    ignoringPress = isTooSoon (juce::jmin (e.eventTime, now()));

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
    if (std::exchange (ignoringPress, false))
        return;

    juce::TextButton::mouseUp (e);
}
