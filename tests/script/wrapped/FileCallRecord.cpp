/*
 * Wraps the flush, rename and link calls: each __wrap_ function runs its __real_ counterpart
 * first, then passes the result on to be noted down. flushed and named turn descriptors into paths
 * through /proc and hand a Call to add, which appends it to the shared list under one mutex.
 * Constructing a Recording empties that list and switches recording on; destroying it switches
 * recording off and empties the list again, so calls() has to be read while the object lives.
 */
#include "FileCallRecord.h"

#include <cstdio>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// The linker matches these by plain symbol name, so they need C linkage: under --wrap,
// __real_fsync resolves to the system's fsync and calls to fsync land in __wrap_fsync.
extern "C"
{
    int __real_fsync (int fd);
    int __real_fdatasync (int fd);
    int __real_syncfs (int fd);
    void __real_sync();
    int __real_renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags);
    int __real_renameat (int fromFolder, const char* from, int toFolder, const char* to);
    int __real_linkat (int fromFolder, const char* from, int toFolder, const char* to, int flags);
}

namespace file_calls
{
    namespace
    {
        // Guards the two variables below, which wrapped calls reach from whatever thread they run
        // on.
        std::mutex lock;
        bool recording = false;
        std::vector<Call> recorded;

        std::string pathOf (int fd)
        {
            // AT_FDCWD is a marker, not an open descriptor, so it has no entry under
            // /proc/self/fd.
            if (fd == AT_FDCWD)
            {
                char cwd[PATH_MAX];
                return ::getcwd (cwd, sizeof (cwd)) != nullptr ? std::string (cwd) : std::string();
            }

            char link[64], target[PATH_MAX];
            std::snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
            // readlink writes no terminating zero, so the string is built from the returned
            // length; a failed lookup gives an empty path.
            const auto length = ::readlink (link, target, sizeof (target) - 1);
            return length > 0 ? std::string (target, (size_t) length) : std::string();
        }

        std::string pathAt (int folder, const char* name)
        {
            if (name == nullptr)
                return {};

            // An absolute name ignores the folder. An empty name with a real descriptor means the
            // descriptor's own file, as linkat allows with AT_EMPTY_PATH.
            if (name[0] == '/' || (name[0] == 0 && folder != AT_FDCWD))
                return name[0] == '/' ? std::string (name) : pathOf (folder);

            return pathOf (folder) + "/" + name;
        }

        void add (Call call)
        {
            const std::scoped_lock guard (lock);

            // Tested again under the lock, since the Recording may have ended while the caller was
            // working out paths.
            if (recording)
                recorded.push_back (std::move (call));
        }

        bool isRecording()
        {
            const std::scoped_lock guard (lock);
            return recording;
        }

        int flushed (const char* what, int fd, int result)
        {
            // The lookups below can change errno, and the wrapped function's caller must see the
            // value the real call left.
            const auto error = errno;

            if (isRecording())
            {
                struct stat info {};
                // When fstat fails the device stays 0 and the call is still recorded.
                add ({ what, pathOf (fd), {}, ::fstat (fd, &info) == 0 ? info.st_dev : 0, result == 0 });
            }

            errno = error;
            return result;
        }

        int named (const char* what, int fromFolder, const char* from, int toFolder, const char* to, int result)
        {
            const auto error = errno;

            // The paths are built from the folders and the given text, so the old name can still
            // be reported after a rename has removed it.
            if (isRecording())
                add ({ what, pathAt (fromFolder, from), pathAt (toFolder, to), 0, result == 0 });

            errno = error;
            return result;
        }
    }

    Recording::Recording()
    {
        const std::scoped_lock guard (lock);
        recorded.clear();
        recording = true;
    }

    Recording::~Recording()
    {
        const std::scoped_lock guard (lock);
        recording = false;
        recorded.clear();
    }

    std::vector<Call> Recording::calls() const
    {
        const std::scoped_lock guard (lock);
        return recorded;
    }
}

extern "C"
{
    // A rename or link is recorded after it ran, with the paths of the
    // folders it was made in; a flush with the file it flushed.
    int __wrap_fsync (int fd)           { return file_calls::flushed ("fsync", fd, __real_fsync (fd)); }
    int __wrap_fdatasync (int fd)       { return file_calls::flushed ("fdatasync", fd, __real_fdatasync (fd)); }
    int __wrap_syncfs (int fd)          { return file_calls::flushed ("syncfs", fd, __real_syncfs (fd)); }

    // sync returns nothing and names no descriptor, so it goes straight to add as a success on
    // "/".
    void __wrap_sync()
    {
        __real_sync();
        file_calls::add ({ "sync", "/", {}, 0, true });
    }

    int __wrap_renameat2 (int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
    {
        return file_calls::named ("renameat2", fromFolder, from, toFolder, to, __real_renameat2 (fromFolder, from, toFolder, to, flags));
    }

    int __wrap_renameat (int fromFolder, const char* from, int toFolder, const char* to)
    {
        return file_calls::named ("renameat", fromFolder, from, toFolder, to, __real_renameat (fromFolder, from, toFolder, to));
    }

    int __wrap_linkat (int fromFolder, const char* from, int toFolder, const char* to, int flags)
    {
        return file_calls::named ("linkat", fromFolder, from, toFolder, to, __real_linkat (fromFolder, from, toFolder, to, flags));
    }
}
