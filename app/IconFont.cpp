/*
 * Renders a glyph as a square image in physical pixels and draws it at its logical size. The
 * drawing methods take the scale from the caller or the graphics context, getGlyphImage finds the
 * image in the cache or renders it, and the free functions divide by the scale again. Both steps
 * must get the same scale, or the glyph changes size.
 */
#include "app/IconFont.h"

#include <BinaryData.h>

#include <cmath>

IconFont::IconFont()
    : typeface (juce::Typeface::createSystemTypefaceFor (BinaryData::fontawesomewebfont_ttf,
                                                          (size_t) BinaryData::fontawesomewebfont_ttfSize)),
      sharedFont (typeface)
{
}

juce::Font IconFont::getFont (float height) const
{
    return sharedFont.withHeight (height);
}

juce::String IconFont::makeCacheKey (const juce::String& glyph, int pixelSize, juce::Colour colour)
{
    // Opaque red at 16 pixels gives the glyph followed by "@16@ffff0000".
    return glyph + "@" + juce::String (pixelSize) + "@" + juce::String::toHexString ((int) colour.getARGB());
}

juce::Image IconFont::getGlyphImage (const juce::String& glyph, float size, juce::Colour colour, float scale) const
{
    const auto product = size * scale;

    // Checked before the cast, because converting a NaN or a float too large for an int is
    // undefined. The upper bound also limits the image's memory.
    if (! std::isfinite (product) || product < 1.0f || product > 8192.0f)
        return {};

    // Truncated: 14 at scale 1.25 is 17.5 and renders at 17. Size 16 at scale 2 and size 32 at
    // scale 1 share one cached image.
    const auto pixelSize = (int) product;
    const auto hash = makeCacheKey (glyph, pixelSize, colour).hashCode64();

    auto image = juce::ImageCache::getFromHashCode (hash);

    if (image.isValid())
        return image;

    const auto font = getFont ((float) pixelSize);
    const auto glyphWidth = (int) std::ceil (font.getStringWidthFloat (glyph));
    // A glyph wider than its height widens the square, so it is not cut off: 23.4 wide at 20
    // pixels gives a side of 24.
    const auto side = juce::jmax (glyphWidth, pixelSize);

    image = juce::Image (juce::Image::ARGB, side, side, true);

    {
        juce::Graphics g (image);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (glyph, 0, 0, side, side, juce::Justification::centred, true);
    }

    juce::ImageCache::addImageToCache (image, hash);
    return image;
}

void IconFont::drawCentredAtScale (juce::Graphics& g, const juce::String& glyph, float size, juce::Colour colour,
                                   juce::Rectangle<int> area, float scale) const
{
    drawImageCentred (g, getGlyphImage (glyph, size, colour, scale), area, scale);
}

void IconFont::drawCentred (juce::Graphics& g, const juce::String& glyph, float size, juce::Colour colour,
                            juce::Rectangle<int> area) const
{
    drawCentredAtScale (g, glyph, size, colour, area, g.getInternalContext().getPhysicalPixelScaleFactor());
}

void IconFont::drawAt (juce::Graphics& g, const juce::String& glyph, float size, juce::Colour colour,
                       juce::Point<int> topLeft) const
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    drawImageAt (g, getGlyphImage (glyph, size, colour, scale), topLeft, scale);
}

juce::SharedResourcePointer<IconFont> getIconFont()
{
    return {};
}

void drawImageCentred (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area, float scale)
{
    // A glyph too small to render arrives here as an invalid image and draws nothing; the scale is
    // a divisor below.
    if (! image.isValid() || scale <= 0.0f)
        return;

    const auto iw = (float) image.getWidth();
    const auto ih = (float) image.getHeight();
    // For an area at 10 of width 40 and a 32 pixel image at scale 2, x is 10 + (20 - 8) = 22 and
    // the image is drawn 16 wide. An image larger than the area gets a negative offset and
    // overhangs on both sides.
    const auto x = area.getX() + (int) ((float) area.getWidth() / 2.0f - iw / (2.0f * scale));
    const auto y = area.getY() + (int) ((float) area.getHeight() / 2.0f - ih / (2.0f * scale));

    g.drawImage (image, x, y, (int) (iw / scale), (int) (ih / scale), 0, 0, image.getWidth(), image.getHeight());
}

void drawImageAt (juce::Graphics& g, const juce::Image& image, juce::Point<int> topLeft, float scale)
{
    if (! image.isValid() || scale <= 0.0f)
        return;

    g.drawImage (image, topLeft.x, topLeft.y,
                 (int) ((float) image.getWidth() / scale), (int) ((float) image.getHeight() / scale),
                 0, 0, image.getWidth(), image.getHeight());
}
