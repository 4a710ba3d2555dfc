#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
    struct CommandResult
    {
        /** The exit code, or -1 when the program did not start, did not end in
            time (it is then killed) or was ended by a signal. */
        int exitCode = -1;
        juce::String output, errors;
    };

    /** Runs a program from an argument vector (argv[0] looked up in PATH, never
        a shell) with /dev/null as its input, collects what it writes to its
        standard output and error, and waits for its end while the message loop
        turns. Message thread (the test thread) only. */
    CommandResult runCommand (const juce::StringArray& arguments, int timeoutMs = 60000);

    /** True when the program is found on PATH. */
    bool isOnPath (const juce::String& program);
}
