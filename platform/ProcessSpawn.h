#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Starts a program with exactly the given argument vector: argv[0] is looked
    up in PATH, no shell ever sees an argument. The child reads /dev/null as
    its standard input and inherits no descriptor beyond the standard three.
    The call does not wait; the child's exit is collected on a short-lived
    background thread so that it leaves no zombie.

    Returns false when the program could not be started. Any thread. */
bool spawnDetached (const juce::StringArray& arguments);

/** How a watched program ended: its exit code (128 plus the signal for one
    that a signal ended) and the end of what it wrote to its standard error. */
struct SpawnedExit
{
    int exitCode = 0;
    juce::String errorText;
};

/** Starts a program as spawnDetached does, with its standard error read by
    the background thread instead of inherited. Once the program has ended,
    onExit is called on that thread; a program that keeps running (one that
    became the opened window) keeps the thread waiting, never the caller.
    Descendants that inherited the standard error do not hold the answer
    back: the program's own exit ends the wait.

    Returns false, and never calls onExit, when the program could not be
    started. Any thread. */
bool spawnWatched (const juce::StringArray& arguments, std::function<void (const SpawnedExit&)> onExit);
