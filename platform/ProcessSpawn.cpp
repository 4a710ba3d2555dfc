/*
 * Starts a program through posix_spawnp and leaves a detached thread to collect its exit status.
 * Both entry points share startChild for the start and reap for the end. The watched one puts a
 * pipe between them: readErrorsUntilExit drains it, then reap takes the status, then the callback
 * runs. The pid stays good for the earlier steps because reap, which releases it, comes after
 * them.
 */
#include "platform/ProcessSpawn.h"

#include "platform/ArgumentVector.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

extern char** environ;

namespace
{
    /** The child's pid, or -1 when it could not be started. errorWrite, when
        not -1, becomes the child's standard error. */
    pid_t startChild (const juce::StringArray& arguments, int errorWrite)
    {
        if (arguments.isEmpty() || arguments[0].isEmpty())
            return -1;

        ArgumentVector argv (arguments);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        if (errorWrite >= 0)
            posix_spawn_file_actions_adddup2 (&actions, errorWrite, STDERR_FILENO);

       #if defined (__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Actions run in the order they were added, so errorWrite is already copied to descriptor
        // 2 when this closes 3 and up.
        posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
       #endif

        // The program ignores SIGPIPE for its own writes; an ignored signal would
        // stay ignored across exec. A SIGHUP that nohup ignores stays so.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t defaults;
        sigemptyset (&defaults);
        sigaddset (&defaults, SIGPIPE);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setsigdefault (&attributes, &defaults);

        pid_t child = 0;
        // The result is an error number, not -1 with errno, and child holds a pid only when it is
        // 0.
        const auto result = posix_spawnp (&child, argv.get()[0], &actions, &attributes, argv.get(), environ);
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);

        return result == 0 ? child : -1;
    }

    int reap (pid_t child)
    {
        int status = 0;

        while (waitpid (child, &status, 0) < 0)
            if (errno != EINTR)
                return -1;

        // An exit code of 3 comes back as 3, a program ended by SIGKILL (signal 9) as 137.
        return WIFSIGNALED (status) ? 128 + WTERMSIG (status) : WEXITSTATUS (status);
    }

    bool hasEnded (pid_t child)
    {
        siginfo_t info {};
        // WNOWAIT leaves the status for reap. With WNOHANG the call also succeeds for a running
        // child, with si_pid at 0, hence the comparison.
        return waitid (P_PID, (id_t) child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
    }

    /** Reads the error pipe until the child has ended, keeping the last bytes. */
    juce::String readErrorsUntilExit (pid_t child, int errorRead)
    {
        constexpr size_t keptBytes = 4096;
        std::string kept;

        // Readable once the child has ended, whoever still holds the pipe;
        // without it, a look at the child after every short wait.
        const int exitHandle = (int) syscall (SYS_pidfd_open, child, 0);

        for (bool open = true; open;)
        {
            pollfd handles[2] = { { errorRead, POLLIN, 0 }, { exitHandle, POLLIN, 0 } };
            const auto ready = poll (handles, exitHandle >= 0 ? 2 : 1, exitHandle >= 0 ? -1 : 200);

            if (ready < 0 && errno != EINTR)
                break;

            if (handles[0].revents != 0)
            {
                char buffer[1024];
                const auto got = ::read (errorRead, buffer, sizeof (buffer));

                if (got > 0)
                    kept.append (buffer, (size_t) got);
                else if (got == 0 || errno != EINTR)
                    open = false;

                // With 4000 bytes kept and 1024 read, the first 928 go and 4096 stay.
                if (kept.size() > keptBytes)
                    kept.erase (0, kept.size() - keptBytes);
            }

            const auto ended = exitHandle >= 0 ? handles[1].revents != 0 : hasEnded (child);

            // The child's end alone does not stop the loop: a round reads at most 1024 bytes, so
            // 3000 left in the pipe take three more rounds.
            if (ended && (handles[0].revents & POLLIN) == 0)
                open = false;
        }

        if (exitHandle >= 0)
            ::close (exitHandle);

        return juce::String::fromUTF8 (kept.data(), (int) kept.size());
    }
}

bool spawnDetached (const juce::StringArray& arguments)
{
    const auto child = startChild (arguments, -1);

    if (child < 0)
        return false;

    std::thread ([child] { reap (child); }).detach();
    return true;
}

bool spawnWatched (const juce::StringArray& arguments, std::function<void (const SpawnedExit&)> onExit)
{
    int errors[2] = { -1, -1 };

    if (pipe2 (errors, O_CLOEXEC) != 0)
        return false;

    // The parent's write end is closed right after the start: while it stayed open, the reader
    // would get no end of file.
    const auto child = startChild (arguments, errors[1]);
    ::close (errors[1]);

    if (child < 0)
    {
        ::close (errors[0]);
        return false;
    }

    std::thread ([child, errorRead = errors[0], onExit = std::move (onExit)]
    {
        SpawnedExit exit;
        exit.errorText = readErrorsUntilExit (child, errorRead);
        ::close (errorRead);
        // A program can close its standard error and run on; the reading then stops early and the
        // wait happens here.
        exit.exitCode = reap (child);

        if (onExit != nullptr)
            onExit (exit);
    }).detach();

    return true;
}
