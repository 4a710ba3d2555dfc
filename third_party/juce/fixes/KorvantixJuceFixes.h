#pragma once

// Included by the patched JUCE sources (see ../patches), where juce_core.h has
// already come in from the module's own folder, and by the project's code,
// where it has not: including it a second time from another folder would
// define everything twice.
#ifndef JUCE_CORE_H_INCLUDED
 #include <juce_core/juce_core.h>
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// How long an array and a string made for a script may grow.
#include "LengthLimits.h"

/*  The logic behind the fixes applied to JUCE's own sources. The patched JUCE
    lines only call these and turn a refusal into the interpreter's error, so
    that what the fixes add is built, read and stepped through as the
    project's own code, with the project's warnings.

    The interpreter functions run on whichever thread runs the script (the
    job's worker, or the message thread during a dialog callback); the value
    functions on any thread that holds the value. None keeps state across
    threads: the stack bound and the release queue are the calling thread's
    own. The message loop's input checks are set from any thread and called
    on the thread that runs the loop. The input times are the message
    thread's.
*/
namespace korvantix::juce_fixes
{
    //==============================================================================
    // Script calls and expressions nest on the native stack.

    /** The deepest nesting of script function calls. */
    inline constexpr int maximumCallDepth = 20000;

    /** The deepest nesting the parser builds: recursive parses plus the links
        of an operator chain, so also the depth of evaluating and destroying
        the tree it makes. */
    inline constexpr int maximumNesting = 20000;

    /** The stack a call, a parse or an evaluation leaves unused, for the
        native work (and the sanitizers' larger frames) below it. */
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    inline constexpr std::size_t stackReserve = std::size_t (4) << 20;
   #elif defined (__has_feature)
    #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
    inline constexpr std::size_t stackReserve = std::size_t (4) << 20;
    #else
    inline constexpr std::size_t stackReserve = std::size_t (1) << 20;
    #endif
   #else
    inline constexpr std::size_t stackReserve = std::size_t (1) << 20;
   #endif

    /** True when the calling thread has less than stackReserve of its stack left. */
    bool isNearStackEnd() noexcept;

    /** Whether a script call may start with callDepth calls already running. */
    bool mayCallDeeper (int callDepth) noexcept;

    /** Whether the parser may go one level deeper than nesting. */
    bool mayNestDeeper (int nesting) noexcept;

    //==============================================================================
    /** Puts a run's deadline back when it goes: an evaluation made while the
        script waits inside a native (a dialog callback, a progress callback)
        arms a deadline of its own, and the waiting run gets its own back
        afterwards, unless a stop cleared it meanwhile. */
    class RestoresDeadline
    {
    public:
        explicit RestoresDeadline (juce::Time& deadline) noexcept;
        ~RestoresDeadline() noexcept;

    private:
        juce::Time& deadline;
        const juce::Time outer;

        JUCE_DECLARE_NON_COPYABLE (RestoresDeadline)
    };

    //==============================================================================
    // Values nest one native frame per level in JUCE's own walks of them.

    /** What the script's clone() copies at most: every array and object and
        every element and property counts (a copy of as many takes up to about
        200 MB). */
    inline constexpr int maximumClonedValues = 1 << 21;

    /** A deep copy of arrays and plain objects without recursion; any other
        object makes its own copy, and a part that holds itself stays shared. */
    juce::var cloneWithoutRecursion (const juce::var& original);

    /** The script's clone(): a copy as cloneWithoutRecursion makes it, or why
        it is refused (the value holds itself, or holds more than
        maximumClonedValues values), with copy left alone. */
    juce::String cloneForScript (const juce::var& original, juce::var& copy);

    /** Two arrays compared element by element without recursion; the same
        array, or two null ones, are equal. */
    bool arraysEqual (const juce::Array<juce::var>* first, const juce::Array<juce::var>* second);

    /** Lets go of one reference to the object. An object that falls to no
        reference while another release is under way on this thread is queued
        and deleted by the outermost release, so that letting go of a value
        nested deeper than any stack never recurses. */
    void release (juce::ReferenceCountedObject* object) noexcept;

    //==============================================================================
    // The message loop sleeps until one of its descriptors is readable. A
    // reader may take more off its descriptor than it hands out: Xlib keeps
    // the events it reads while it waits for a reply (a sync, a pointer
    // query, a look for one kind of event) in a queue of its own, where the
    // descriptor no longer shows them, and they would wait there for the next
    // unrelated input.

    /** Lets the message loop ask whether the reader of fd holds input it has
        already read; the loop then calls fd's callback as if fd were
        readable. One check a descriptor; an empty one removes it. The check
        runs on the loop's thread, with the loop's lock held. */
    void setBufferedInputCheck (int fd, std::function<bool()> check);

    /** Whether the reader of fd holds input already read; false when fd has no check. */
    bool hasBufferedInput (int fd);

    //==============================================================================
    // When an input was made. The display server stamps each input event
    // with its own clock (milliseconds, wrapping at 2^32) as the user makes
    // it; on a busy machine the program may handle it seconds later. JUCE's
    // own event times are those stamps moved onto the local clock by how
    // late the first event it ever handled was, so they run late by as much.

    /** Made by the window system around the handling of one event from the
        display (its X type, button and time stamp): while it lives, a key's
        press or release counts as made at its own time, and a button's
        press, release or a drag with it held at the time of that press.
        Other events leave what an input around them says. They nest (an
        event handled in a loop inside another's handling). Message thread. */
    class ScopedInputEvent
    {
    public:
        ScopedInputEvent (int type, unsigned int button, unsigned long serverTime) noexcept;
        ~ScopedInputEvent() noexcept;

    private:
        const std::optional<std::uint32_t> outer;

        ScopedInputEvent (const ScopedInputEvent&) = delete;
        ScopedInputEvent& operator= (const ScopedInputEvent&) = delete;
    };

    /** The display server's time of the press (a key or a button) that the
        input being handled belongs to; nothing while no input event from the
        display is being handled (a click the program makes itself, a
        command message). Message thread. */
    std::optional<std::uint32_t> pressBeingHandled() noexcept;
}
