#pragma once

#include "ui/WrappedText.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The footer's status line. A message a run sends often names a folder or
    a file and is longer than one line: it breaks between words onto a second
    line and gets smaller down to a size still easy to read; what does not fit
    even then ends with "…" and is read whole in the tooltip.

    The message thread only, like any label.
*/
class StatusLabel : public juce::Label
{
public:
    using juce::Label::Label;

    // A run's result is read here: below 16 its letters are too small.
    static constexpr float largestHeight = 20.0f, smallestHeight = 16.0f;

    /** The lines the text is drawn in, for the label's present size. */
    WrappedText fittedText() const;

    void paint (juce::Graphics&) override;
    juce::String getTooltip() override;

private:
    juce::Font textFont() const;
    juce::Rectangle<float> textArea() const;
};
