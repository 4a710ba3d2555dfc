/*
 * Tests the icon table and the images made from its glyphs. The table gives a name and a
 * one-character string for each row, and finds a row again by name. IconFont turns a glyph into a
 * square image and keeps it in juce::ImageCache under a hash of glyph, pixel size and colour, so
 * the tests compare pixel data pointers to see whether an image came from the cache. That cache
 * belongs to the whole process, so the fixture clears out unused images before each test.
 */
#include <gtest/gtest.h>

#include "app/IconFont.h"
#include "app/IconGlyphTable.h"
#include "support/TestEnvironment.h"

#include <set>

namespace
{
    struct GlyphRow { int row; const char* name; juce::juce_wchar codePoint; };

    TEST (IconGlyphTable, FollowsTheFontsIconList)
    {
        // Several names may share one glyph, so a row number is no offset into the code points.
        // Remove, Close and Times fill rows 13 to 15 but all mean 0xf00d, and Gear in row 20 is
        // 0xf013, which is only 19 after the first.
        const GlyphRow rows[] =
        {
            { 0, "Glass", 0xf000 }, { 1, "Music", 0xf001 }, { 2, "Search", 0xf002 }, { 3, "EnvelopeO", 0xf003 },
            { 13, "Remove", 0xf00d }, { 14, "Close", 0xf00d }, { 15, "Times", 0xf00d },
            { 20, "Gear", 0xf013 }, { 21, "Cog", 0xf013 }, { 361, "FileText", 0xf15c }, { 785, "Meetup", 0xf2e0 },
        };

        for (const auto& r : rows)
        {
            EXPECT_EQ (IconGlyphTable::getName (r.row), r.name) << "row " << r.row;
            EXPECT_EQ (IconGlyphTable::getGlyph (r.row), juce::String::charToString (r.codePoint)) << r.name;
        }

        EXPECT_EQ (Glyphs::FileText, juce::String::charToString (0xf15c));
        EXPECT_EQ (Glyphs::_500px, juce::String::charToString (0xf26e));
        // The array of names holds one entry more than numNames, a null that marks its end.
        EXPECT_EQ (IconGlyphData::names[IconGlyphData::numNames], nullptr);

        std::set<juce::juce_wchar> distinct;

        for (int row = 0; row < IconGlyphData::numNames; ++row)
        {
            const auto glyph = IconGlyphTable::getGlyph (row);
            ASSERT_EQ (glyph.length(), 1);
            EXPECT_GE (glyph[0], 0xf000);
            EXPECT_LE (glyph[0], 0xf2e0);
            distinct.insert (glyph[0]);
        }

        EXPECT_EQ (IconGlyphData::numNames, 786);
        // 786 names for 675 glyphs: 111 names are further names for a glyph already counted.
        EXPECT_EQ (distinct.size(), 675u);
        // Rows run from 0 to 785. One step outside at either end gives an empty string.
        EXPECT_TRUE (IconGlyphTable::getGlyph (-1).isEmpty());
        EXPECT_TRUE (IconGlyphTable::getGlyph (786).isEmpty());
    }

    TEST (IconGlyphTable, LooksNamesUpExactlyThenByContainment)
    {
        EXPECT_EQ (IconGlyphTable::findRow ("filetext"), 361);
        EXPECT_EQ (IconGlyphTable::findRow ("SEARCH"), 2);             // exact beats "SearchPlus"
        EXPECT_EQ (IconGlyphTable::findRow ("searchp"), 16);           // first name containing it
        EXPECT_EQ (IconGlyphTable::getName (16), "SearchPlus");
        // Every name contains the empty text, so a search by containment alone would answer with
        // row 0.
        EXPECT_EQ (IconGlyphTable::findRow (""), -1);
        EXPECT_EQ (IconGlyphTable::findRow ("no such icon"), -1);
        // The second argument is returned when no name matches.
        EXPECT_EQ (IconGlyphTable::findGlyph ("no such icon", Glyphs::File), Glyphs::File);
        EXPECT_EQ (IconGlyphTable::findGlyph ("cog"), Glyphs::Cog);
    }

    class IconFontTest : public ::testing::Test
    {
    protected:
        juce::SharedResourcePointer<IconFont> iconFont;

        // Drops the images that nothing but the cache still holds, so a test does not meet one
        // rendered by an earlier test.
        void SetUp() override      { juce::ImageCache::releaseUnusedImages(); }
    };

    TEST_F (IconFontTest, CacheKeysUseThePixelSizeAndLowerCaseArgb)
    {
        // The colour is written as hexadecimal ARGB without leading zeros, so 0x0a0b0c0d ends up
        // as "a0b0c0d".
        EXPECT_EQ (IconFont::makeCacheKey ("x", 30, juce::Colours::white), "x@30@ffffffff");
        EXPECT_EQ (IconFont::makeCacheKey ("x", 12, juce::Colours::black), "x@12@ff000000");
        EXPECT_EQ (IconFont::makeCacheKey ("x", 12, juce::Colour (0x0a0b0c0d)), "x@12@a0b0c0d");

        // Size 20 at scale 1.5 is rendered and cached at 30 pixels.
        auto atScale = iconFont->getGlyphImage (Glyphs::Square, 20.0f, juce::Colours::black, 1.5f);
        auto direct = iconFont->getGlyphImage (Glyphs::Square, 30.0f, juce::Colours::black, 1.0f);
        EXPECT_EQ (atScale.getWidth(), 30);
        // Equal pointers mean one shared image, not merely two with the same pixels.
        EXPECT_EQ (atScale.getPixelData(), direct.getPixelData());
    }

    TEST_F (IconFontTest, EachColourAndScaleIsItsOwnCachedImage)
    {
        auto first = iconFont->getGlyphImage (Glyphs::Music, 16.0f, juce::Colours::red, 1.0f);
        auto again = iconFont->getGlyphImage (Glyphs::Music, 16.0f, juce::Colours::red, 1.0f);
        auto blue = iconFont->getGlyphImage (Glyphs::Music, 16.0f, juce::Colours::blue, 1.0f);
        auto scaled = iconFont->getGlyphImage (Glyphs::Music, 16.0f, juce::Colours::red, 1.5f);

        EXPECT_EQ (first.getPixelData(), again.getPixelData());
        EXPECT_NE (first.getPixelData(), blue.getPixelData());
        EXPECT_NE (first.getPixelData(), scaled.getPixelData());
        // Size 16 at scale 1.5 gives 24 pixels.
        EXPECT_EQ (scaled.getWidth(), 24);
    }

    TEST_F (IconFontTest, ImagesAreSquareAndAtLeastAsWideAsTheGlyph)
    {
        int widest = 0;

        // Takes every seventh row, 113 glyphs in all, to keep down the number of images rendered.
        for (int row = 0; row < IconGlyphData::numNames; row += 7)
        {
            const auto glyph = IconGlyphTable::getGlyph (row);
            auto image = iconFont->getGlyphImage (glyph, 20.0f, juce::Colours::black, 1.0f);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), image.getHeight());
            EXPECT_GE (image.getWidth(), 20);
            // The size sets the height, and a wider glyph needs a larger square or its sides would
            // be cut off.
            EXPECT_GE ((float) image.getWidth(), iconFont->getFont (20.0f).getStringWidthFloat (glyph));
            widest = juce::jmax (widest, image.getWidth());
        }

        // Makes sure that the sample held at least one wide icon; without one, the width check
        // above would prove little.
        EXPECT_GT (widest, 20) << "some icons are wider than they are high";
    }

    TEST_F (IconFontTest, DrawsTheGlyphCentredAndNothingForSizesBelowOnePixel)
    {
        // The last argument clears the image, so a pixel with alpha above 0 must have been drawn.
        juce::Image canvas (juce::Image::ARGB, 40, 40, true);

        {
            juce::Graphics g (canvas);
            iconFont->drawCentred (g, Glyphs::Square, 0.0f, juce::Colours::red, { 0, 0, 40, 40 });
            iconFont->drawCentred (g, Glyphs::Square, -5.0f, juce::Colours::red, { 0, 0, 40, 40 });
        }

        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ (canvas.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

        {
            // The block destroys the Graphics before the pixels are read, as a context may hold
            // back drawing until then.
            juce::Graphics g (canvas);
            iconFont->drawCentred (g, Glyphs::Square, 24.0f, juce::Colours::red, { 0, 0, 40, 40 });
        }

        // A 24 pixel square centred in 40 covers 8 to 31 in both directions, so the middle is
        // filled while the points near the corners stay clear.
        EXPECT_EQ (canvas.getPixelAt (20, 20), juce::Colours::red);
        EXPECT_EQ (canvas.getPixelAt (1, 1).getAlpha(), 0);
        EXPECT_EQ (canvas.getPixelAt (38, 38).getAlpha(), 0);
    }

    TEST_F (IconFontTest, UnusedImagesLeaveTheCacheAndAreRenderedAgain)
    {
        // Built with the same key that IconFont uses: size 18 at scale 1 is 18 pixels.
        const auto hash = IconFont::makeCacheKey (Glyphs::Heart, 18, juce::Colours::green).hashCode64();
        // The returned image is dropped on purpose. Held in a variable it would count as in use
        // and never leave the cache.
        iconFont->getGlyphImage (Glyphs::Heart, 18.0f, juce::Colours::green, 1.0f);
        EXPECT_TRUE (juce::ImageCache::getFromHashCode (hash).isValid());

        // The framework's default time-out is 5000 ms; shorten it so the test stays quick.
        // Looking an image up renews it, so each look waits out one clean-up
        // round (every 2000 ms) untouched; a busy machine may need more than one.
        juce::ImageCache::setCacheTimeout (50);
        bool released = false;

        for (int round = 0; round < 10 && ! released; ++round)
        {
            // 2600 ms outlasts one clean-up round plus the short time-out. The message loop has to
            // run meanwhile, because the clean-up is driven by a timer.
            testing_support::runMessageLoopFor (2600);
            released = ! juce::ImageCache::getFromHashCode (hash).isValid();
        }

        // The time-out holds for the whole process, so it is put back before the result is
        // checked.
        juce::ImageCache::setCacheTimeout (5000);
        EXPECT_TRUE (released);
        EXPECT_TRUE (iconFont->getGlyphImage (Glyphs::Heart, 18.0f, juce::Colours::green, 1.0f).isValid());
    }
}
