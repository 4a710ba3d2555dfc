/*
 * Paints a label's text wrapped and shrunk to fit, and offers the whole text as its tooltip when
 * some was cut. Both paths lay the text out again through the same call, so they agree about the
 * label's present size.
 */
#include "ui/StatusLabel.h"

#include "ui/TNLookAndFeel.h"

juce::Font StatusLabel::textFont() const
{
    // The same face as every other label the look and feel draws.
    if (auto* tn = dynamic_cast<TNLookAndFeel*> (&getLookAndFeel()))
        return tn->labelFont;

    // Another look and feel has no labelFont, so the label's own font stands in.
    return getFont();
}

juce::Rectangle<float> StatusLabel::textArea() const
{
    return getBorderSize().subtractedFrom (getLocalBounds()).toFloat();
}

WrappedText StatusLabel::fittedText() const
{
    return WrappedText::fit (getText(), textFont(), textArea(), largestHeight, smallestHeight, 2);
}

void StatusLabel::paint (juce::Graphics& g)
{
    const auto alpha = isEnabled() ? 1.0f : 0.5f;
    g.fillAll (findColour (backgroundColourId));

    g.setColour (findColour (textColourId).withMultipliedAlpha (alpha));
    fittedText().draw (g, textFont(), textArea(), getJustificationType());

    g.setColour (findColour (outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (getLocalBounds());
}

juce::String StatusLabel::getTooltip()
{
    if (getText().isNotEmpty() && ! fittedText().complete)
        return getText();

    return juce::Label::getTooltip();
}
