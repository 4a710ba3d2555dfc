#pragma once

// What the files of FileOperations share: the folder an entry is changed in,
// the temporary file beside a target and the writing and opening at
// descriptors. For those files only.

#include "platform/FileOperations.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace FileOperations
{
    namespace detail
    {
        inline std::string pathOf (const juce::File& file)
        {
            return file.getFullPathName().toStdString();
        }

        inline juce::Result failure (const juce::String& what, const juce::File& file, int error)
        {
            return juce::Result::fail (what + " " + file.getFullPathName() + ": " + juce::String (std::strerror (error)));
        }

        // A place that could not be had, as the result of the change.
        inline juce::Result failed (const Place& place)
        {
            return place.status.failed() ? place.status : juce::Result::fail ("no place: " + place.entry.getFullPathName());
        }

        // A hidden file beside the target in its opened folder, made
        // exclusively (never through a link) with 0666 less the umask;
        // removed by the destructor unless it was renamed into place.
        class TemporaryBeside
        {
        public:
            TemporaryBeside (int folderDescriptor, const juce::File& target)
                : folderFd (folderDescriptor)
            {
                const auto folder = target.getParentDirectory();
                juce::Random random;

                for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
                {
                    name = nameBeside (target.getFileName(), random.nextInt64());
                    file = childOf (folder, name);
                    fd = ::openat (folderFd, name.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                    error = fd < 0 ? errno : 0;

                    if (fd < 0 && error != EEXIST)
                        break;
                }

                created = fd >= 0;
            }

            ~TemporaryBeside()
            {
                closeFile();

                if (created && ! placed)
                    ::unlinkat (folderFd, name.toRawUTF8(), 0);
            }

            bool closeFile()
            {
                if (fd < 0)
                    return true;

                const auto ok = ::close (fd) == 0;
                error = ok ? 0 : errno;
                fd = -1;
                return ok;
            }

            // As much of the target's name as NAME_MAX leaves beside the
            // marks of a temporary name, cut between two letters: a target
            // whose name is as long as the file system takes still gets one.
            static juce::String nameBeside (const juce::String& targetName, juce::int64 number)
            {
                const auto mark = "." + juce::String::toHexString (number).paddedLeft ('0', 16) + ".tmp";
                const auto room = (size_t) NAME_MAX - 1 - mark.getNumBytesAsUTF8();
                std::string kept (targetName.toRawUTF8());

                if (kept.size() > room)
                {
                    auto cut = room;

                    while (cut > 0 && (static_cast<unsigned char> (kept[cut]) & 0xc0) == 0x80)
                        --cut;

                    kept.resize (cut);
                }

                return "." + juce::String::fromUTF8 (kept.data(), (int) kept.size()) + mark;
            }

            int folderFd;
            int fd = -1;
            int error = 0;
            bool created = false, placed = false;
            juce::String name;
            juce::File file;
        };

        inline bool writeAll (int fd, const void* data, size_t numBytes, int& error)
        {
            auto* bytes = static_cast<const char*> (data);

            while (numBytes > 0)
            {
                const auto written = ::write (fd, bytes, numBytes);

                if (written < 0 && errno == EINTR)
                    continue;

                if (written <= 0)
                {
                    error = written < 0 ? errno : EIO;
                    return false;
                }

                bytes += written;
                numBytes -= (size_t) written;
            }

            return true;
        }

        // The regular file of this name in the folder, looked at without
        // opening it (O_PATH opens no driver): a FIFO or a device there is
        // never opened, since that can block or act. A link at the name is
        // followed only with followLink. Sets notRegular when something else
        // stands there.
        inline int lookAtRegular (int folderFd, const char* name, bool followLink, int& error, bool& notRegular)
        {
            notRegular = false;
            const int looked = ::openat (folderFd, name, O_PATH | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));

            if (looked < 0)
            {
                error = errno;
                return -1;
            }

            struct stat info {};

            if (::fstat (looked, &info) != 0 || ! S_ISREG (info.st_mode))
            {
                error = EINVAL;
                notRegular = true;
                ::close (looked);
                return -1;
            }

            return looked;
        }

        // The very file that was looked at, opened for reading or writing
        // through its descriptor, whatever took its name meanwhile.
        inline int openLookedAt (int looked, int flags, int& error)
        {
            struct stat info {}, opened {};

            if (::fstat (looked, &info) != 0)
            {
                error = errno;
                return -1;
            }

            const auto again = "/proc/self/fd/" + std::to_string (looked);
            int fd = ::open (again.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            error = fd < 0 ? errno : 0;

            if (fd >= 0 && (::fstat (fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino
                            || ! S_ISREG (opened.st_mode)))
            {
                ::close (fd);
                fd = -1;
                error = EAGAIN;
            }

            // A write in place would change what every other name of the
            // file shows, wherever that name stands.
            if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY && opened.st_nlink > 1)
            {
                ::close (fd);
                fd = -1;
                error = EMLINK;
            }

            return fd;
        }

        // Both, for the program's own names, where a link is never followed.
        inline int openRegularAt (int folderFd, const char* name, int flags, int& error, bool& notRegular)
        {
            const int looked = lookAtRegular (folderFd, name, false, error, notRegular);

            if (looked < 0)
                return -1;

            const int fd = openLookedAt (looked, flags, error);
            ::close (looked);
            return fd;
        }

        // The mode a replacement should get: an existing regular file's own.
        inline bool existingMode (int folderFd, const char* name, mode_t& mode)
        {
            struct stat info {};

            if (::fstatat (folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (info.st_mode))
                return false;

            mode = info.st_mode & 07777;
            return true;
        }

        // Renames the finished file over the target, or without replace
        // links it there only when nothing is there (no check-then-rename gap).
        inline juce::Result putInPlace (int folderFd, const char* finished, const Place& target, bool replace)
        {
            if (replace)
            {
                if (::renameat (folderFd, finished, target.folderFd, target.name.c_str()) != 0)
                    return failure ("cannot replace", target.entry, errno);
            }
            else
            {
                if (::linkat (folderFd, finished, target.folderFd, target.name.c_str(), 0) != 0)
                    return failure ("cannot place", target.entry, errno);

                ::unlinkat (folderFd, finished, 0);
            }

            return juce::Result::ok();
        }

        // The finished file made durable before it takes another's place:
        // opened again through its folder, as the regular file it is.
        inline juce::Result syncFinished (int folderFd, const char* finished, const juce::File& file)
        {
            int error = 0;
            bool notRegular = false;
            const int fd = openRegularAt (folderFd, finished, O_RDONLY, error, notRegular);

            if (fd < 0)
                return notRegular ? juce::Result::fail ("not a file: " + file.getFullPathName()) : failure ("cannot write", file, error);

            const auto synced = ::fsync (fd) == 0;
            error = errno;
            ::close (fd);
            return synced ? juce::Result::ok() : failure ("cannot write", file, error);
        }

        // The folder flushed after a name in it changed, so that the name
        // survives a power cut with the bytes it names. A file system that
        // keeps no folders to flush (EINVAL), and a folder that cannot be
        // opened to read (only its owner's search right), are no failure.
        inline juce::Result syncFolder (int folderFd, const juce::File& entry)
        {
            const int fd = ::openat (folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

            if (fd < 0)
                return errno == EACCES ? juce::Result::ok() : failure ("cannot flush the folder of", entry, errno);

            const auto synced = ::fsync (fd) == 0;
            const auto error = errno;
            ::close (fd);

            if (synced || error == EINVAL || error == EROFS || error == ENOTSUP)
                return juce::Result::ok();

            return failure ("cannot flush the folder of", entry, error);
        }

        // Writes what fill() produces into a temporary beside the target,
        // applies the finishing touches, checks the size and puts it in the
        // target's place: over what is there only with replace. The file is
        // on the disk before it takes the name and its folder after, so that
        // a power cut leaves the old file or the whole new one there, never
        // a name over nothing; a deferred flush takes both over for a file
        // that takes a free name.
        template <typename Fill, typename Finish>
        juce::Result writeBesideIn (const Place& folder, bool replace, Fill&& fill, Finish&& finish,
                                    DeferredFlush* deferred = nullptr)
        {
            const auto& target = folder.entry;
            TemporaryBeside temporary (folder.folderFd, target);

            if (temporary.fd < 0)
                return failure ("cannot create a file beside", target, temporary.error);

            juce::int64 expectedSize = 0;
            int error = 0;

            if (! fill (temporary.fd, expectedSize, error))
                return failure ("cannot write", temporary.file, error);

            if (auto result = finish (temporary.fd, folder); result.failed())
                return result;

            struct stat info {};

            if (::fstat (temporary.fd, &info) != 0 || (juce::int64) info.st_size != expectedSize)
                return juce::Result::fail ("the written size is wrong: " + temporary.file.getFullPathName());

            if (deferred == nullptr && ::fsync (temporary.fd) != 0)
                return failure ("cannot write", temporary.file, errno);

            // Held before the name is given: should that fail, a flush of
            // the file left over costs nothing that matters.
            if (deferred != nullptr)
                deferred->holdFile (temporary.fd);

            if (! temporary.closeFile())
                return failure ("cannot write", temporary.file, temporary.error);

            // A move that never replaces what came meanwhile; one that takes
            // the place of another only after that failed.
            const auto* finished = temporary.name.toRawUTF8();

            if (::renameat2 (folder.folderFd, finished, folder.folderFd, folder.name.c_str(), RENAME_NOREPLACE) == 0)
            {
                temporary.placed = true;
            }
            else
            {
                // Something is there to replace, or the file system moves no other way.
                if (const auto moveError = errno;
                    ! ((replace && moveError == EEXIST) || moveError == EINVAL || moveError == ENOSYS || moveError == ENOTSUP))
                    return failure (replace ? "cannot replace" : "cannot place", target, moveError);

                // Left unflushed for a deferred flush, it is flushed now,
                // before it takes another's place.
                if (deferred != nullptr)
                    if (auto synced = syncFinished (folder.folderFd, finished, temporary.file); synced.failed())
                        return synced;

                auto placed = putInPlace (folder.folderFd, finished, folder, replace);
                temporary.placed = placed.wasOk();

                if (placed.failed())
                    return placed;
            }

            if (deferred != nullptr)
            {
                deferred->note (folder);
                return juce::Result::ok();
            }

            return syncFolder (folder.folderFd, target);
        }

        template <typename Fill, typename Finish>
        juce::Result writeBeside (Place& folder, bool replace, Fill&& fill, Finish&& finish,
                                  DeferredFlush* deferred = nullptr)
        {
            if (! folder.isOpen())
                return failed (folder);

            if (auto way = makeWay (folder); way.failed())
                return way;

            return writeBesideIn (folder, replace, std::forward<Fill> (fill), std::forward<Finish> (finish), deferred);
        }

        // Every byte from in to its end written to out, counted into copied;
        // false with the error when a read or a write fails or shouldStop
        // (asked before every block) ends it.
        inline bool copyBytes (int in, int out, juce::int64& copied, int& error, const std::function<bool()>& shouldStop = {})
        {
            std::vector<char> buffer (1 << 16);

            for (;;)
            {
                if (shouldStop != nullptr && shouldStop())
                {
                    error = ECANCELED;
                    return false;
                }

                const auto got = ::read (in, buffer.data(), buffer.size());

                if (got < 0 && errno == EINTR)
                    continue;

                if (got < 0)
                {
                    error = errno;
                    return false;
                }

                if (got == 0)
                    return true;

                if (! writeAll (out, buffer.data(), (size_t) got, error))
                    return false;

                copied += got;
            }
        }

        // A regular file's bytes written beside the target as writeBeside
        // does, with the source's mode and time; replace as putInPlace takes it.
        juce::Result copyInto (const juce::File& source, Place& target, bool replace,
                               const std::function<bool()>& shouldStop);
    }
}
