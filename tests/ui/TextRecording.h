#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace ui_testing
{
    /** Paints into an image like the software renderer and also notes every
        glyph drawn: the character it shows (read back through the font it was
        drawn with, among the characters the test expects) and its box. Spaces
        are not drawn, so they are not noted. Positions are those the painting
        code gives; it must not move the origin. */
    class TextRecordingContext : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        struct Glyph
        {
            juce::juce_wchar character;
            juce::Rectangle<float> box;     // advance wide, from the ascent above the baseline to the descent below it
            float baseline, fontHeight;
        };

        /** expectedCharacters: every character the painting may draw; others are noted as '?'. */
        TextRecordingContext (const juce::Image& image, const juce::String& expectedCharacters)
            : juce::LowLevelGraphicsSoftwareRenderer (image),
              characters (expectedCharacters + juce::String::charToString ((juce::juce_wchar) 0x2026) + ".")
        {
        }

        void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
        {
            const auto& font = getFont();
            const auto character = characterOf (font, glyphNumber);
            const auto x = transform.getTranslationX(), y = transform.getTranslationY();
            const auto advance = font.getStringWidthFloat (juce::String::charToString (character));
            glyphs.push_back ({ character, { x, y - font.getAscent(), advance, font.getHeight() }, y, font.getHeight() });

            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
        }

        using Filter = std::function<bool (const Glyph&)>;

        /** The drawn text line by line (glyphs on one baseline, left to right),
            without spaces; only the glyphs the filter keeps, when there is one. */
        juce::StringArray lines (const Filter& keep = {}) const
        {
            std::map<float, std::vector<Glyph>> byBaseline;

            for (const auto& glyph : glyphs)
                if (keep == nullptr || keep (glyph))
                    byBaseline[glyph.baseline].push_back (glyph);

            juce::StringArray result;

            for (auto& [baseline, row] : byBaseline)
            {
                std::sort (row.begin(), row.end(), [] (const Glyph& a, const Glyph& b) { return a.box.getX() < b.box.getX(); });
                juce::String line;

                for (const auto& glyph : row)
                    line += glyph.character;

                result.add (line);
            }

            return result;
        }

        /** The union of the glyphs' boxes (those the filter keeps); empty when there are none. */
        juce::Rectangle<float> inkBounds (const Filter& keep = {}) const
        {
            juce::Rectangle<float> bounds;

            for (const auto& glyph : glyphs)
                if (keep == nullptr || keep (glyph))
                    bounds = bounds.isEmpty() ? glyph.box : bounds.getUnion (glyph.box);

            return bounds;
        }

        std::vector<Glyph> glyphs;

    private:
        juce::juce_wchar characterOf (const juce::Font& font, int glyphNumber)
        {
            auto& known = glyphsByTypeface[font.getTypefacePtr().get()];

            if (known.empty())
            {
                juce::Array<int> numbers;
                juce::Array<float> offsets;
                font.getGlyphPositions (characters, numbers, offsets);

                for (int i = 0; i < numbers.size() && i < characters.length(); ++i)
                    known.emplace (numbers[i], characters[i]);
            }

            const auto found = known.find (glyphNumber);
            return found != known.end() ? found->second : (juce::juce_wchar) '?';
        }

        juce::String characters;
        std::map<const juce::Typeface*, std::map<int, juce::juce_wchar>> glyphsByTypeface;
    };

    /** Empty when the lines (as lines() gives them) are the text's words in
        order, each line a run of whole words and all words there (or, with
        upToAnEllipsis, the first words, the last line ending in "…"); else
        what is wrong. */
    inline juce::String checkWholeWords (juce::StringArray lines, const juce::String& text, bool upToAnEllipsis = false)
    {
        if (upToAnEllipsis)
        {
            const auto last = lines[lines.size() - 1];

            if (! last.endsWithChar ((juce::juce_wchar) 0x2026))
                return "the last line \"" + last + "\" does not end in an ellipsis";

            lines.set (lines.size() - 1, last.dropLastCharacters (1));
        }

        auto words = juce::StringArray::fromTokens (text, " \t\r\n", {});
        words.removeEmptyStrings();
        int next = 0;

        for (const auto& line : lines)
        {
            juce::String joined;

            while (next < words.size() && joined.length() < line.length())
                joined += words[next++];

            if (joined != line)
                return "line \"" + line + "\" is not a run of whole words (\"" + joined + "\")";
        }

        if (next < words.size() && ! upToAnEllipsis)
            return "the text is not all there: it stops before \"" + words[next] + "\"";

        return {};
    }
}
