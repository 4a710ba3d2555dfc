#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace program_testing
{
    /** A child process started from an argument vector with an environment of
        its own (no shell). The destructor kills a child that still runs.
        Test thread only. */
    class ChildProcess
    {
    public:
        /** environment: variables to set on top of this process's; a value of
            "<unset>" removes the variable. captureOutput: standard output and
            error go to a pipe readable with readAllOutput. */
        ChildProcess (const juce::StringArray& arguments, const juce::StringPairArray& environment, bool captureOutput = false);
        ~ChildProcess();

        bool isStarted() const noexcept         { return pid > 0; }
        bool isRunning();

        /** The exit code, or -1 when the child did not end within the time;
            a child ended by a signal gives 128 plus the signal. */
        int waitForExit (int timeoutMs);

        void sendSignal (int signal);

        /** Waits up to the time for output and appends what came; false once the
            output has ended (the child and its children closed it). */
        bool readSomeOutput (juce::MemoryOutputStream& output, int timeoutMs);

        static constexpr const char* unset = "<unset>";

    private:
        pid_t pid = -1;
        int outputPipe = -1;
        int exitCode = -1;
        bool ended = false;

        JUCE_DECLARE_NON_COPYABLE (ChildProcess)
    };

    /** The environment the program runs in under test: its own home and
        runtime folder, and the maker's servers at the given address. */
    juce::StringPairArray makeProgramEnvironment (const juce::File& home, const juce::File& runtimeFolder,
                                                  const juce::String& serverRoot);

    /** Runs a tool to its end and returns what it printed; empty when it failed. */
    juce::String runTool (const juce::StringArray& arguments, int timeoutMs = 10000);
}
