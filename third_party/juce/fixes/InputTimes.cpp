#include "KorvantixJuceFixes.h"

#include <X11/X.h>

namespace korvantix::juce_fixes
{
    namespace
    {
        std::optional<std::uint32_t> handledPress;

        // A release or a drag counts from the press that began it, which may
        // have been handled long before.
        std::optional<std::uint32_t> lastButtonPress;

        bool isClickButton (unsigned int button) noexcept
        {
            // The wheel's buttons (4 and up) press nothing.
            return button == Button1 || button == Button2 || button == Button3;
        }
    }

    ScopedInputEvent::ScopedInputEvent (int type, unsigned int button, unsigned long serverTime) noexcept
        : outer (handledPress)
    {
        // The server's time stamps are 32 bits wide, whatever the type holds.
        const auto stamp = (std::uint32_t) serverTime;

        switch (type)
        {
            case KeyPress:
            case KeyRelease:
                handledPress = stamp;
                break;

            case ButtonPress:
                if (isClickButton (button))
                    lastButtonPress = stamp;

                handledPress = stamp;
                break;

            case ButtonRelease:
            case MotionNotify:
                handledPress = lastButtonPress.value_or (stamp);
                break;

            default:
                break;
        }
    }

    ScopedInputEvent::~ScopedInputEvent() noexcept
    {
        handledPress = outer;
    }

    std::optional<std::uint32_t> pressBeingHandled() noexcept
    {
        return handledPress;
    }
}
