#include "platform/InputClock.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <KorvantixJuceFixes.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <dlfcn.h>
#include <poll.h>
#include <type_traits>

namespace
{
    /** The few libX11 calls the clock makes, from the library JUCE's window
        system has loaded (it loads it at run time, and the program links no
        copy of its own). */
    struct XCalls
    {
        decltype (&::XOpenDisplay) openDisplay = nullptr;
        decltype (&::XCreateSimpleWindow) createSimpleWindow = nullptr;
        decltype (&::XSelectInput) selectInput = nullptr;
        decltype (&::XInternAtom) internAtom = nullptr;
        decltype (&::XChangeProperty) changeProperty = nullptr;
        decltype (&::XFlush) flush = nullptr;
        decltype (&::XCheckTypedWindowEvent) checkTypedWindowEvent = nullptr;

        bool load()
        {
            // The handle stays open: the calls are used until the process ends.
            auto* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

            if (library == nullptr)
                return false;

            const auto find = [library] (auto& call, const char* name)
            {
                call = reinterpret_cast<std::remove_reference_t<decltype (call)>> (::dlsym (library, name));
                return call != nullptr;
            };

            return find (openDisplay, "XOpenDisplay") && find (createSimpleWindow, "XCreateSimpleWindow")
                && find (selectInput, "XSelectInput") && find (internAtom, "XInternAtom")
                && find (changeProperty, "XChangeProperty") && find (flush, "XFlush")
                && find (checkTypedWindowEvent, "XCheckTypedWindowEvent");
        }
    };

    /** A connection of its own to the display JUCE uses, with a window that
        is never mapped: a change to one of its properties comes back as an
        event stamped with the server's time and with the number of the
        request that made it. Its own, so that waiting for that event takes
        nothing off JUCE's queue. */
    class DisplayServerClock final : public InputClock,
                                     private ServerTimeExchange
    {
    public:
        std::optional<std::uint32_t> serverNow() override
        {
            if (! connect())
                return std::nullopt;

            return askServerTime (answerWaitMs);
        }

        std::optional<std::uint32_t> pressBeingHandled() override
        {
            return korvantix::juce_fixes::pressBeingHandled();
        }

    private:
        std::uint64_t send() override
        {
            // The number Xlib gives the change, which its event carries back.
            const auto request = (std::uint64_t) NextRequest (display);
            x.changeProperty (display, window, stampAtom, XA_STRING, 8, PropModeAppend, nullptr, 0);
            x.flush (display);
            return request;
        }

        std::optional<Answer> takeAnswer() override
        {
            XEvent event;

            if (! x.checkTypedWindowEvent (display, window, PropertyNotify, &event))
                return std::nullopt;

            return Answer { (std::uint64_t) event.xproperty.serial, (std::uint32_t) event.xproperty.time };
        }

        void waitForAnswers (int milliseconds) override
        {
            pollfd readable { ConnectionNumber (display), POLLIN, 0 };
            ::poll (&readable, 1, milliseconds);
        }

        std::uint32_t millisecondsNow() override
        {
            return juce::Time::getMillisecondCounter();
        }

        bool connect()
        {
            if (display != nullptr)
                return true;

            if (triedToConnect)
                return false;

            // Only once JUCE's window system has a display: before, there is no input to judge.
            if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr || ! x.load())
                return false;

            triedToConnect = true;

            // The display JUCE opens: $DISPLAY, else the first one.
            const auto* name = std::getenv ("DISPLAY");
            display = x.openDisplay (name != nullptr && *name != 0 ? name : ":0");

            if (display == nullptr)
                return false;

            window = x.createSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
            x.selectInput (display, window, PropertyChangeMask);
            stampAtom = x.internAtom (display, "KORVANTIX_SERVER_TIME", False);
            return true;
        }

        XCalls x;

        // Kept until the process ends: the server forgets both with it.
        Display* display = nullptr;
        Window window = 0;
        Atom stampAtom = 0;
        bool triedToConnect = false;
    };
}

std::optional<std::uint32_t> ServerTimeExchange::askServerTime (int waitMilliseconds)
{
    const auto request = send();
    const auto sent = millisecondsNow();

    for (;;)
    {
        // An answer to an earlier request came after that request was given
        // up: it is dropped here, never taken for this one's.
        while (const auto answer = takeAnswer())
        {
            if (answer->request == request)
            {
                lastInTime = Anchor { answer->serverTime, millisecondsNow() };
                return answer->serverTime;
            }
        }

        const auto now = millisecondsNow();
        const auto waited = InputClock::millisecondsBetween (sent, now);

        if (waited >= waitMilliseconds)
        {
            // Without a time the guard would admit every press, the very
            // ones it is there to stop, whenever the display is slow.
            if (! lastInTime.has_value())
                return std::nullopt;

            return lastInTime->serverTime + (std::uint32_t) (now - lastInTime->takenAt);
        }

        waitForAnswers (waitMilliseconds - waited);
    }
}

InputClock& InputClock::display()
{
    static DisplayServerClock clock;
    return clock;
}
