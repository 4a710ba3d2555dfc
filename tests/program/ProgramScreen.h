#pragma once

#include "ProgramProcess.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <optional>

// The program's window as a user meets it under Xvfb: found with xdotool,
// read from screenshots, driven with real keys and clicks. Test thread only.
namespace program_testing
{
    /** The main window's place on the screen, once it is mapped. */
    std::optional<juce::Rectangle<int>> findMainWindow();

    /** The whole screen, through ImageMagick's import; invalid when it failed. */
    juce::Image takeScreenshot (const juce::File& file);

    enum class FooterButton { none, run, cancel };

    /** The footer button as the screen shows it: Run is teal, Cancel red,
        enabled or not. Read near the button's lower left corner, which no
        glyph, caption or small dialog reaches. */
    FooterButton readFooterButton (const juce::Image& screen, juce::Rectangle<int> window);

    /** The middle of the footer's Run/Cancel button on the screen. */
    juce::Point<int> footerButtonCentre (juce::Rectangle<int> window);

    /** Waits until the screen shows that footer button and returns the
        window's place then; nothing when it never did. */
    std::optional<juce::Rectangle<int>> waitForFooterButton (FooterButton wanted, const juce::File& scratch, int timeoutMs = 60000);

    /** A footer button ignores a press made just after it took the other's
        place. One that a screenshot shows came at the latest when the
        screenshot was taken: waiting the button's settling time from then
        on lets every press reach it. */
    void letFooterButtonSettle();

    /** Sends the keys to the program's window until done() holds. Keys that
        reach a window before it is mapped and focused are lost, and nothing
        outside the program tells when it is ready for them: each try looks
        for the visible window, focuses it and waits a while. */
    bool pressKeysUntil (const char* keys, const std::function<bool()>& done, int timeoutMs = 60000);

    /** xdotool with these arguments, after giving the program's window the
        keyboard; false when there was no window to give it to. */
    bool sendToMainWindow (const juce::StringArray& xdotoolArguments);

    //==============================================================================
    /** A display server of the test's own, which the test may take away.
        Its number is far above the ones xvfb-run hands out and never :0, the
        display JUCE falls back to when DISPLAY is unset: a headless suite
        running at the same time would take it for its own and end with it. */
    class PrivateDisplay
    {
    public:
        PrivateDisplay();

        /** Kills the server and waits until it has gone. */
        void kill();

        juce::String name;     // empty when no server started
        std::unique_ptr<ChildProcess> server;
    };
}
