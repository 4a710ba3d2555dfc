#pragma once

#include <IconGlyphs.h>

/** The icon font's 786 glyph names in the font's order, each with a text of
    one private-use character. Code names glyphs through the constants in
    namespace Glyphs (Glyphs::Search, Glyphs::FileText, ...); text that names
    a glyph at run time goes through findGlyph. Read-only; any thread. */
namespace IconGlyphTable
{
    /** The name of a row, or an empty text outside 0 to numNames - 1. */
    juce::String getName (int row);

    /** The one-character glyph text of a row, or an empty text outside the table. */
    juce::String getGlyph (int row);

    /** The row whose name equals the text ignoring case; failing that, the
        first row whose name contains it ignoring case; -1 for an empty text
        or no match. */
    int findRow (const juce::String& name);

    /** The glyph of findRow's row, or fallback when nothing matches. */
    juce::String findGlyph (const juce::String& name, const juce::String& fallback = {});
}
