/*
 * Forks, lowers the file size limit in the child alone, runs the body there and turns the child's
 * exit code back into a bool for the parent.
 */
#include "support/FileSizeLimit.h"

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support
{
    bool runWithFileSizeLimit (long maxBytes, const std::function<bool()>& body)
    {
        const auto child = ::fork();

        if (child < 0)
            return false;

        if (child == 0)
        {
            std::signal (SIGXFSZ, SIG_IGN);
            const rlimit limit { (rlim_t) maxBytes, (rlim_t) maxBytes };

            // _exit skips the exit handlers and stdio buffers the child inherited from the test
            // process.
            if (::setrlimit (RLIMIT_FSIZE, &limit) != 0)
                ::_exit (2);

            ::_exit (body() ? 0 : 1);
        }

        int status = 0;

        while (::waitpid (child, &status, 0) < 0)
            if (errno != EINTR)
                return false;

        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
}
