#include "platform/DisplayLoss.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <atomic>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
    std::atomic<DisplayLossEnding> installedEnding { nullptr };
    std::atomic<bool> ending { false };
    thread_local bool endingOnThisThread = false;

    int displayConnectionBroke (Display*)
    {
        if (endingOnThisThread)
        {
            // The ending made an X call after all: it cannot wait for itself.
            ::_exit (1);
        }

        if (ending.exchange (true))
        {
            // Another thread is ending the program; returning would exit() under it.
            for (;;)
                ::pause();
        }

        endingOnThisThread = true;

        if (auto end = installedEnding.load())
            end();

        ::_exit (1);
    }
}

bool installDisplayLossHandler (DisplayLossEnding end) noexcept
{
    // The library JUCE loaded, never a second copy: the handler lives in its state.
    auto* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

    if (library == nullptr)
        return false;

    using SetHandler = XIOErrorHandler (*) (XIOErrorHandler);
    auto* setHandler = reinterpret_cast<SetHandler> (::dlsym (library, "XSetIOErrorHandler"));

    if (setHandler == nullptr)
    {
        ::dlclose (library);
        return false;
    }

    installedEnding.store (end);
    setHandler (displayConnectionBroke);

    // The handle stays open: the library must stay loaded while the handler is in it.
    return true;
}

void forgetDisplayLossEnding() noexcept
{
    installedEnding.store (nullptr);
}

bool isDisplayReachable()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
