#pragma once

#include <juce_core/juce_core.h>

/** Starts a program with exactly the given argument vector: argv[0] is looked
    up in PATH, no shell ever sees an argument. The child reads /dev/null as
    its standard input and inherits no descriptor beyond the standard three.
    The call does not wait; the child's exit is collected on a short-lived
    background thread so that it leaves no zombie.

    Returns false when the program could not be started. Any thread. */
bool spawnDetached (const juce::StringArray& arguments);
