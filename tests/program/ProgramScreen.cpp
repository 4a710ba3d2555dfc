/*
 * Drives and observes the program from outside, by running xdotool and ImageMagick's import and by
 * talking to the X server. The searches turn a window title into an id and then a screen
 * rectangle; screenshots are read at places derived from that rectangle, and keys go to the id.
 * Nothing is cached between calls, so a window that moves or closes is noticed at the next look.
 * The waiting functions repeat such looks while the message loop runs, up to a time limit.
 * HeldPointer and PrivateDisplay instead own something, a pointer grab and a server process, for
 * as long as they live.
 */
#include "ProgramScreen.h"

#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"
#include "ui/RunStateButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <csignal>
#include <unistd.h>

#include <utility>

namespace program_testing
{
    namespace
    {
        // Gives the first id when several windows match, so "41943055\n41943060" yields
        // "41943055". No match and a failed tool both come out as an empty string.
        juce::String findVisibleWindowId (const juce::String& namePattern)
        {
            const auto ids = runTool ({ "xdotool", "search", "--onlyvisible", "--name", namePattern });
            return ids.trim().upToFirstOccurrenceOf ("\n", false, false).trim();
        }

        // The pattern is a regular expression: the anchors and the escaped dot keep out windows
        // whose title merely contains the name.
        juce::String findMainWindowId()
        {
            return findVisibleWindowId ("^korvantix\\.app$");
        }

        std::optional<juce::Rectangle<int>> findVisibleWindow (const juce::String& namePattern)
        {
            const auto id = findVisibleWindowId (namePattern);

            if (id.isEmpty())
                return {};

            // Each line of the answer is a pair such as "WIDTH=650", kept here as key and value.
            juce::StringPairArray geometry;

            for (const auto& line : juce::StringArray::fromLines (runTool ({ "xdotool", "getwindowgeometry", "--shell", id })))
                geometry.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

            const juce::Rectangle<int> place (geometry["X"].getIntValue(), geometry["Y"].getIntValue(),
                                              geometry["WIDTH"].getIntValue(), geometry["HEIGHT"].getIntValue());

            // The window may close between the search and the geometry query. Missing keys then
            // read as 0, which makes the rectangle empty and counts as no window.
            if (place.isEmpty())
                return {};

            return place;
        }

        /** How many pixels of the area a user sees changed; -1 when the two
            cannot be compared. Text painted again in part of its area may
            come out a level or two lighter or darker at its edges: that is
            no change. */
        int countChangedPixels (const juce::Image& before, const juce::Image& after, const juce::RectangleList<int>& area)
        {
            if (! before.isValid() || ! after.isValid() || before.getBounds() != after.getBounds())
                return -1;

            // One channel beyond the tolerance is enough: a red of 100 against 124 is still equal,
            // against 125 it is a change. Alpha is not compared.
            const auto differ = [] (juce::Colour a, juce::Colour b)
            {
                constexpr int tolerance = 24;
                return std::abs (a.getRed() - b.getRed()) > tolerance || std::abs (a.getGreen() - b.getGreen()) > tolerance
                        || std::abs (a.getBlue() - b.getBlue()) > tolerance;
            };

            int changed = 0;

            for (const auto& part : area)
            {
                // Parts reaching beyond the screen are cut off, so no pixel outside the images is
                // read or counted.
                const auto clipped = part.getIntersection (before.getBounds());

                for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
                    for (int x = clipped.getX(); x < clipped.getRight(); ++x)
                        changed += differ (before.getPixelAt (x, y), after.getPixelAt (x, y)) ? 1 : 0;
            }

            return changed;
        }

        // Returns once xdotool has seen the pointer move, so later steps start from the new
        // position.
        void movePointer (juce::Point<int> to)
        {
            runTool ({ "xdotool", "mousemove", "--sync", juce::String (to.x), juce::String (to.y) });
        }
    }

    std::optional<juce::Rectangle<int>> findMainWindow()
    {
        return findVisibleWindow ("^korvantix\\.app$");
    }

    std::optional<juce::Rectangle<int>> findTooltipWindow()
    {
        return findVisibleWindow ("^tooltip$");
    }

    juce::Image takeScreenshot (const juce::File& file)
    {
        // A failed import must not leave the previous picture to be loaded as if it were new;
        // without a file the image is invalid.
        file.deleteFile();
        runTool ({ "import", "-window", "root", file.getFullPathName() });
        return juce::ImageFileFormat::loadFrom (file);
    }

    // The order of steps matters: the reference picture comes first, with no tip showing, and each
    // later picture is compared with it. A step that times out sets failure and returns at once,
    // leaving the counts not yet taken at -1.
    TooltipTraces traceTooltips (juce::Point<int> away, juce::Point<int> first, juce::Point<int> second,
                                 juce::Rectangle<int> secondControl, const juce::File& scratch)
    {
        using testing_support::runMessageLoopUntil;

        TooltipTraces traces;
        const auto shot = [&] { return takeScreenshot (scratch.getChildFile ("tooltip-trace.png")); };

        movePointer (away);
        juce::Image before;

        // Two successive shots must be equal. The first pass compares with an empty image and gets
        // -1, so at least two shots are taken, and a failed one never passes as stillness.
        if (! runMessageLoopUntil ([&]
        {
            const auto next = shot();
            const auto still = countChangedPixels (before, next, next.getBounds()) == 0;
            before = next;
            return still;
        }, 30000))
        {
            traces.failure = "the screen never stood still";
            return traces;
        }

        std::optional<juce::Rectangle<int>> firstTip, secondTip;
        movePointer (first);

        if (! runMessageLoopUntil ([&] { firstTip = findTooltipWindow(); return firstTip.has_value(); }, 30000))
        {
            traces.failure = "no tooltip showed over the first control";
            return traces;
        }

        movePointer (second);

        // A tip in exactly the first one's place is taken for the first one still showing, so the
        // two controls must lead to different rectangles.
        if (! runMessageLoopUntil ([&] { secondTip = findTooltipWindow(); return secondTip.has_value() && secondTip != firstTip; }, 30000))
        {
            traces.failure = "the tooltip never changed over the second control";
            return traces;
        }

        // What remains is the area the first tip alone covered. The second tip is still up, and
        // its control may be drawn highlighted under the pointer, so neither can match the
        // reference picture.
        juce::RectangleList<int> left (*firstTip);
        left.subtract (*secondTip);
        left.subtract (secondControl);

        if (left.isEmpty())
        {
            traces.failure = "the second tooltip covers all of the first";
            return traces;
        }

        // Gives 0 as soon as the area matches, otherwise the count from the last shot, or -1 if
        // that shot could not be compared.
        const auto waitForScreenBefore = [&] (const juce::RectangleList<int>& area)
        {
            int changed = -1;
            runMessageLoopUntil ([&] { changed = countChangedPixels (before, shot(), area); return changed == 0; }, 20000);
            return changed;
        };

        traces.afterChange = waitForScreenBefore (left);
        movePointer (away);

        if (! runMessageLoopUntil ([] { return ! findTooltipWindow().has_value(); }, 30000))
        {
            traces.failure = "the tooltip never went";
            return traces;
        }

        // With both tips gone the whole area can be checked, including the part where they
        // overlapped. The list keeps its rectangles apart, so an overlapping pixel counts once.
        juce::RectangleList<int> both (*firstTip);
        both.add (*secondTip);
        traces.afterHiding = waitForScreenBefore (both);
        return traces;
    }

    FooterButton readFooterButton (const juce::Image& screen, juce::Rectangle<int> window)
    {
        const auto footer = InterfaceUser::footerHeight, card = InterfaceUser::cardHeight;
        // The button's left edge lies one footer height in from the window's right edge; the probe
        // sits 5 pixels inside its left and bottom edges.
        const juce::Point<int> probe (window.getRight() - footer + 5, window.getBottom() - footer + card - 5);

        if (! screen.isValid() || ! screen.getBounds().contains (probe))
            return FooterButton::none;

        const auto c = screen.getPixelAt (probe.x, probe.y);
        const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();

        // The margins keep greys and near greys out: (200, 60, 60) is Cancel, (0, 130, 130) is
        // Run, and (120, 120, 120) is neither.
        if (r > g + 40 && r > b + 40)
            return FooterButton::cancel;

        if (g > r + 40 && b > r + 20)
            return FooterButton::run;

        return FooterButton::none;
    }

    // Uses the same left edge as readFooterButton. With a window ending at x 990 and a footer
    // height of 100, the button would span 890 to 972 and its centre would be at 931.
    juce::Point<int> footerButtonCentre (juce::Rectangle<int> window)
    {
        const auto footer = InterfaceUser::footerHeight;
        return juce::Rectangle<int> (window.getRight() - footer, window.getBottom() - footer,
                                     footer - 18, InterfaceUser::cardHeight).getCentre();
    }

    std::optional<juce::Rectangle<int>> waitForFooterButton (FooterButton wanted, const juce::File& scratch, int timeoutMs)
    {
        std::optional<juce::Rectangle<int>> shownIn;

        testing_support::runMessageLoopUntil ([&]
        {
            // Looked up afresh on each pass, so the rectangle returned is the one the matching
            // screenshot was read with.
            const auto window = findMainWindow();

            if (window.has_value() && readFooterButton (takeScreenshot (scratch.getChildFile ("screen.png")), *window) == wanted)
                shownIn = window;

            return shownIn.has_value();
        }, timeoutMs);

        return shownIn;
    }

    void letFooterButtonSettle()
    {
        testing_support::runMessageLoopFor (RunStateButton::settlingMs + 100);
    }

    bool sendToMainWindow (const juce::StringArray& xdotoolArguments)
    {
        const auto id = findMainWindowId();

        if (id.isEmpty())
            return false;

        // Focus comes first because the keys are sent without naming a window and go to whichever
        // has the keyboard.
        runTool ({ "xdotool", "windowfocus", "--sync", id });

        juce::StringArray command { "xdotool" };
        command.addArray (xdotoolArguments);
        runTool (command);
        return true;
    }

    // The keys may be sent several times, so a repeat must do no harm. The limit is checked
    // between tries only: a try begun just before it still waits up to 5 seconds.
    bool pressKeysUntil (const char* keys, const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            // The result is ignored on purpose: without a window yet, this try just waits and the
            // next one looks again.
            sendToMainWindow ({ "key", keys });

            if (testing_support::runMessageLoopUntil (done, 5000))
                return true;
        }

        return done();
    }

    //==============================================================================
    struct HeldPointer::Connection
    {
        Display* display = ::XOpenDisplay (nullptr);

        ~Connection()
        {
            if (display != nullptr)
                ::XCloseDisplay (display);
        }
    };

    HeldPointer::HeldPointer()
        : connection (std::make_unique<Connection>())
    {
        auto* display = connection->display;

        if (display == nullptr)
            return;

        // Asking for no events: the grab is there to freeze the pointer, and
        // the events it queues go on to the windows below it once it ends.
        holding = ::XGrabPointer (display, DefaultRootWindow (display), False, 0, GrabModeSync, GrabModeAsync,
                                  None, None, CurrentTime) == GrabSuccess;
        ::XSync (display, False);
    }

    // Runs before the connection member is destroyed, so the grab ends while the display is still
    // open.
    HeldPointer::~HeldPointer()
    {
        release();
    }

    void HeldPointer::release()
    {
        // Clearing the flag first makes a second call do nothing, as does a call after a refused
        // grab or without a display.
        if (! std::exchange (holding, false))
            return;

        ::XUngrabPointer (connection->display, CurrentTime);
        ::XSync (connection->display, False);
    }

    //==============================================================================
    PrivateDisplay::PrivateDisplay()
    {
        // Starting from the process id keeps test processes running side by side mostly apart: id
        // 1234 gives 434, and the numbers 434 to 473 are tried in turn.
        const int first = 400 + (int) (::getpid() % 400);

        for (int number = first; number < first + 40 && name.isEmpty(); ++number)
        {
            // Replacing the pointer destroys the server of the previous try, which ends it if it
            // still runs.
            server = std::make_unique<ChildProcess> (juce::StringArray { "/usr/bin/Xvfb", ":" + juce::String (number), "-displayfd", "1",
                                                                         "-nolisten", "tcp", "-screen", "0", "1280x1024x24" },
                                                     juce::StringPairArray(), true);

            // Xvfb writes the number, on a line of its own, once it takes
            // connections; a taken number ends it at once. Its warnings
            // come through the same pipe.
            juce::MemoryOutputStream output;

            // Waits about 30 seconds at most for each number, and less when the server ends early.
            for (int tries = 0; tries < 300 && name.isEmpty() && server->isRunning(); ++tries)
            {
                server->readSomeOutput (output, 100);

                // The whole line must equal the number, so a warning that mentions it does not
                // count as readiness.
                for (const auto& line : juce::StringArray::fromLines (output.toString().upToLastOccurrenceOf ("\n", false, false)))
                    if (line.trim() == juce::String (number))
                        name = ":" + line.trim();
            }
        }
    }

    void PrivateDisplay::kill()
    {
        if (server == nullptr)
            return;

        // The server object and the name stay as they are afterwards; only the process is gone.
        server->sendSignal (SIGKILL);
        server->waitForExit (30000);
    }
}
