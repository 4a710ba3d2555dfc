/*
 * Starts a program with its output and errors sent to temporary files, polls for its end while the
 * message loop runs, then reads the files back and deletes them. A separate helper searches the
 * PATH folders for an executable.
 */
#include "support/CommandRunner.h"

#include "support/TestEnvironment.h"
#include "platform/ArgumentVector.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace testing_support
{
    CommandResult runCommand (const juce::StringArray& arguments, int timeoutMs)
    {
        CommandResult result;

        if (arguments.isEmpty())
            return result;

        ArgumentVector argv (arguments);

        // Files rather than pipes: a chatty program can never stall on a full pipe.
        const auto outputFile = juce::File::createTempFile (".out");
        const auto errorFile = juce::File::createTempFile (".err");

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errorFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        pid_t pid = 0;
        const auto spawned = posix_spawnp (&pid, argv.get()[0], &actions, nullptr, argv.get(), environ);
        // The actions are needed only during the spawn and are released whether or not it worked.
        posix_spawn_file_actions_destroy (&actions);

        // posix_spawnp returns an error number, with 0 for success; otherwise the result keeps its
        // exit code of -1 and empty texts.
        if (spawned == 0)
        {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended,
            // which also reaps it.
            const bool ended = runMessageLoopUntil ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, timeoutMs);

            if (! ended)
            {
                kill (pid, SIGKILL);
                // The killed child still has to be reaped, or it would stay as a zombie; SIGKILL
                // cannot be ignored, so this wait can block.
                waitpid (pid, &status, 0);
            }
            else if (WIFEXITED (status))
            {
                result.exitCode = WEXITSTATUS (status);
            }

            // Read after a timeout too, so the caller sees what the program wrote before it was
            // killed.
            result.output = outputFile.loadFileAsString();
            result.errors = errorFile.loadFileAsString();
        }

        outputFile.deleteFile();
        errorFile.deleteFile();
        return result;
    }

    bool isOnPath (const juce::String& program)
    {
        const auto* path = std::getenv ("PATH");

        // The fallback folders apply only when PATH is unset; empty entries are skipped.
        for (auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "/usr/bin:/bin", ":", {}))
            if (folder.isNotEmpty() && ::access ((folder + "/" + program).toRawUTF8(), X_OK) == 0)
                return true;

        return false;
    }
}
