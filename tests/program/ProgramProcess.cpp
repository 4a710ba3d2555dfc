/*
 * Runs a program as a child process for tests, with a changed environment, and follows it through
 * its exit code, its output pipe and its log file. The child object holds the process id and the
 * pipe's read end; waitForExit() collects the exit status, and after that no signal goes to the
 * id. BusyCore uses more such children to starve a program of processor time. The free functions
 * prepare environments and command lines, or wait for a condition.
 */
#include "ProgramProcess.h"

#include "platform/ArgumentVector.h"
#include "support/CommandRunner.h"

#include <gtest/gtest.h>
#include "support/TestEnvironment.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace program_testing
{
    ChildProcess::ChildProcess (const juce::StringArray& arguments, const juce::StringPairArray& environment, Output output)
    {
        // A map keeps one entry for each name, so a given value replaces the inherited one instead
        // of standing beside it.
        std::map<std::string, std::string> variables;

        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            const auto equals = text.find ('=');

            // Only the first equals sign splits: "A=b=c" gives the name "A" and the value "b=c".
            if (equals != std::string::npos)
                variables[text.substr (0, equals)] = text.substr (equals + 1);
        }

        for (auto& key : environment.getAllKeys())
        {
            // The marker takes an inherited variable away altogether, which setting it to an empty
            // text would not do.
            if (environment[key] == unset)
                variables.erase (key.toStdString());
            else
                variables[key.toStdString()] = environment[key].toStdString();
        }

        std::vector<std::string> environmentTexts;

        for (auto& [key, value] : variables)
            environmentTexts.push_back (key + "=" + value);

        ArgumentVector argv (arguments), envp (std::move (environmentTexts));

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        int pipeEnds[2] = { -1, -1 };

        // Both ends close on exec; only the copies made by dup2 reach the program. If no pipe can
        // be made, the ends stay -1 and the child keeps the inherited output.
        if (output != Output::inherited && ::pipe2 (pipeEnds, O_CLOEXEC) == 0)
        {
            posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
            posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);

            // With the reading end gone before the start, the child's first write already meets a
            // broken pipe.
            if (output == Output::closedPipe)
            {
                ::close (pipeEnds[0]);
                pipeEnds[0] = -1;
            }
        }

        // What this process ignores (test code ignores SIGPIPE) would reach
        // the child across exec, and the child would not start as a user's does.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t defaults, noneBlocked;
        sigfillset (&defaults);
        sigemptyset (&noneBlocked);
        // The two signal sets count only with these flags.
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        posix_spawnattr_setsigmask (&attributes, &noneBlocked);

        // Searches PATH, so bare names such as "taskset" work. A failure is returned as an error
        // number, not as -1.
        if (posix_spawnp (&pid, argv.get()[0], &actions, &attributes, argv.get(), envp.get()) != 0)
            pid = -1;

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);

        // While this process held a writing end, reading would never come to the end of the
        // output.
        if (pipeEnds[1] >= 0)
            ::close (pipeEnds[1]);

        outputPipe = pipeEnds[0];
    }

    ChildProcess::~ChildProcess()
    {
        // A child still running is killed and then waited for, so that it neither outlives the
        // test nor stays a zombie.
        if (isRunning())
        {
            sendSignal (SIGKILL);
            waitForExit (5000);
        }

        if (outputPipe >= 0)
            ::close (outputPipe);
    }

    bool ChildProcess::isRunning()
    {
        // Not a mere query: a wait of 0 ms looks once and collects the status of a child that has
        // just ended.
        return isStarted() && waitForExit (0) < 0 && ! ended;
    }

    int ChildProcess::waitForExit (int timeoutMs)
    {
        // The status can be collected only once, so later calls get the stored code.
        if (! isStarted() || ended)
            return exitCode;

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            int status = 0;

            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                ended = true;
                // A signal's death is reported as a shell does it: SIGKILL, number 9, gives 137.
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                return exitCode;
            }

            // The time is looked at after the child, so even a time-out of 0 checks once. -1 means
            // still running.
            if (juce::Time::getMillisecondCounter() >= end)
                return -1;

            juce::Thread::sleep (10);
        }
    }

    void ChildProcess::sendSignal (int signal)
    {
        // Once the child is collected, the system may give its id to another process.
        if (isStarted() && ! ended)
            ::kill (pid, signal);
    }

    // The result says whether more output may come, not whether some came: a time-out returns true
    // and adds nothing. False means there is no pipe, or that it ended or failed.
    bool ChildProcess::readSomeOutput (juce::MemoryOutputStream& output, int timeoutMs)
    {
        if (outputPipe < 0)
            return false;

        pollfd request { outputPipe, POLLIN, 0 };

        if (::poll (&request, 1, timeoutMs) <= 0)
            return true;

        char buffer[4096];
        const auto got = ::read (outputPipe, buffer, sizeof (buffer));

        if (got <= 0)
            return false;

        output.write (buffer, (size_t) got);
        return true;
    }

    BusyCore::BusyCore (const ChildProcess& program, int busyProcesses)
        : pid (program.getPid())
    {
        // The id picks the core, so that programs tested at once tend to spread: id 4242 on 8
        // processors gives core 2.
        const auto core = juce::String (program.getPid() % juce::jmax (1, juce::SystemStats::getNumCpus()));
        EXPECT_TRUE (testing_support::runCommand ({ "taskset", "-a", "-cp", core, pid }).exitCode == 0) << "the program could not be put on one core";

        // Only the message thread: the thread a process id names.
        EXPECT_TRUE (testing_support::runCommand ({ "renice", "-n", "19", "-p", pid }).exitCode == 0) << "the message thread could not be made the least";

        // The loops keep normal priority on the same core, so they go before the message thread,
        // which was set to the lowest.
        for (int i = 0; i < busyProcesses; ++i)
            loops.push_back (std::make_unique<ChildProcess> (juce::StringArray { "taskset", "-c", core, "sha256sum", "/dev/zero" },
                                                             juce::StringPairArray()));
    }

    BusyCore::~BusyCore()
    {
        // All are killed before any is waited for; otherwise each destructor would wait in turn
        // while the other loops ran on.
        for (auto& loop : loops)
            loop->sendSignal (SIGKILL);

        loops.clear();
        testing_support::runCommand ({ "renice", "-n", "0", "-p", pid });
    }

    juce::StringArray ProgramLog::lines() const
    {
        juce::StringArray all;
        all.addLines (dataFolder.getChildFile ("log.txt").loadFileAsString());
        all.removeEmptyStrings();
        return all;
    }

    int ProgramLog::count (const juce::String& text) const
    {
        int n = 0;

        // A line may carry a prefix before the text, but a space must part them: "done" matches
        // "10:15 done", not "undone".
        for (const auto& line : lines())
            n += (line == text || line.endsWith (" " + text)) ? 1 : 0;

        return n;
    }

    // Holds only the changes; the constructor of ChildProcess lays them over the inherited
    // variables. Without the marker, an inherited XDG_CONFIG_HOME would lead the program past the
    // test's home folder.
    juce::StringPairArray makeProgramEnvironment (const juce::File& home, const juce::File& runtimeFolder,
                                                  const juce::String& serverRoot)
    {
        juce::StringPairArray environment;
        environment.set ("HOME", home.getFullPathName());
        environment.set ("XDG_CONFIG_HOME", ChildProcess::unset);
        environment.set ("XDG_RUNTIME_DIR", runtimeFolder.getFullPathName());
        environment.set ("KORVANTIX_WEB_SITE", serverRoot);
        environment.set ("KORVANTIX_SERVICE_SERVER", serverRoot);
        return environment;
    }

    juce::StringArray inNetworkOfItsOwn (const juce::StringArray& arguments)
    {
        // Tried once and kept for the whole run. An empty result means it can't be done here, so
        // callers must check for it before they start anything.
        static const auto works = testing_support::runCommand ({ "unshare", "--net", "--", "true" }).exitCode == 0;

        if (! works)
            return {};

        juce::StringArray argv { "unshare", "--net", "--" };
        argv.addArray (arguments);
        return argv;
    }

    juce::String runTool (const juce::StringArray& arguments, int timeoutMs)
    {
        const auto result = testing_support::runCommand (arguments, timeoutMs);
        // A failed tool and one that printed nothing look the same to the caller.
        return result.exitCode == 0 ? result.output : juce::String();
    }

    bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        return testing_support::runMessageLoopUntil (condition, timeoutMs);
    }
}
