#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The footer's progress bar. The framework's bar watches its value on a
    30 ms timer of its own and repaints at every step while it creeps towards
    a new value; a run reports its progress after every block of audio, so
    this bar shows only what the main view's timer hands it, and asks to be
    painted only when its filled part moves by a pixel (or while it shows the
    busy stripes, a value outside 0 to 1). Drawn by the look and feel as the
    framework's bar is.

    Message thread only.
*/
class RunProgressBar : public juce::ProgressBar
{
public:
    RunProgressBar();

    /** Shows the value: 0 to 1, or the busy stripes outside that. */
    void show (double value);

    double getShownValue() const noexcept       { return shown; }

    /** How often the bar has asked to be painted again: the work the run's
        progress costs the window. */
    int getNumRepaints() const noexcept         { return repaints; }

protected:
    void paint (juce::Graphics& g) override;
    void visibilityChanged() override {}

private:
    bool isBusy() const noexcept                { return shown < 0.0 || shown > 1.0; }
    int filledPixels (double value) const noexcept;

    double unwatched = 0.0;     // the framework's own watched value, never read
    double shown = 0.0;
    int repaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RunProgressBar)
};
