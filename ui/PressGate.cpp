/*
 * Admits or refuses a press by its distance from the latest appeared(): with settlingMs 500, 499
 * fails, 500 passes.
 */
#include "ui/PressGate.h"

void PressGate::appeared()
{
    appearedAt = clock->serverNow();
}

bool PressGate::admitsPressBeingHandled() const
{
    const auto press = clock->pressBeingHandled();

    if (! press.has_value() || ! appearedAt.has_value())
        return true;

    return InputClock::millisecondsBetween (*appearedAt, *press) >= settlingMs;
}
