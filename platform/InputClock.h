#pragma once

#include <cstdint>
#include <optional>

/** When the user made an input, and when a control took its place, both on
    the display server's clock. The server stamps every input as the user
    makes it, however late a busy program gets to it; two of its times
    compared with each other need no guess at how its clock and the local
    one relate (JUCE's own event times are such a guess, late by as much as
    the first event it handled was).

    Message thread only. Tests put a fake in the views' place for it.
*/
class InputClock
{
public:
    virtual ~InputClock() = default;

    /** The server's time now, in milliseconds that wrap at 2^32: the stamp
        the server gives a property change on a window of the program's own
        connection, so a round trip to it. Nothing without a display, or when
        the server does not answer within a second. */
    virtual std::optional<std::uint32_t> serverNow() = 0;

    /** The server's time of the press (a key or a button) that the input
        being handled belongs to: a release or a drag counts from its press.
        Nothing outside the handling of input from the display (a click the
        program makes itself). */
    virtual std::optional<std::uint32_t> pressBeingHandled() = 0;

    /** The display's own clock, shared by every view. */
    static InputClock& display();

    /** How long after earlier the later time came, across the wrap; negative
        when it came first. */
    static int millisecondsBetween (std::uint32_t earlier, std::uint32_t later) noexcept
    {
        return (int) (std::int32_t) (later - earlier);
    }
};
