#pragma once

// Runs an outside program from a test with an argument vector (no shell).

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace testsignals
{
    /** True when the program is found on PATH. */
    inline bool toolExists (const std::string& name)
    {
        const char* path = std::getenv ("PATH");
        std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
        size_t start = 0;

        while (start <= dirs.size())
        {
            const auto end = dirs.find (':', start);
            const auto dir = dirs.substr (start, end == std::string::npos ? std::string::npos : end - start);

            if (! dir.empty() && access ((dir + "/" + name).c_str(), X_OK) == 0)
                return true;

            if (end == std::string::npos)
                break;

            start = end + 1;
        }

        return false;
    }

    /** Runs argv[0] with its output discarded; true when it exits with 0. */
    inline bool runTool (const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;

        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", 1 /* O_WRONLY */, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", 1, 0);

        pid_t pid = 0;
        const int spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);

        if (spawned != 0)
            return false;

        int status = 0;
        waitpid (pid, &status, 0);
        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
}
