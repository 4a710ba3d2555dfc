#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The icon font compiled into the program and its glyph drawing.

    One IconFont exists per process while anybody holds it through
    juce::SharedResourcePointer (the application does for its whole life);
    getIconFont hands out such a holder. Glyphs are drawn as pre-rendered
    images kept in JUCE's image cache, keyed by glyph, pixel size and colour,
    and dropped there after 5000 ms without use.

    Threads: drawing runs on the message thread while painting; the image
    cache guards itself, so getGlyphImage may also be called elsewhere.
*/
class IconFont
{
public:
    IconFont();

    juce::Typeface::Ptr getTypeface() const       { return typeface; }

    /** A copy of the icon font at that height. */
    juce::Font getFont (float height) const;

    /** The square ARGB image of the glyph at size × scale pixels; an invalid
        image when that is below one pixel. */
    juce::Image getGlyphImage (const juce::String& glyph, float size, juce::Colour colour, float scale) const;

    /** Draws the glyph centred in the area, rendered for the given display scale. */
    void drawCentredAtScale (juce::Graphics& g, const juce::String& glyph, float size, juce::Colour colour,
                             juce::Rectangle<int> area, float scale) const;

    /** Draws the glyph centred in the area, rendered for the context's physical pixel scale. */
    void drawCentred (juce::Graphics& g, const juce::String& glyph, float size, juce::Colour colour,
                      juce::Rectangle<int> area) const;

    /** Draws the glyph with its image's top-left corner at the point. */
    void drawAt (juce::Graphics& g, const juce::String& glyph, float size, juce::Colour colour,
                 juce::Point<int> topLeft) const;

    /** The cache key text: glyph, "@", pixel size, "@", ARGB in lower-case hex. */
    static juce::String makeCacheKey (const juce::String& glyph, int pixelSize, juce::Colour colour);

private:
    juce::Typeface::Ptr typeface;
    juce::Font sharedFont;

    JUCE_DECLARE_NON_COPYABLE (IconFont)
};

/** A holder of the process's icon font. */
juce::SharedResourcePointer<IconFont> getIconFont();

/** Draws an image rendered at the given scale centred in the area, at its logical size. */
void drawImageCentred (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area, float scale);

/** Draws an image rendered at the given scale with its top-left corner at the point. */
void drawImageAt (juce::Graphics& g, const juce::Image& image, juce::Point<int> topLeft, float scale);
