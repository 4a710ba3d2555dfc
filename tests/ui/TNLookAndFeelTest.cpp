/*
 * Checks how a TNLookAndFeel turns a list of colour texts into a palette, how palette entries
 * reach JUCE's colour table, and how readableOn shifts a colour until it stands out from its
 * ground. Palettes are compared as hex text, which keeps the expected lists short and shows the
 * alpha. The tests share no object, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include "support/JucePrinters.h"
#include "ui/TNLookAndFeel.h"

namespace
{
    // toDisplayString (true) includes the alpha, so each text has eight digits, aarrggbb; lower
    // case makes them match the expected lists.
    juce::StringArray paletteAsText (const TNLookAndFeel& lookAndFeel)
    {
        juce::StringArray texts;

        for (auto colour : lookAndFeel.getPalette())
            texts.add (colour.toDisplayString (true).toLowerCase());

        return texts;
    }

    TEST (TNLookAndFeel, StartsWithoutPaletteAndFillsTheDefaultOnce)
    {
        TNLookAndFeel lookAndFeel;
        EXPECT_TRUE (lookAndFeel.getPalette().isEmpty());

        lookAndFeel.applyPalette();
        EXPECT_EQ (paletteAsText (lookAndFeel), juce::StringArray ({ "ff5e5e5e", "ff777777", "ff5e71e8", "ffeeeeee", "ffffffff" }));
        EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff5e71e8));
        // The "on" colour is the button colour with each channel divided by 1.4: 94, 113 and 232
        // become 67, 80 and 165.
        EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff4350a5));
        EXPECT_EQ (lookAndFeel.findColour (juce::TreeView::selectedItemBackgroundColourId).getAlpha(), 0);
        EXPECT_EQ (lookAndFeel.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0xff777777));
        EXPECT_EQ (lookAndFeel.labelFont.getHeight(), 25.0f);
        EXPECT_EQ (lookAndFeel.boldFont.getTypefaceName(), "Open Sans");
        EXPECT_EQ (lookAndFeel.labelFont.getTypefaceName(), "Quicksand Medium");
    }

    struct PaletteCase { juce::StringArray input; juce::StringArray expected; };

    TEST (TNLookAndFeel, ReadsColourTextsAndFillsUpToFiveEntries)
    {
        // A missing entry is the one before it made brighter: each channel's gap to 255 is divided
        // by 1.2, so 0 becomes 42 (2a), then 77 (4d), 106 (6a) and 130 (82), while the alpha
        // stays. An empty list starts this from transparent black, not from the default palette.
        // Short texts are filled with f on the left, an alpha of 00 reads as opaque, and digits
        // before a foreign letter are lost, so "12zz34" gives ffffff34. Seven entries stay seven.
        const PaletteCase cases[] =
        {
            { { "ff0000" }, { "ffff0000", "ffff2a2a", "ffff4d4d", "ffff6a6a", "ffff8282" } },
            { { "5e5e5e", "777777", "5E71E8" }, { "ff5e5e5e", "ff777777", "ff5e71e8", "ff7888eb", "ff8e9bee" } },
            { {}, { "002a2a2a", "004d4d4d", "006a6a6a", "00828282", "00969696" } },
            { { "1", "2", "3", "4", "5", "6", "7" }, { "fffffff1", "fffffff2", "fffffff3", "fffffff4", "fffffff5", "fffffff6", "fffffff7" } },
            { { "0x805e71e8", "00123456", " '5e5e5e' ", "#5e5e5e", "fff" },
              { "805e71e8", "ff123456", "ff5e5e5e", "ff5e5e5e", "ffffffff" } },
            { { "12zz34" }, { "ffffff34", "ffffff55", "ffffff71", "ffffff88", "ffffff9b" } },
        };

        for (const auto& c : cases)
        {
            TNLookAndFeel lookAndFeel;
            lookAndFeel.setPalette (c.input);
            EXPECT_EQ (paletteAsText (lookAndFeel), c.expected) << c.input.joinIntoString (",");
        }
    }

    TEST (TNLookAndFeel, ColourTableFollowsTheRecipePalette)
    {
        TNLookAndFeel lookAndFeel;
        lookAndFeel.applyPalette();
        // Set over the default palette to prove that the table is rewritten: the third entry
        // colours buttons and slider thumbs, the second the rotary outline.
        lookAndFeel.setPalette ({ "111111", "222222", "0x80336699" });

        EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::buttonColourId), juce::Colour (0x80336699));
        EXPECT_EQ (lookAndFeel.findColour (juce::Slider::thumbColourId), juce::Colour (0x80336699));
        EXPECT_EQ (lookAndFeel.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0xff222222));
        EXPECT_EQ (lookAndFeel.getPaletteColour (7), juce::Colour());   // missing entries read as transparent black
    }

    // A colour that reads is kept; one that does not is moved toward
    // whichever of black and white the ground leaves room for, also when
    // that takes it across the ground's own lightness; its alpha stays.
    TEST (TNLookAndFeel, ReadableColoursAreKeptOrMovedToTheSideTheGroundLeavesRoomFor)
    {
        // darkerThanGround describes the result, not the colour passed in.
        struct Case { juce::uint32 colour, ground; double ratio; bool kept, darkerThanGround; };
        // On the mid ground 55797f black reaches only about 4.4:1 and white about 4.7:1, so a
        // colour that starts darker than that ground has to end up lighter. White on b0b8ee has
        // about 1.9:1 and no room above it, so it goes dark.
        const Case cases[] = {
            { 0xff5e5e5e, 0xffeeeeee, 4.5, true,  true },     // 5.6:1 already
            { 0xff7a4e75, 0xffccc2ca, 4.5, false, true },     // 3.8:1: darker
            { 0xff1a393d, 0xff55797f, 4.5, false, false },    // a mid ground: black cannot reach it, white can
            { 0xffffffff, 0xffb0b8ee, 3.0, false, true },     // white on a light ground: to the dark side
            { 0x80777777, 0xffeeeeee, 4.5, false, true },     // its half alpha stays
        };

        for (const auto& c : cases)
        {
            const juce::Colour colour (c.colour), ground (c.ground);
            SCOPED_TRACE (colour.toDisplayString (true) + " on " + ground.toDisplayString (true));
            const auto readable = TNLookAndFeel::readableOn (colour, ground, c.ratio);

            EXPECT_EQ (readable == colour, c.kept);
            EXPECT_EQ (readable.getAlpha(), colour.getAlpha());
            EXPECT_GE (TNLookAndFeel::contrastRatio (readable, ground), c.ratio);
            EXPECT_EQ (readable.getPerceivedBrightness() < ground.getPerceivedBrightness(), c.darkerThanGround);
        }
    }
}
