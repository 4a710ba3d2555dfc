#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's look and feel: five role colours that a recipe can replace,
    the three text fonts compiled into the program, and the framework colours
    derived from the palette. The main window creates it, installs it as the
    default look and feel and owns it; views reach it through
    juce::Desktop's default look and feel.

    Message thread only.
*/
class TNLookAndFeel : public juce::LookAndFeel_V3
{
public:
    /** The palette's roles, by index. */
    enum PaletteRole
    {
        text = 0,
        secondary = 1,
        accent = 2,
        panel = 3,
        background = 4
    };

    TNLookAndFeel();
    ~TNLookAndFeel() override;

    /** Fills the default palette when it is empty, rebuilds the fonts at
        height 25 and sets the colour table from the palette. */
    void applyPalette();

    /** Replaces the palette from colour texts ("5e5e5e", "0x805e71e8", ...),
        fills it up to five entries with lighter copies of the last one, then
        applies it. */
    void setPalette (juce::StringArray colourTexts);

    juce::Array<juce::Colour> getPalette() const      { return palette; }

    /** A palette entry, transparent black when the palette lacks it. */
    juce::Colour getPaletteColour (int index) const    { return palette[index]; }

    void setRegularFont (const juce::Font& font)       { regularFont = font.withHeight (25.0f); }
    void setBoldFont (const juce::Font& font)          { boldFont = font.withHeight (25.0f); }
    void setLabelFont (const juce::Font& font)         { labelFont = font.withHeight (25.0f); }

    /** Reads one colour text the way setPalette does. */
    static juce::Colour readColourText (const juce::String& text);

    /** The default look and feel as a TNLookAndFeel, or nullptr when another is installed. */
    static TNLookAndFeel* getDefault();

    juce::Font regularFont, boldFont, labelFont;
    juce::Array<juce::Colour> palette;

    static constexpr const char* defaultPaletteText = "5e5e5e,777777,5E71E8,eeeeee,ffffff";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TNLookAndFeel)
};
