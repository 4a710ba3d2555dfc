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

    // Too long for its box even at the smallest height, a text gives up the
    // middle of its path first and keeps what the user reads it for: the
    // counts before the path and the verdict after it. What still does not
    // fit is cut after a whole clause, never inside a count ("4 not…").
    TEST (WrappedTextFit, APathGivesWayBeforeTheVerdictAndTheCounts)
    {
        ui_testing::ScopedTNLookAndFeel lookAndFeel;
        const auto font = lookAndFeel.lookAndFeel.regularFont;
        const auto at16 = font.withHeight (16.0f);
        const juce::String counts ("EBU R128: 3 of 12 files within target; 2 corrected copies written to ");
        const juce::String path ("/home/someone/.config/korvantix.app_data/output/ebu-r128");
        const juce::String verdict (" (cancelled)");

        struct Case
        {
            const char* name;
            juce::String text;
            float width;
            bool pathShortened;     // else cut after a clause
        };

        const Case cases[] = {
            { "a footer that names the output folder", counts + path + verdict,
              at16.getStringWidthFloat ("EBU R128: 3 of 12 files within target; 2 corrected copies"), true },
            { "a path whose folders' names hold spaces", counts + "/home/someone/my mixes/season two/loudness corrected copies/ebu-r128" + verdict,
              at16.getStringWidthFloat ("EBU R128: 3 of 12 files within target; 2 corrected copies"), true },
            { "two paths: the longer one gives way", "copied /a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z into /tmp/out/x/y (cancelled)",
              at16.getStringWidthFloat ("copied /a/b/c/d into /tmp/out/x/y"), true },
            { "a folder's row", "12 media files: 3 within target, 5 outside the target, 4 not done",
              at16.getStringWidthFloat ("12 media files: 3 within"), false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const juce::Rectangle<float> area (0.0f, 0.0f, c.width, 70.0f);
            ASSERT_FALSE (WrappedText::wrap (c.text, at16, c.width - 0.5f, 2).complete) << "the case must not fit whole";

            const auto fitted = WrappedText::fit (c.text, font, area, 20.0f, 16.0f, 2);
            EXPECT_FALSE (fitted.complete) << "the tooltip must show the whole text";
            EXPECT_LE (fitted.lines.size(), 2);

            for (const auto& line : fitted.lines)
                EXPECT_LE (font.withHeight (fitted.fontHeight).getStringWidthFloat (line), c.width) << line;

            const auto shown = fitted.lines.joinIntoString (" ");

            if (c.pathShortened)
            {
                // Everything but the middle of the longest path is there, in order.
                EXPECT_TRUE (shown.contains ("/" + ellipsis + "/")) << shown;
                const auto head = shown.upToFirstOccurrenceOf ("/" + ellipsis + "/", false, false).removeCharacters (" ");
                const auto tail = shown.fromFirstOccurrenceOf ("/" + ellipsis + "/", false, false).removeCharacters (" ");
                const auto whole = c.text.removeCharacters (" ");
                EXPECT_TRUE (whole.startsWith (head)) << shown;
                EXPECT_TRUE (whole.endsWith (tail)) << shown;
                EXPECT_TRUE (tail.endsWith ("(cancelled)")) << shown;
                EXPECT_GT (head.length(), 0);
            }
            else
            {
                EXPECT_TRUE (shown.endsWith (ellipsis)) << shown;
                const auto kept = shown.dropLastCharacters (1).trimEnd();
                EXPECT_TRUE (c.text.startsWith (kept)) << shown;
                EXPECT_TRUE (kept.endsWithChar (',') || kept.endsWithChar (';') || kept.endsWithChar (':')) << shown;
            }
        }
    }
}
