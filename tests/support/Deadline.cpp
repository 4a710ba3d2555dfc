/*
 * Forks a child to run the body, waits on a process descriptor up to the timeout, kills the child
 * if it has not ended, and reaps it either way. The body's answer travels back as the exit status.
 */
#include "support/Deadline.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support
{
    bool finishesWithin (int timeoutMs, const std::function<bool()>& body)
    {
        const auto child = ::fork();

        if (child < 0)
            return false;

        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        if (child == 0)
            ::_exit (body() ? 0 : 1);

        // The child's descriptor becomes readable when it ends.
        const auto descriptor = (int) ::syscall (SYS_pidfd_open, child, 0);
        bool ended = false;

        if (descriptor >= 0)
        {
            pollfd waiting { descriptor, POLLIN, 0 };
            int ready = 0;

            while ((ready = ::poll (&waiting, 1, timeoutMs)) < 0 && errno == EINTR) {}

            ended = ready > 0;
            ::close (descriptor);
        }

        // Also reached when no descriptor could be opened: the child is killed and the answer is
        // false.
        if (! ended)
            ::kill (child, SIGKILL);

        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

        return ended && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
}
