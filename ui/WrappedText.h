#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Text a view shows in a box of its own: lines that break only between
    words (a word longer than a whole line is broken where it must be), at
    the largest font height between two bounds that shows all of it. What
    does not fit even at the smallest height gives up the middle of its
    longest path first ("/home/…/output/ebu-r128"), and what does not fit
    even then ends with "…" after the last clause or word that does.

    Pure functions over fonts; the message thread (font measuring).
*/
struct WrappedText
{
    juce::StringArray lines;
    float fontHeight = 0.0f;
    bool complete = true;       // every character of the text is in the lines

    /** A text from a recipe as every view hands it to a layout. JUCE's own
        layouts (a text editor's word wrap, a label's fitted text, a tooltip)
        break a word wider than a line in time that grows with the square of
        its length, and a text editor counts a word's characters in 16 bits:
        one long word would freeze the window. So a word longer than
        maxWordLength characters is broken by a line break, and a text longer
        than maxLength characters is cut to end in "…". One pass over the text.
        Any thread. */
    static juce::String bounded (const juce::String& text);

    static constexpr int maxWordLength = 200;
    static constexpr int maxLength = 60000;

    /** Lines of the text at this font for this width, breaking between words;
        the text's own line breaks are kept. At most maxLines lines are made
        (0: no limit); complete says whether the text ended within them. */
    static WrappedText wrap (const juce::String& text, const juce::Font& font, float width, int maxLines = 0);

    /** The text fitted into the area: the largest height from largestHeight
        down to smallestHeight (in whole steps) at which its lines fit the area
        and maxLines (0: as many as the area's height holds); at smallestHeight
        the text with its longest path shortened in the middle as far as it
        must be, else the lines that fit, the last one cut to end with "…". */
    static WrappedText fit (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                            float largestHeight, float smallestHeight, int maxLines = 0);

    /** Draws the lines in the area with the font at fontHeight, one line a
        font height apart: each line placed by the justification's horizontal
        flags, the whole block by its vertical ones. */
    void draw (juce::Graphics& g, const juce::Font& font, juce::Rectangle<float> area, juce::Justification justification) const;
};
