#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace ui_testing
{
    /** The lines of text in an area of a painted image, as the eye finds them:
        runs of pixel rows in which some pixel is nearer the ink than the
        ground (half the contrast or more, so that a row of anti-aliased
        fringe alone does not count). Each entry is the line's ink from the
        top of its tallest letter to the bottom of its lowest: for a line with
        an ascender and a descender ("d", "p"), about the font's em. */
    inline juce::Array<juce::Range<int>> findInkLines (const juce::Image& image, juce::Rectangle<int> area,
                                                       juce::Colour ground, juce::Colour ink)
    {
        const auto distance = [] (juce::Colour a, juce::Colour b)
        {
            return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                               std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
        };

        const auto contrast = distance (ink, ground);
        area = area.getIntersection (image.getBounds());
        juce::Array<juce::Range<int>> lines;
        int start = -1;

        for (int y = area.getY(); y <= area.getBottom(); ++y)
        {
            bool inked = false;

            for (int x = area.getX(); x < area.getRight() && y < area.getBottom() && ! inked; ++x)
                inked = 2 * distance (image.getPixelAt (x, y), ground) >= contrast;

            if (inked && start < 0)
                start = y;

            if (! inked && start >= 0)
            {
                lines.add ({ start, y });
                start = -1;
            }
        }

        return lines;
    }

    /** The tallest of those lines, in pixels; 0 without ink. */
    inline int tallestInkLine (const juce::Array<juce::Range<int>>& lines)
    {
        int tallest = 0;

        for (const auto& line : lines)
            tallest = juce::jmax (tallest, line.getLength());

        return tallest;
    }
}
