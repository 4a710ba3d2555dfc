#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

#include <sys/types.h>

namespace program_testing
{
    /** A child process started from an argument vector with an environment of
        its own (no shell). The destructor kills a child that still runs.
        Test thread only. */
    class ChildProcess
    {
    public:
        /** Where the child's standard output and error go. */
        enum class Output
        {
            inherited,      ///< this process's
            captured,       ///< a pipe readable with readSomeOutput
            closedPipe      ///< a pipe whose reading end is already closed
        };

        /** environment: variables to set on top of this process's; a value of
            "<unset>" removes the variable. The child starts with every signal
            at its default and none blocked, as from a shell, whatever this
            test process has set. */
        ChildProcess (const juce::StringArray& arguments, const juce::StringPairArray& environment, Output output);

        /** captureOutput: standard output and error go to a pipe readable with readSomeOutput. */
        ChildProcess (const juce::StringArray& arguments, const juce::StringPairArray& environment, bool captureOutput = false)
            : ChildProcess (arguments, environment, captureOutput ? Output::captured : Output::inherited) {}
        ~ChildProcess();

        bool isStarted() const noexcept         { return pid > 0; }
        int getPid() const noexcept             { return (int) pid; }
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

    /** A busy machine for the program, while it lives: every thread of the
        program on one core shared with busy processes, its message thread
        (the process's first) the least of them all, so that what it does
        between two inputs takes many times longer. Ends the busy processes
        and gives the message thread its share back when it goes. */
    class BusyCore
    {
    public:
        explicit BusyCore (const ChildProcess& program, int busyProcesses = 3);
        ~BusyCore();

    private:
        const juce::String pid;
        std::vector<std::unique_ptr<ChildProcess>> loops;

        JUCE_DECLARE_NON_COPYABLE (BusyCore)
    };

    /** The program's log in a data folder, read afresh at every call. */
    struct ProgramLog
    {
        juce::File dataFolder;

        juce::StringArray lines() const;

        /** How many lines end with the text (after a blank, as stamped lines do, or as the whole line). */
        int count (const juce::String& text) const;
        bool has (const juce::String& text) const       { return count (text) > 0; }
    };

    /** The environment the program runs in under test: its own home and
        runtime folder, and the maker's servers at the given address. */
    juce::StringPairArray makeProgramEnvironment (const juce::File& home, const juce::File& runtimeFolder,
                                                  const juce::String& serverRoot);

    /** The argument vector that starts the program in a network namespace
        of its own, as in a container: no abstract socket of this one
        reaches it. Empty when this machine cannot make one. */
    juce::StringArray inNetworkOfItsOwn (const juce::StringArray& arguments);

    /** Runs a tool to its end and returns what it printed; empty when it failed. */
    juce::String runTool (const juce::StringArray& arguments, int timeoutMs = 10000);

    /** Runs the message loop until the condition holds. The program takes a
        moment to start or end on a busy machine: the default allows for it. */
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 30000);
}
