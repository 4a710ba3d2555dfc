#include "platform/ProcessSpawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern char** environ;

bool spawnDetached (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

    std::vector<std::string> texts;
    texts.reserve ((size_t) arguments.size());

    for (auto& argument : arguments)
        texts.emplace_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& text : texts)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
   #if defined (__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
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
    const auto result = posix_spawnp (&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
        return false;

    std::thread ([child]
    {
        int status = 0;

        while (waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();

    return true;
}
