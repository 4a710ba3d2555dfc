#include "platform/ChildProcess.h"

#include "platform/Capabilities.h"
#include "platform/Landlock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <utility>
#include <unistd.h>

extern char** environ;

#ifndef SYS_close_range
 #define SYS_close_range 436
#endif

namespace
{
    constexpr int executableSlot = 3;

    void ignoreBrokenPipes()
    {
        static std::once_flag once;
        std::call_once (once, [] { std::signal (SIGPIPE, SIG_IGN); });
    }

    void closeQuietly (int& fd)
    {
        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }

    bool setNonBlocking (int fd)
    {
        const auto flags = ::fcntl (fd, F_GETFL);
        return flags >= 0 && ::fcntl (fd, F_SETFL, flags | O_NONBLOCK) == 0;
    }

    juce::String describeErrno (const char* what, int error)
    {
        return juce::String (what) + ": " + juce::String (std::strerror (error));
    }

    /** Moves a descriptor of the parent's above the child's fixed slots, so
        that no dup2 in the child overwrites it before it is used. -1, with
        the copy's errno kept, when it cannot be copied. */
    int aboveSlots (int fd)
    {
        if (fd < 0 || fd > executableSlot)
            return fd;

        const auto moved = ::fcntl (fd, F_DUPFD_CLOEXEC, executableSlot + 1);
        const auto error = errno;
        ::close (fd);
        errno = error;
        return moved;
    }

    /** The program's environment with the launch's variables in place of
        its own of the same names, as texts that live as long as the start. */
    std::vector<std::string> environmentFor (const std::vector<std::string>& changes)
    {
        auto nameOf = [] (const std::string& entry) { return entry.substr (0, entry.find ('=')); };
        std::vector<std::string> names, result;

        for (auto& change : changes)
            names.push_back (nameOf (change));

        for (auto** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            if (std::find (names.begin(), names.end(), nameOf (*entry)) == names.end())
                result.emplace_back (*entry);

        result.insert (result.end(), changes.begin(), changes.end());
        return result;
    }

    /** Reaps a child that was killed but may not end at once: a child in an
        uninterruptible wait (a request to a file system that never answers)
        ends only when the wait does. */
    void reapWhenItEnds (pid_t child)
    {
        auto reap = [child]
        {
            int status = 0;

            while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
            {
            }
        };

        try
        {
            std::thread (reap).detach();
        }
        catch (const std::system_error&)
        {
            // No thread to wait with: the child stays a zombie rather than
            // holding the caller, which was asked to stop.
        }
    }

    /** What failed in the child before its program ran, sent back through a
        close-on-exec pipe: an end of file there means the exec succeeded. */
    struct ChildFailure
    {
        int step = 0, error = 0;
    };

    const char* const childSteps[] = { "dup2", "chdir", "setpgid", "capabilities", "landlock", "exec" };
    enum ChildStep { redirecting, changingFolder, makingGroup, droppingPowers, confining, executing };

    /** Everything the child does between fork and exec, prepared by the
        parent. The program has other threads, whose locks a forked child
        never gets back: only async-signal-safe calls run in the child. */
    struct ChildPlan
    {
        int input = -1, output = -1, executable = -1, confinement = -1, report = -1;
        const char* workingFolder = nullptr;
        const char* path = nullptr;
        char* const* argv = nullptr;
        char* const* envp = nullptr;
        int firstToClose = STDERR_FILENO + 1;
        int lastToClose = 1024;
    };

    [[noreturn]] void failInChild (int reportFd, ChildStep step, int error) noexcept
    {
        const ChildFailure failure { (int) step, error };

        while (::write (reportFd, &failure, sizeof (failure)) < 0 && errno == EINTR)
        {
        }

        ::_exit (127);
    }

    void closeTheRestInChild (const ChildPlan& plan) noexcept
    {
        // Marked rather than closed, so that the report pipe stays open up to
        // the exec; a kernel older than 5.11 gets every one closed by hand.
        constexpr unsigned closeRangeCloexec = 1u << 2;

        if (::syscall (SYS_close_range, (unsigned) plan.firstToClose, ~0u, closeRangeCloexec) == 0)
            return;

        for (int fd = plan.firstToClose; fd <= plan.lastToClose; ++fd)
            if (fd != plan.report)
                ::close (fd);
    }

    [[noreturn]] void runChild (const ChildPlan& plan) noexcept
    {
        if (::dup2 (plan.input, STDIN_FILENO) < 0 || ::dup2 (plan.output, STDOUT_FILENO) < 0
            || ::dup2 (plan.output, STDERR_FILENO) < 0
            || (plan.executable >= 0 && ::dup2 (plan.executable, executableSlot) < 0))
            failInChild (plan.report, redirecting, errno);

        if (plan.workingFolder != nullptr && ::chdir (plan.workingFolder) != 0)
            failInChild (plan.report, changingFolder, errno);

        if (::setpgid (0, 0) != 0)
            failInChild (plan.report, makingGroup, errno);

        // The parent blocked every signal around the fork, so no handler of
        // the program's runs here; the tool starts with the defaults.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset (&defaults.sa_mask);

        for (int signal = 1; signal < NSIG; ++signal)
            ::sigaction (signal, &defaults, nullptr);   // SIGKILL, SIGSTOP and the C library's own refuse: fine

        sigset_t emptyMask;
        sigemptyset (&emptyMask);
        ::sigprocmask (SIG_SETMASK, &emptyMask, nullptr);

        // Confined by Landlock or not, no tool of a root program keeps the
        // powers that reach past paths.
        if (const auto error = Capabilities::dropInChild(); error != 0)
            failInChild (plan.report, droppingPowers, error);

        if (plan.confinement >= 0)
            if (const auto error = Landlock::applyInChild (plan.confinement); error != 0)
                failInChild (plan.report, confining, error);

        closeTheRestInChild (plan);
        ::execve (plan.path, plan.argv, plan.envp);
        failInChild (plan.report, executing, errno);
    }

    enum class ChildReport { running, failed, stopped };

    /** Waits for the child's exec: running when it runs its program, else
        what failed, or stopped when shouldStop answered true first. */
    ChildReport waitForChild (int reportFd, ChildFailure& failure, const std::function<bool()>& shouldStop)
    {
        // The stop is asked this often while the child is still on its way.
        constexpr int stopCheckMs = 50;

        for (;;)
        {
            if (shouldStop != nullptr && shouldStop())
                return ChildReport::stopped;

            pollfd report { reportFd, POLLIN, 0 };
            const auto ready = ::poll (&report, 1, shouldStop != nullptr ? stopCheckMs : -1);

            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;

            const auto n = ::read (reportFd, &failure, sizeof (failure));

            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;

            return n == (ssize_t) sizeof (failure) ? ChildReport::failed : ChildReport::running;
        }
    }
}

void OutputBuffer::append (const void* data, size_t numBytes)
{
    if (numBytes == 0)
        return;

    if (numBytes > allocated - used)
    {
        const auto needed = used + numBytes;
        const auto grown = std::max ({ needed, allocated * 2, (size_t) 4096 });
        juce::HeapBlock<char> larger (grown);

        if (used > 0)
            std::memcpy (larger.get(), storage.get(), used);

        storage.swapWith (larger);
        allocated = grown;
        bytesMoved += used;
        ++growths;
    }

    std::memcpy (storage.get() + used, data, numBytes);
    used += numBytes;
}

ChildProcess::~ChildProcess()
{
    stop();
    closeDescriptors();
}

bool ChildProcess::start (const Launch& launch, juce::String& error)
{
    jassert (pid < 0);
    ignoreBrokenPipes();

    if (launch.executable.empty() || launch.arguments.empty())
    {
        error = "no program to start";
        return false;
    }

    int outputPipe[2] = { -1, -1 }, inputPipe[2] = { -1, -1 }, reportPipe[2] = { -1, -1 };

    auto closeAll = [&]
    {
        for (auto* fds : { outputPipe, inputPipe, reportPipe })
            for (int i = 0; i < 2; ++i)
                closeQuietly (fds[i]);
    };

    for (auto* fds : { outputPipe, inputPipe, reportPipe })
    {
        if (::pipe2 (fds, O_CLOEXEC) != 0)
        {
            error = describeErrno ("pipe", errno);
            closeAll();
            return false;
        }
    }

    // The first copy that fails names the error of the start.
    int copyError = 0;

    auto copied = [&copyError] (int fd) noexcept
    {
        if (fd < 0 && copyError == 0)
            copyError = errno;

        return fd;
    };

    inputPipe[0] = copied (aboveSlots (inputPipe[0]));
    outputPipe[1] = copied (aboveSlots (outputPipe[1]));
    reportPipe[1] = copied (aboveSlots (reportPipe[1]));

    // The caller's descriptors are copied above the slots: the child's copy
    // of the executable goes to slot 3 last, and no dup2 may overwrite one.
    int executableCopy = -1, confinementCopy = -1;

    if (launch.executableDescriptor >= 0 && copyError == 0)
        executableCopy = copied (::fcntl (launch.executableDescriptor, F_DUPFD_CLOEXEC, executableSlot + 1));

    if (launch.confinement >= 0 && copyError == 0)
        confinementCopy = copied (::fcntl (launch.confinement, F_DUPFD_CLOEXEC, executableSlot + 1));

    std::vector<char*> argv, envp;

    for (auto& argument : launch.arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    const auto environment = environmentFor (launch.environment);

    for (auto& entry : environment)
        envp.push_back (const_cast<char*> (entry.c_str()));

    envp.push_back (nullptr);

    ChildPlan plan;
    plan.input = inputPipe[0];
    plan.output = outputPipe[1];
    plan.executable = executableCopy;
    plan.confinement = confinementCopy;
    plan.report = reportPipe[1];
    plan.workingFolder = launch.workingFolder.empty() ? nullptr : launch.workingFolder.c_str();
    plan.path = launch.executable.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.firstToClose = executableCopy >= 0 ? executableSlot + 1 : STDERR_FILENO + 1;
    plan.lastToClose = (int) juce::jlimit (1024L, 65536L, ::sysconf (_SC_OPEN_MAX));

    pid_t child = -1;
    int forkError = 0;

    if (copyError == 0)
    {
        sigset_t everything, previous;
        sigfillset (&everything);
        ::pthread_sigmask (SIG_SETMASK, &everything, &previous);

        child = ::_Fork();

        if (child == 0)
            runChild (plan);

        forkError = errno;
        ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    }

    closeQuietly (inputPipe[0]);
    closeQuietly (outputPipe[1]);
    closeQuietly (reportPipe[1]);
    closeQuietly (executableCopy);
    closeQuietly (confinementCopy);

    if (child < 0)
    {
        error = copyError != 0 ? describeErrno ("fcntl", copyError) : describeErrno ("_Fork", forkError);
        closeAll();
        return false;
    }

    ChildFailure failure;
    const auto report = waitForChild (reportPipe[0], failure, launch.shouldStop);

    if (report == ChildReport::stopped)
    {
        // It may be in its working folder's file system still: not in its
        // own group yet, and perhaps not free to end before that answers.
        // Or it has just started its program, whose group goes with it.
        ::kill (-child, SIGKILL);
        ::kill (child, SIGKILL);
        reapWhenItEnds (child);
        error = "stopped before the program ran";
        closeAll();
        return false;
    }

    if (report == ChildReport::failed)
    {
        int status = 0;

        while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }

        error = describeErrno (childSteps[juce::jlimit (0, (int) executing, failure.step)], failure.error);
        closeAll();
        return false;
    }

    closeQuietly (reportPipe[0]);
    pid = child;
    outputRead = std::exchange (outputPipe[0], -1);
    inputWrite = std::exchange (inputPipe[1], -1);
    setNonBlocking (outputRead);
    setNonBlocking (inputWrite);
    return true;
}

bool ChildProcess::pump (OutputBuffer& output, int timeoutMs)
{
    // With the output at its end the call still waits (and feeds input), so
    // that a caller looping until the tool exits does not spin.
    pollfd fds[2] = { { inputWrite, POLLOUT, 0 }, { outputRead, POLLIN, 0 } };
    const bool feeding = inputWrite >= 0 && ! pendingInput.empty();
    auto* first = feeding ? fds : fds + 1;
    const nfds_t count = (feeding ? 1 : 0) + (outputRead >= 0 ? 1 : 0);

    if (::poll (first, count, timeoutMs) < 0 && errno != EINTR)
        return outputRead >= 0;

    if (feeding && fds[0].revents != 0)
        flushInput();

    if (outputRead < 0)
        return false;

    if (fds[1].revents == 0)
        return true;

    char buffer[65536];

    for (;;)
    {
        const auto n = ::read (outputRead, buffer, sizeof (buffer));

        if (n > 0)
        {
            output.append (buffer, (size_t) n);
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;

        // The end of the pipe, or a read error that will not go away.
        closeQuietly (outputRead);
        return false;
    }
}

bool ChildProcess::writeInput (const void* data, size_t numBytes)
{
    if (inputBroken || inputWrite < 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    pendingInput.insert (pendingInput.end(), bytes, bytes + numBytes);
    flushInput();
    return ! inputBroken;
}

void ChildProcess::flushInput()
{
    while (inputWrite >= 0 && ! pendingInput.empty())
    {
        const auto n = ::write (inputWrite, pendingInput.data(), pendingInput.size());

        if (n > 0)
        {
            pendingInput.erase (pendingInput.begin(), pendingInput.begin() + n);
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;

        inputBroken = true;
        pendingInput.clear();
        closeQuietly (inputWrite);
    }
}

bool ChildProcess::hasExited()
{
    if (pid < 0)
        return true;

    siginfo_t info {};

    // WNOWAIT leaves the ended leader unreaped, so its pid and process group
    // cannot be handed to an unrelated process before stop() signals them.
    if (::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;

    return info.si_pid != 0;
}

void ChildProcess::stop (int graceMs)
{
    if (pid < 0)
        return;

    ::kill (-pid, SIGTERM);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + graceMs;

    while (! hasExited() && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    ::kill (-pid, SIGKILL);
    reap();
}

void ChildProcess::reap()
{
    if (pid < 0)
        return;

    int status = 0;
    pid_t result;

    do { result = ::waitpid (pid, &status, 0); } while (result < 0 && errno == EINTR);

    if (result == pid)
        collect (status);

    pid = -1;
    pendingInput.clear();
    closeQuietly (inputWrite);
}

void ChildProcess::collect (int status)
{
    if (WIFEXITED (status))
        exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        terminatingSignal = WTERMSIG (status);
}

void ChildProcess::closeDescriptors()
{
    closeQuietly (outputRead);
    closeQuietly (inputWrite);
}
