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
        connection, so a round trip to it. When the server does not answer
        within answerWaitMs, the time its last answer in time gave, moved on
        by the local clock since (never later than the server's own time);
        nothing without a display, or before the server ever answered in
        time. */
    virtual std::optional<std::uint32_t> serverNow() = 0;

    /** How long the message thread waits for the server's answer. The
        server answers at once unless something holds it (a client that
        grabbed it, a machine far too busy); the window must not freeze
        with it. */
    static constexpr int answerWaitMs = 50;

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

/** The clock's exchange with the display server for its time: a request
    sent, and the answers that come back, each naming the request it
    answers. An answer can come after its request was given up; taken for a
    later request's, it would date that one too early. The display's own
    exchange talks to the X server; tests give one that answers as they
    choose.

    Message thread only, like the clock.
*/
class ServerTimeExchange
{
public:
    struct Answer
    {
        std::uint64_t request = 0;
        std::uint32_t serverTime = 0;
    };

    virtual ~ServerTimeExchange() = default;

    /** Sends a request; its number, which no earlier request had. */
    virtual std::uint64_t send() = 0;

    /** The next answer that has come, whichever request it answers; nothing
        while none has. */
    virtual std::optional<Answer> takeAnswer() = 0;

    /** Waits until an answer may have come, at most this long. */
    virtual void waitForAnswers (int milliseconds) = 0;

    /** A steady local clock, in milliseconds that wrap at 2^32. */
    virtual std::uint32_t millisecondsNow() = 0;

    /** The server's time by the answer to a new request of its own, waited
        for at most waitMilliseconds; answers to earlier requests that come
        meanwhile are dropped. When its own has not come by then, the last
        answer taken in time moved on by the local clock: both clocks count
        real milliseconds, and that answer's stamp was given before it was
        taken, so the estimate can only be early, by that round trip at most.
        Nothing when no answer ever came in time. */
    std::optional<std::uint32_t> askServerTime (int waitMilliseconds);

private:
    struct Anchor
    {
        std::uint32_t serverTime = 0, takenAt = 0;
    };

    std::optional<Anchor> lastInTime;
};
