#pragma once

#include "platform/InputClock.h"

#include <cstdint>
#include <optional>

/** Whether a press is meant for a control that takes its place on screen
    now and then (a footer button that takes the other's place, a dialog
    that opens): one the user made before the control appeared, or within
    the settling time after, was meant for what stood there before, however
    late the program gets to it. Both times are the display server's
    (InputClock). A press no input from the display made (the program's own
    click) is always meant, and so is every press while the time the control
    appeared is not known.

    Message thread only, like the controls that hold one.
*/
class PressGate
{
public:
    explicit PressGate (int settlingMilliseconds) noexcept : settlingMs (settlingMilliseconds) {}

    /** Notes that the control has just taken its place (a round trip to the display server). */
    void appeared();

    /** Whether the press being handled is meant for the control. */
    bool admitsPressBeingHandled() const;

    /** The clock; the display's unless a test puts a fake here. */
    InputClock* clock = &InputClock::display();

private:
    const int settlingMs;
    std::optional<std::uint32_t> appearedAt;
};
