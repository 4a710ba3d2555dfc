/*
 * Finds icon glyphs by a linear search over names, whose row index also selects the entry in
 * codePoints.
 */
#include "app/IconGlyphTable.h"

namespace IconGlyphTable
{
    juce::String getName (int row)
    {
        if (! juce::isPositiveAndBelow (row, IconGlyphData::numNames))
            return {};

        return IconGlyphData::names[row];
    }

    juce::String getGlyph (int row)
    {
        if (! juce::isPositiveAndBelow (row, IconGlyphData::numNames))
            return {};

        return juce::String::charToString (IconGlyphData::codePoints[row]);
    }

    int findRow (const juce::String& name)
    {
        if (name.isEmpty())
            return -1;

        // Whole names are tried over the full table first: with "abc" in a row before "ab", the
        // text "AB" must find the second, not the first that contains it.
        for (int row = 0; row < IconGlyphData::numNames; ++row)
            if (name.equalsIgnoreCase (IconGlyphData::names[row]))
                return row;

        for (int row = 0; row < IconGlyphData::numNames; ++row)
            if (juce::String (IconGlyphData::names[row]).containsIgnoreCase (name))
                return row;

        return -1;
    }

    juce::String findGlyph (const juce::String& name, const juce::String& fallback)
    {
        const auto row = findRow (name);
        // Row 0 is a match too; only -1 leads to the fallback.
        return row >= 0 ? getGlyph (row) : fallback;
    }
}
