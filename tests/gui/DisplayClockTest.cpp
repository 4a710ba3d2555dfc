// The display's clock against the real server: an answer that the server
// gives after the clock stopped waiting for it is never taken for a later
// request's.

#include "platform/InputClock.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>
#include <poll.h>

namespace
{
    /** The test's own connection to the server, which sees the property
        changes on the windows it watches, the clock's among them. */
    struct Connection
    {
        ~Connection()
        {
            if (display != nullptr)
                ::XCloseDisplay (display);
        }

        void watch (Window window)
        {
            ::XSelectInput (display, window, PropertyChangeMask);
            ::XSync (display, False);
        }

        /** The server's stamp on the next property change of the window. */
        std::optional<std::uint32_t> nextChange (Window window, int timeoutMs = 20000)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            for (;;)
            {
                XEvent event;

                if (::XCheckTypedWindowEvent (display, window, PropertyNotify, &event))
                    return (std::uint32_t) event.xproperty.time;

                const auto now = juce::Time::getMillisecondCounter();

                if (now >= deadline)
                    return std::nullopt;

                pollfd readable { ConnectionNumber (display), POLLIN, 0 };
                ::poll (&readable, 1, (int) (deadline - now));
            }
        }

        /** The clock's window: the child of the root that holds its property. */
        std::optional<Window> findClockWindow()
        {
            const auto atom = ::XInternAtom (display, "KORVANTIX_SERVER_TIME", True);
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;

            if (atom == None || ! ::XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count))
                return std::nullopt;

            std::optional<Window> found;

            for (unsigned int i = 0; i < count && ! found.has_value(); ++i)
            {
                Atom type = None;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;

                if (::XGetWindowProperty (display, children[i], atom, 0, 0, False, AnyPropertyType,
                                          &type, &format, &items, &after, &data) == Success && type != None)
                    found = children[i];

                if (data != nullptr)
                    ::XFree (data);
            }

            if (children != nullptr)
                ::XFree (children);

            return found;
        }

        Display* display = ::XOpenDisplay (nullptr);
    };
}

TEST (DisplayClock, AnAnswerThatCameAfterItsWaitIsNeverTakenForALaterRequest)
{
    auto& clock = InputClock::display();
    ASSERT_TRUE (clock.serverNow().has_value()) << "the clock found no display";

    Connection test;
    ASSERT_NE (test.display, nullptr);
    const auto clockWindow = test.findClockWindow();
    ASSERT_TRUE (clockWindow.has_value());
    test.watch (*clockWindow);

    // While a client holds the server, it serves no other: the clock's
    // request is answered only once the test lets go, after the clock gave
    // up on it.
    ::XGrabServer (test.display);
    ::XSync (test.display, False);
    const auto held = clock.serverNow();
    ::XUngrabServer (test.display);
    ::XFlush (test.display);
    const auto late = test.nextChange (*clockWindow);
    ASSERT_TRUE (late.has_value()) << "the held request was never answered";

    // Unanswered, the request took the first answer's time moved on: the
    // server's time when the wait gave up at the latest, so no later than
    // the stamp the server gave the request once it was let go.
    ASSERT_TRUE (held.has_value());
    EXPECT_GE (InputClock::millisecondsBetween (*held, *late), 0);

    // The server's clock well past the late stamp, so that no later answer,
    // nor a stand-in for one, can be it.
    const auto ownWindow = ::XCreateSimpleWindow (test.display, DefaultRootWindow (test.display), 0, 0, 1, 1, 0, 0, 0);
    const auto ownAtom = ::XInternAtom (test.display, "KORVANTIX_TEST_TIME", False);
    test.watch (ownWindow);
    std::optional<std::uint32_t> moved;

    do
    {
        ::XChangeProperty (test.display, ownWindow, ownAtom, XA_STRING, 8, PropModeAppend, nullptr, 0);
        ::XFlush (test.display);
        moved = test.nextChange (ownWindow);
    }
    while (moved.has_value() && InputClock::millisecondsBetween (*late, *moved) <= 20);

    ASSERT_TRUE (moved.has_value());

    // Each request takes the stamp of its own answer, never the late one.
    // One that a busy machine leaves unanswered within the wait takes a
    // stand-in and leaves a late answer too, which the next request must
    // pass over as well.
    bool answeredInTime = false;

    for (int tries = 0; tries < 20 && ! answeredInTime; ++tries)
    {
        const auto taken = clock.serverNow();
        const auto answer = test.nextChange (*clockWindow);
        ASSERT_TRUE (answer.has_value()) << "a request was never answered";
        ASSERT_TRUE (taken.has_value());
        EXPECT_NE (*taken, *late) << "the answer that came late was taken";
        answeredInTime = *taken == *answer;
    }

    EXPECT_TRUE (answeredInTime) << "the server answered none of 20 requests in time";
    ::XDestroyWindow (test.display, ownWindow);
    ::XSync (test.display, False);
}
