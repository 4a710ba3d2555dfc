#include <gtest/gtest.h>

#include "platform/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using testing_support::TemporaryFolder;

    const std::string helper (KORVANTIX_TOOL_HELPER);

    std::string hexOf (const std::string& text)
    {
        return juce::String::toHexString (text.data(), (int) text.size(), 0).toStdString();
    }

    ChildProcess::Launch launchHelper (std::vector<std::string> steps)
    {
        ChildProcess::Launch launch;
        launch.executable = helper;
        launch.arguments = { helper };
        launch.arguments.insert (launch.arguments.end(), steps.begin(), steps.end());
        return launch;
    }

    /** Drains the child until its output ends, then reaps it. A tool that
        never closes its output is left to the test's time-out. */
    OutputBuffer runToEnd (ChildProcess& child)
    {
        OutputBuffer output;

        while (child.pump (output, 100)) {}

        child.stop();
        return output;
    }

    std::string textOf (const OutputBuffer& output)
    {
        return output.toString();
    }

    bool processExists (pid_t pid)
    {
        return ::kill (pid, 0) == 0;
    }

    pid_t readPid (const juce::File& file)
    {
        testing_support::runMessageLoopUntil ([&] { return file.existsAsFile(); }, 30000);
        return (pid_t) file.loadFileAsString().getIntValue();
    }

    bool waitUntilGone (pid_t pid)
    {
        // The grandchild is reparented to init (or a subreaper) which reaps it.
        return testing_support::runMessageLoopUntil ([&] { return ! processExists (pid); }, 30000);
    }
}

TEST (ChildProcess, ArgumentsArriveByteExactWithoutAShell)
{
    TemporaryFolder folder;
    const std::vector<std::string> arguments { "two words", "\"double\" 'single'", "$(touch pwned)", "`touch pwned`",
                                               "back\\slash\\", "", "; rm -rf /", "Grüße ☃", "*", "--help" };

    auto steps = std::vector<std::string> { "argv" };
    steps.insert (steps.end(), arguments.begin(), arguments.end());
    auto launch = launchHelper (steps);
    launch.workingFolder = folder.getFolder().getFullPathName().toStdString();

    ChildProcess child;
    juce::String error;
    ASSERT_TRUE (child.start (launch, error)) << error;
    const auto output = textOf (runToEnd (child));

    std::string expected = "0:" + hexOf (helper) + "\n1:" + hexOf ("argv") + "\n";

    for (size_t i = 0; i < arguments.size(); ++i)
        expected += std::to_string (i + 2) + ":" + hexOf (arguments[i]) + "\n";

    EXPECT_EQ (output.substr (0, expected.size()), expected);
    EXPECT_FALSE (folder.getChildFile ("pwned").exists());
}

TEST (ChildProcess, StartsCleanInItsOwnGroupAndFolder)
{
    TemporaryFolder folder;
    auto launch = launchHelper ({ "cwd", "signals", "err", "to-stderr\n", "exit", "7" });
    launch.workingFolder = folder.getFolder().getFullPathName().toStdString();

    // The program's own dispositions must not leak into the tool.
    const auto savedTerm = std::signal (SIGTERM, SIG_IGN);
    sigset_t blocked, saved;
    sigemptyset (&blocked);
    sigaddset (&blocked, SIGUSR1);
    pthread_sigmask (SIG_BLOCK, &blocked, &saved);

    ChildProcess child;
    juce::String error;
    const bool started = child.start (launch, error);

    pthread_sigmask (SIG_SETMASK, &saved, nullptr);
    std::signal (SIGTERM, savedTerm);
    ASSERT_TRUE (started) << error;

    const auto output = textOf (runToEnd (child));
    EXPECT_EQ (output, "cwd:" + launch.workingFolder + "\n"
                       "blocked:0 term:default pipe:default pgid-is-pid:1\n"
                       "to-stderr\n");
    EXPECT_EQ (child.getExitCode(), 7);
}

TEST (ChildProcess, ReportsWhatCannotStart)
{
    // A confinement the kernel will not apply never lets the tool run unconfined.
    const int noRuleset = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE (noRuleset, 0);

    // A descriptor number that is open no more, as a caller's stale one;
    // high enough that the start's own pipes do not take it meanwhile.
    const int closed = ::fcntl (noRuleset, F_DUPFD_CLOEXEC, 900);
    ASSERT_GE (closed, 900);
    ::close (closed);

    struct Case { const char* name; std::string executable; std::string folder; int executableDescriptor, confinement; const char* error; };
    const Case cases[] {
        { "missing program", "/nonexistent/tool", "", -1, -1, "exec: No such file or directory" },
        { "missing folder", helper, "/nonexistent/folder", -1, -1, "chdir: No such file or directory" },
        { "empty path", "", "", -1, -1, "no program to start" },
        { "no ruleset to confine it with", helper, "", -1, noRuleset, "landlock: File descriptor in bad state" },
        { "a closed executable descriptor", "/proc/self/fd/3", "", closed, -1, "fcntl: Bad file descriptor" },
        { "a closed ruleset descriptor", helper, "", -1, closed, "fcntl: Bad file descriptor" },
    };

    for (auto& c : cases)
    {
        ChildProcess::Launch launch;
        launch.executable = c.executable;
        launch.arguments = { "tool" };
        launch.workingFolder = c.folder;
        launch.executableDescriptor = c.executableDescriptor;
        launch.confinement = c.confinement;

        ChildProcess child;
        juce::String error;
        EXPECT_FALSE (child.start (launch, error)) << c.name;
        EXPECT_EQ (error, juce::String (c.error)) << c.name;
    }

    ::close (noRuleset);
}

namespace
{
    // Where the fork handler below leaves its mark; -1 while no test looks.
    std::atomic<int> forkHandlerMark { -1 };

    void markForkHandlerRan()
    {
        if (const auto fd = forkHandlerMark.load(); fd >= 0)
            (void) ! ::write (fd, "x", 1);
    }
}

TEST (ChildProcess, StartsWithoutTheProgramsForkHandlers)
{
    // Libraries register these (libgnutls does); in the child of a program
    // with many threads they take locks another thread may hold. They cannot
    // be removed again, so the handler does nothing once the test is over.
    static std::once_flag registered;
    std::call_once (registered, [] { ::pthread_atfork (nullptr, nullptr, markForkHandlerRan); });

    int marks[2];
    ASSERT_EQ (::pipe2 (marks, O_CLOEXEC | O_NONBLOCK), 0);
    forkHandlerMark = marks[1];

    ChildProcess child;
    juce::String error;
    const bool started = child.start (launchHelper ({ "print", "ran" }), error);
    const auto output = started ? textOf (runToEnd (child)) : std::string();

    // A plain fork leaves the mark: the handler is there and can be seen.
    const auto forked = ::fork();

    if (forked == 0)
        ::_exit (0);

    ::waitpid (forked, nullptr, 0);
    forkHandlerMark = -1;

    char received[8];
    const auto marked = ::read (marks[0], received, sizeof (received));
    ::close (marks[0]);
    ::close (marks[1]);

    ASSERT_TRUE (started) << error;
    EXPECT_EQ (output, "ran");
    EXPECT_EQ (marked, 1) << "one mark, the plain fork's";
}

TEST (ChildProcess, DrainsLargeOutputWhileTheToolRuns)
{
    for (const size_t size : { (size_t) 200 * 1024, (size_t) 40 * 1024 * 1024 })
    {
        ChildProcess child;
        juce::String error;
        ASSERT_TRUE (child.start (launchHelper ({ "write", std::to_string (size), "print", "END" }), error)) << error;

        const auto output = runToEnd (child);
        ASSERT_EQ (output.getSize(), size + 3) << size;
        EXPECT_EQ (textOf (output).substr (size), "END");
        EXPECT_EQ (child.getExitCode(), 0);

        // Hundreds of reads, yet the storage doubles: a growth to the exact
        // size per read would move the output hundreds of times over.
        EXPECT_LE (output.getNumGrowths(), 20) << size;
        EXPECT_LE (output.getNumBytesMoved(), 2 * output.getSize()) << size;
    }
}

TEST (OutputBuffer, KeepsEveryByteAndGrowsGeometricallyUnderTinyAppends)
{
    struct Case { const char* name; size_t piece; size_t total; };
    const Case cases[] {
        { "single bytes", 1, 1 << 20 },
        { "odd pieces", 4093, 12 << 20 },
        { "one large piece", 9 << 20, 9 << 20 },
    };

    for (const auto& c : cases)
    {
        OutputBuffer buffer;
        std::string expected, piece;

        for (size_t done = 0; done < c.total; done += c.piece)
        {
            piece.assign (c.piece, (char) ('a' + (done / c.piece) % 26));
            buffer.append (piece.data(), piece.size());
            expected += piece;
        }

        EXPECT_TRUE (buffer.toString() == expected) << c.name;
        EXPECT_LE (buffer.getNumGrowths(), 20) << c.name;
        EXPECT_LE (buffer.getNumBytesMoved(), 2 * buffer.getSize()) << c.name;

        // Cleared, it takes as much again without growing.
        const auto growths = buffer.getNumGrowths();
        buffer.clear();
        EXPECT_TRUE (buffer.isEmpty()) << c.name;
        buffer.append (expected.data(), expected.size());
        EXPECT_EQ (buffer.getNumGrowths(), growths) << c.name;
        EXPECT_TRUE (buffer.toString() == expected) << c.name;
    }
}

TEST (ChildProcess, FeedsInputWithoutBlocking)
{
    ChildProcess child;
    juce::String error;
    ASSERT_TRUE (child.start (launchHelper ({ "echo", "print", "done\n" }), error)) << error;

    const std::string lines = "first\nsecond\nq\n";
    ASSERT_TRUE (child.writeInput (lines.data(), lines.size()));
    EXPECT_EQ (textOf (runToEnd (child)), "got:first\ngot:second\ngot:q\ndone\n");

    // After its end the tool takes no more input, and nothing waits for it.
    EXPECT_FALSE (child.writeInput ("x\n", 2));
}

TEST (ChildProcess, QueuesInputTheToolDoesNotReadYet)
{
    // The tool reads nothing before the test lets it, and the test lets it
    // only once writeInput has returned: a blocking write would wait for ever.
    TemporaryFolder folder;
    const auto go = folder.getChildFile ("go");
    ChildProcess child;
    juce::String error;
    ASSERT_TRUE (child.start (launchHelper ({ "await", go.getFullPathName().toStdString(), "echo" }), error)) << error;

    // Far more than a pipe holds: pump must hand the rest over as the tool reads it.
    std::string input;

    for (int i = 0; i < 20000; ++i)
        input += "line " + std::to_string (i) + "\n";

    input += "q\n";
    ASSERT_TRUE (child.writeInput (input.data(), input.size()));
    ASSERT_TRUE (go.create().wasOk());

    const auto output = textOf (runToEnd (child));
    EXPECT_NE (output.find ("got:line 19999\ngot:q\n"), std::string::npos);
}

TEST (ChildProcess, StopEndsTheWholeGroup)
{
    struct Case { const char* name; std::vector<std::string> steps; };
    const Case cases[] {
        { "plain tool with a grandchild", { "grandchild", "", "sleep", "60000" } },
        { "tool that ignores SIGTERM", { "ignore-term", "grandchild", "", "sleep", "60000" } },
    };

    for (auto c : cases)
    {
        TemporaryFolder folder;
        const auto pidFile = folder.getChildFile ("grandchild.pid");

        for (auto& step : c.steps)
            if (step.empty())
                step = pidFile.getFullPathName().toStdString();

        ChildProcess child;
        juce::String error;
        ASSERT_TRUE (child.start (launchHelper (c.steps), error)) << c.name;

        const auto grandchild = readPid (pidFile);
        ASSERT_GT (grandchild, 0) << c.name;

        child.stop (300);
        EXPECT_EQ (child.getTerminatingSignal(), std::string (c.name).find ("ignores") != std::string::npos ? SIGKILL : SIGTERM) << c.name;
        EXPECT_TRUE (waitUntilGone (grandchild)) << c.name;

        // The pipe's last writer is gone too, so the output ends.
        OutputBuffer rest;
        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! child.pump (rest, 10); }, 30000)) << c.name;
    }
}

TEST (ChildProcess, WritingToAToolThatClosedItsInputDoesNotEndTheProgram)
{
    ChildProcess child;
    juce::String error;
    ASSERT_TRUE (child.start (launchHelper ({ "exit", "0" }), error)) << error;
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return child.hasExited(); }, 30000));

    // The tool has ended but is not reaped, so the input pipe is still open
    // on this side and has no reader: without SIGPIPE ignored this would
    // end the test program.
    EXPECT_FALSE (child.writeInput ("q\n", 2));
    child.reap();
    EXPECT_EQ (child.getExitCode(), 0);
}
