#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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

    /** posix_spawn's attributes and file actions, destroyed however start ends. */
    struct SpawnSetup
    {
        SpawnSetup()    { posix_spawn_file_actions_init (&actions); posix_spawnattr_init (&attributes); }
        ~SpawnSetup()   { posix_spawn_file_actions_destroy (&actions); posix_spawnattr_destroy (&attributes); }

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
    };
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

    int outputPipe[2] = { -1, -1 }, inputPipe[2] = { -1, -1 };

    if (::pipe2 (outputPipe, O_CLOEXEC) != 0)
    {
        error = describeErrno ("pipe", errno);
        return false;
    }

    if (::pipe2 (inputPipe, O_CLOEXEC) != 0)
    {
        error = describeErrno ("pipe", errno);
        ::close (outputPipe[0]);
        ::close (outputPipe[1]);
        return false;
    }

    // The child's copy of the executable goes to slot 3 last; a descriptor that
    // already sits there (or below) is moved up first so that no dup2 of the
    // pipes can overwrite it.
    int executableCopy = -1;

    if (launch.executableDescriptor >= 0)
        executableCopy = ::fcntl (launch.executableDescriptor, F_DUPFD_CLOEXEC, 10);

    SpawnSetup setup;
    auto& actions = setup.actions;
    posix_spawn_file_actions_adddup2 (&actions, inputPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, outputPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, outputPipe[1], STDERR_FILENO);

    if (executableCopy >= 0)
        posix_spawn_file_actions_adddup2 (&actions, executableCopy, executableSlot);

    if (! launch.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np (&actions, launch.workingFolder.c_str());

    posix_spawn_file_actions_addclosefrom_np (&actions, executableCopy >= 0 ? executableSlot + 1 : STDERR_FILENO + 1);

    sigset_t defaults, emptyMask;
    sigfillset (&defaults);
    sigemptyset (&emptyMask);
    posix_spawnattr_setflags (&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup (&setup.attributes, 0);
    posix_spawnattr_setsigdefault (&setup.attributes, &defaults);
    posix_spawnattr_setsigmask (&setup.attributes, &emptyMask);

    std::vector<char*> argv;

    for (auto& argument : launch.arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    pid_t child = -1;
    const auto result = posix_spawn (&child, launch.executable.c_str(), &actions, &setup.attributes, argv.data(), environ);

    ::close (inputPipe[0]);
    ::close (outputPipe[1]);

    if (executableCopy >= 0)
        ::close (executableCopy);

    if (result != 0)
    {
        error = describeErrno ("posix_spawn", result);
        ::close (inputPipe[1]);
        ::close (outputPipe[0]);
        return false;
    }

    pid = child;
    outputRead = outputPipe[0];
    inputWrite = inputPipe[1];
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
