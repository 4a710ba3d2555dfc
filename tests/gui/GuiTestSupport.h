#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/types.h>

// Helpers for the tests that run under Xvfb: outside programs (xdotool,
// ImageMagick's import, the built program) started with an argument list,
// never through a shell. Message thread (the test thread) only.
namespace gui_testing
{
    /** Runs a program and waits for it while the message loop turns; its exit code, or -1. */
    int runProgram (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 20000);

    /** Starts a program with extra environment variables; its process id, or -1. */
    pid_t startProgram (const juce::StringArray& command, const juce::StringPairArray& environment);

    /** Asks the process to end, waits up to timeoutMs, then kills it; true when it ended by itself. */
    bool stopProgram (pid_t pid, int timeoutMs = 5000);

    /** "xdotool" and the arguments, as a command. */
    juce::StringArray xdotool (std::initializer_list<juce::String> arguments);

    /** The whole screen, through ImageMagick; copied to $KORVANTIX_SCREENSHOT_DIR/name when that is set. */
    juce::Image takeScreenshot (const juce::File& workFolder, const juce::String& name);
}
