/*
 * Turns colour texts into a palette and the palette into fonts and framework colours, and works
 * out colours that stay readable on a given background. The constructor sets nothing up: the fonts
 * and the palette are unset until applyPalette or setPalette runs. Code that changes the palette
 * directly must call applyPalette afterwards, because the colour table is only written there.
 */
#include "ui/TNLookAndFeel.h"

#include <BinaryData.h>

namespace
{
    juce::Font makeFont (const void* data, int size)
    {
        // fitButtonTextHeight scales from a text width measured at height 25, so the two numbers
        // must change together.
        return juce::Font (juce::Typeface::createSystemTypefaceFor (data, (size_t) size)).withHeight (25.0f);
    }
}

TNLookAndFeel::TNLookAndFeel() = default;
TNLookAndFeel::~TNLookAndFeel() = default;

TNLookAndFeel* TNLookAndFeel::getDefault()
{
    return dynamic_cast<TNLookAndFeel*> (&juce::Desktop::getInstance().getDefaultLookAndFeel());
}

juce::Colour TNLookAndFeel::readColourText (const juce::String& colourText)
{
    auto text = colourText.trim();

    if (text.startsWithChar ('"') || text.startsWithChar ('\''))
        text = text.unquoted();

    if (! text.startsWith ("0x"))
        text = "0x" + text;

    // Each digit pushes the value up by four bits. Six digits leave the starting ff on top, so
    // "5e5e5e" becomes 0xff5e5e5e; eight digits replace it, alpha included. An empty text stays
    // opaque white.
    juce::uint32 value = 0xffffffff;

    for (auto c : text.substring (2))
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (c);
        // A character that is no hex digit starts over from white, and digits after it shift in
        // from there.
        value = digit >= 0 ? (value << 4) | (juce::uint32) digit : 0xffffffff;
    }

    // An alpha of zero is read as opaque: "005e5e5e" gives 0xff5e5e5e.
    if ((value & 0xff000000) == 0)
        value |= 0xff000000;

    return juce::Colour (value);
}

double TNLookAndFeel::contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto linear = [] (juce::uint8 value)
        {
            const auto v = value / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };

    const auto la = luminance (a), lb = luminance (b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21.
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

juce::Colour TNLookAndFeel::readableOn (juce::Colour colour, juce::Colour background, double minimumRatio)
{
    // A little above the ratio: the renderer's rounding of a blended ground
    // (a selected row's card) can take that much away.
    const auto aim = minimumRatio * 1.02;
    const auto opaque = colour.withAlpha ((juce::uint8) 0xff);

    if (contrastRatio (opaque, background) >= aim)
        return colour;

    const auto black = juce::Colours::black, white = juce::Colours::white;
    const auto target = contrastRatio (black, background) >= contrastRatio (white, background) ? black : white;

    // The nearest step that reaches the ratio; the ratio rises on the way,
    // past the background's own lightness when the colour starts on its far side.
    constexpr int steps = 64;

    for (int step = 1; step < steps; ++step)
        if (const auto moved = opaque.interpolatedWith (target, (float) step / (float) steps); contrastRatio (moved, background) >= aim)
            return moved.withAlpha (colour.getAlpha());

    // Black's and white's ratios against one background multiply to 21, so the better one is at
    // least about 4.58. A minimum of 4.5 is therefore met here even when the aim of 4.59 is not.
    return target.withAlpha (colour.getAlpha());
}

void TNLookAndFeel::setPalette (juce::StringArray colourTexts)
{
    palette.clear();

    for (auto& colourText : colourTexts)
        palette.add (readColourText (colourText));

    // Each added entry is made from the one before it, so the copies grow steadily lighter. A list
    // longer than five is kept whole.
    for (int j = palette.size() - 1; palette.size() < 5; ++j)
        palette.add (palette[j].brighter (0.2f));

    applyPalette();
}

void TNLookAndFeel::applyPalette()
{
    // A palette from setPalette is kept; the default is a fallback. Its six-digit texts parse with
    // an alpha of zero, hence the forced opacity.
    if (palette.isEmpty())
        for (auto& token : juce::StringArray::fromTokens (defaultPaletteText, ",", {}))
            palette.add (juce::Colour ((juce::uint32) token.getHexValue32()).withAlpha ((juce::uint8) 0xff));

    // Replaces fonts given through the setters, so those must be called after this.
    regularFont = makeFont (BinaryData::OpenSansRegular_ttf, BinaryData::OpenSansRegular_ttfSize);
    boldFont = makeFont (BinaryData::OpenSansBold_ttf, BinaryData::OpenSansBold_ttfSize);
    labelFont = makeFont (BinaryData::QuicksandMedium_ttf, BinaryData::QuicksandMedium_ttfSize);

    const auto accentColour = getPaletteColour (accent);
    const auto secondaryColour = getPaletteColour (secondary);

    setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff83acf0));
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xff141305));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xfff6f6f6));
    setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffe1e1e1));
    setColour (juce::TextEditor::shadowColourId, juce::Colour (0xffbbbbbb));
    setColour (juce::ListBox::outlineColourId, juce::Colour (0xffe4e4e4));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xbefdfdfd));
    setColour (juce::Label::textColourId, juce::Colour (0xff14181a));
    setColour (juce::TextButton::buttonOnColourId, accentColour.darker (0.4f));
    setColour (juce::TextButton::buttonColourId, accentColour);
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xffc4c4c4));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xff4b4b4b));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffcbcbcb));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff4b4b4b));
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xbefdfdfd));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff4d90fe));
    setColour (juce::TreeView::dragAndDropIndicatorColourId, accentColour);
    // Zero alpha keeps the tree's own selection fill invisible.
    setColour (juce::TreeView::selectedItemBackgroundColourId, accentColour.withAlpha ((juce::uint8) 0));
    setColour (juce::Slider::thumbColourId, accentColour);
    setColour (juce::Slider::rotarySliderFillColourId, accentColour);
    setColour (juce::Slider::rotarySliderOutlineColourId, secondaryColour);
}
