// The shared layout of the views' texts: how a recipe's text is bounded
// before any layout sees it, and how lines break.

#include "UiTestSupport.h"

#include "ui/WrappedText.h"

namespace
{
    int longestWord (const juce::String& text)
    {
        int longest = 0, run = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            run = p.isWhitespace() ? 0 : run + 1;
            longest = juce::jmax (longest, run);
        }

        return longest;
    }

    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

    TEST (WrappedTextBounds, LongWordsAreBrokenAndLongTextsCutInOnePass)
    {
        const auto max = WrappedText::maxWordLength;
        const auto words = juce::String::repeatedString ("a few words ", 300000);     // 3.6 million characters

        struct Case { const char* name; juce::String text; juce::String expected; };
        const Case cases[] = {
            { "ordinary", "integrated -23.0 LUFS, TP -1.2 dBTP", "integrated -23.0 LUFS, TP -1.2 dBTP" },
            { "a word as long as allowed", juce::String::repeatedString ("x", max), juce::String::repeatedString ("x", max) },
            { "one more", juce::String::repeatedString ("x", max + 1), juce::String::repeatedString ("x", max) + "\nx" },
            { "words of any length around it", "a " + juce::String::repeatedString ("y", 2 * max + 5) + " b",
              "a " + juce::String::repeatedString ("y", max) + "\n" + juce::String::repeatedString ("y", max) + "\nyyyyy b" },
            { "a word ended by a line break starts anew", juce::String::repeatedString ("z", max) + "\n" + juce::String::repeatedString ("z", max),
              juce::String::repeatedString ("z", max) + "\n" + juce::String::repeatedString ("z", max) },
            { "millions of ordinary words", words, words.substring (0, WrappedText::maxLength) + ellipsis },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto bounded = WrappedText::bounded (c.text);
            EXPECT_TRUE (bounded == c.expected) << bounded.substring (0, 80) << " ... " << bounded.getLastCharacters (40);
            EXPECT_LE (longestWord (bounded), max);
            EXPECT_LE (bounded.length(), WrappedText::maxLength + WrappedText::maxLength / max + 1);
        }

        // Cut inside a long word: the ellipsis is that word's last letter.
        const auto bounded = WrappedText::bounded (juce::String::repeatedString ("w", 64 * 1024));
        EXPECT_LE (longestWord (bounded), max);
        EXPECT_TRUE (bounded.endsWith (ellipsis));
        EXPECT_EQ (bounded.removeCharacters ("\n").length(), WrappedText::maxLength + 1);
    }

    // Lines break between words only; a number keeps its unit; a word wider
    // than a line is broken where it must be.
    TEST (WrappedTextLines, BreakBetweenWordsAndKeepANumberWithItsUnit)
    {
        ui_testing::ScopedTNLookAndFeel lookAndFeel;
        const auto font = lookAndFeel.lookAndFeel.regularFont.withHeight (16.0f);
        const auto width = font.getStringWidthFloat ("adjusted to -23 LU");

        struct Case { const char* text; juce::StringArray lines; };
        const Case cases[] = {
            { "adjusted to -23 LUFS integrated", { "adjusted to", "-23 LUFS", "integrated" } },
            { "a true peak of -1 dBTP", { "a true peak of", "-1 dBTP" } },
            { "range 0.4 LU, short", { "range 0.4 LU,", "short" } },
            { "with a look-ahead limiter holding it", {} },      // only whole words: never after the "-"
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            const auto wrapped = WrappedText::wrap (c.text, font, width);
            if (! c.lines.isEmpty())
            {
                EXPECT_EQ (wrapped.lines.joinIntoString (" | "), c.lines.joinIntoString (" | "));
            }

            EXPECT_EQ (wrapped.lines.joinIntoString (" "), c.text);
            EXPECT_GT (wrapped.lines.size(), 1);
            EXPECT_TRUE (wrapped.complete);

            for (const auto& line : wrapped.lines)
                EXPECT_LE (font.getStringWidthFloat (line), width) << line;
        }

        // Too narrow for the pair: the number and its unit are two words again.
        const auto narrow = WrappedText::wrap ("-23 LUFS", font, font.getStringWidthFloat ("LUFS "));
        EXPECT_EQ (narrow.lines.joinIntoString (" | "), "-23 | LUFS");
    }

    // A word wider than a line that is a path breaks after a "/" (a folder
    // name stays whole where it fits); anything else, and a folder name wider
    // than the whole line, breaks where it must.
    TEST (WrappedTextLines, APathBreaksBetweenItsFolders)
    {
        ui_testing::ScopedTNLookAndFeel lookAndFeel;
        const auto font = lookAndFeel.lookAndFeel.labelFont.withHeight (18.0f);
        const auto width = font.getStringWidthFloat ("/home/someone/.config/korva");

        struct Case { const char* text; juce::StringArray lines; };
        const Case cases[] = {
            { "/home/someone/.config/korvantix.app_data/recipes", { "/home/someone/.config/", "korvantix.app_data/recipes" } },
            { "in /home/someone/.config/korvantix.app_data", { "in", "/home/someone/.config/", "korvantix.app_data" } },
            { "/averyveryverylongfoldernamewithoutanyslash/x", {} },
            { "nopathatallbutaverylongwordthatmustbebroken", {} },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            const auto wrapped = WrappedText::wrap (c.text, font, width);

            if (! c.lines.isEmpty())
            {
                EXPECT_EQ (wrapped.lines.joinIntoString (" | "), c.lines.joinIntoString (" | "));
            }

            EXPECT_EQ (wrapped.lines.joinIntoString ("").removeCharacters (" "), juce::String (c.text).removeCharacters (" "));
            EXPECT_GT (wrapped.lines.size(), 1);
            EXPECT_TRUE (wrapped.complete);

            for (const auto& line : wrapped.lines)
            {
                EXPECT_LE (font.getStringWidthFloat (line), width) << line;
                EXPECT_NE (line, "/") << "a line of a lone separator";
            }
        }
    }
}
