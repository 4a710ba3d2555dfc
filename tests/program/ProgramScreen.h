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

    /** The program's tooltip window on the screen, while it is mapped. */
    std::optional<juce::Rectangle<int>> findTooltipWindow();

    /** The whole screen, through ImageMagick's import; invalid when it failed. */
    juce::Image takeScreenshot (const juce::File& file);

    /** What a tooltip left on the screen where it no longer is: the pixels
        there that differ from the screen before any tooltip showed, once
        when it had changed to another tip and once when it had gone; -1 for
        a step that never came. */
    struct TooltipTraces
    {
        juce::String failure;   // the step that never came, empty when all did
        int afterChange = -1, afterHiding = -1;
    };

    /** Rests the pointer at away until the screen is still, hovers first
        until a tooltip shows, then second (a control inside secondControl,
        whose hover look may differ) until the tooltip is another one in
        another place, then rests at away again until it has gone. After the
        change and after the hiding it waits until the screen shows again
        what it showed before where the tooltip was, and counts what does
        not when that never came. */
    TooltipTraces traceTooltips (juce::Point<int> away, juce::Point<int> first, juce::Point<int> second,
                                 juce::Rectangle<int> secondControl, const juce::File& scratch);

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
    /** The display server holds back every pointer input while the object
        holds: a grab of the pointer in the synchronous mode, on a connection
        of the test's own. The presses made meanwhile reach the windows below
        the pointer once release() is called (or the object goes), each with
        the time the server stamped it with as it was made: they come to the
        program as late as a busy program gets to them, while it goes on
        with everything else (its painting, its other connections). Keys are
        not held. */
    class HeldPointer
    {
    public:
        HeldPointer();
        ~HeldPointer();

        /** False when the server refused the grab (another client holds the pointer). */
        bool isHolding() const noexcept     { return holding; }

        /** Lets the held inputs go; the server has passed them on when it returns. */
        void release();

    private:
        struct Connection;
        std::unique_ptr<Connection> connection;
        bool holding = false;

        JUCE_DECLARE_NON_COPYABLE (HeldPointer)
    };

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
