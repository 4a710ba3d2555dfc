/*
 * Paints the bar from the value last handed to show().
 */
#include "ui/RunProgressBar.h"

#include <cmath>

RunProgressBar::RunProgressBar()
    : juce::ProgressBar (unwatched)
{
}

int RunProgressBar::filledPixels (double value) const noexcept
{
    return (int) std::lround (juce::jlimit (0.0, 1.0, value) * getWidth());
}

void RunProgressBar::show (double value)
{
    // Both comparisons need the old value, so they come before the assignment. At width 200, 0.501
    // and 0.502 both fill 100 pixels: no repaint.
    const auto wasBusy = isBusy();
    const auto moved = filledPixels (value) != filledPixels (shown);
    shown = value;

    // The stripes move with the clock: each tick paints them on.
    if (moved || wasBusy != isBusy() || isBusy())
    {
        ++repaints;
        repaint();
    }
}

void RunProgressBar::paint (juce::Graphics& g)
{
    getLookAndFeel().drawProgressBar (g, *this, getWidth(), getHeight(), shown, {});
}
