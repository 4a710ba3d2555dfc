/*
 * Changes files through descriptors of their folders: EntryFolder opens the parent folder and asks
 * the guard, if there is one, and the change is then made relative to that descriptor. New content
 * goes through writeBeside, which fills a temporary next to the target, syncs and checks it and
 * only then renames or links it into place, so a failed write leaves the old target standing. The
 * callers of writeBeside differ in the fill and finish functions they hand it. PendingFile
 * stretches the same steps over its lifetime, with an OutputFile for the writing in between, while
 * appendData works on the existing file itself.
 */
#include "platform/FileOperations.h"

#include "platform/FileBoundary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FileOperations
{
    namespace
    {
        using FileBoundary::Change;

        std::string pathOf (const juce::File& file)
        {
            return file.getFullPathName().toStdString();
        }

        // The error number is a parameter because a later call, a close for instance, may
        // overwrite errno; code that cleans up first keeps the number and passes it here.
        juce::Result failure (const juce::String& what, const juce::File& file, int error)
        {
            return juce::Result::fail (what + " " + file.getFullPathName() + ": " + juce::String (std::strerror (error)));
        }

        // The folder an entry lies in, opened first, so that the change is
        // made relative to the very folder that was judged (with a guard,
        // through its descriptor) whatever the path leads to afterwards.
        class EntryFolder
        {
        public:
            // Ends in one of four states: ready; no name; folder not opened, with error set; or
            // refused, where fd is open but status has failed and error is 0. Callers must
            // therefore ask isOk() and not look at fd, and a refusal can be told from a missing
            // folder by error.
            EntryFolder (const juce::File& entryFile, const Guard* guard, Change change)
                : entry (entryFile), name (entryFile.getFileName().toStdString())
            {
                if (name.empty())
                {
                    status = juce::Result::fail ("no file name: " + entry.getFullPathName());
                    return;
                }

                // O_PATH needs no read permission on the folder and is enough for the calls made
                // relative to it. Links in the parent path are followed here, which is why the
                // guard is given the descriptor that came out of it.
                fd = ::open (pathOf (entry.getParentDirectory()).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

                if (fd < 0)
                {
                    error = errno;
                    status = failure ("cannot open the folder of", entry, error);
                    return;
                }

                if (guard != nullptr)
                    if (const auto reason = guard->refusalInFolder (fd, entry.getFileName(), entry, change); reason.isNotEmpty())
                        status = juce::Result::fail ("refused " + entry.getFullPathName() + ": " + reason);
            }

            ~EntryFolder()
            {
                if (fd >= 0)
                    ::close (fd);
            }

            bool isOk() const           { return status.wasOk(); }
            const char* entryName() const  { return name.c_str(); }

            // The descriptor goes to whoever outlives this object.
            int release()
            {
                const auto kept = fd;
                // Without this the destructor would close the descriptor under its new owner.
                fd = -1;
                return kept;
            }

            juce::File entry;
            std::string name;
            int fd = -1;
            int error = 0;
            juce::Result status = juce::Result::ok();

            JUCE_DECLARE_NON_COPYABLE (EntryFolder)
        };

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

                // Only a name already taken is worth another try; any other error would come back
                // each time, so it ends the loop and stays in error for the caller.
                for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
                {
                    name = "." + target.getFileName() + "." + juce::String::toHexString (random.nextInt64()) + ".tmp";
                    file = childOf (folder, name);
                    fd = ::openat (folderFd, name.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                    error = fd < 0 ? errno : 0;

                    if (fd < 0 && error != EEXIST)
                        break;
                }

                // Kept apart from fd, because closeFile() sets fd to -1 and the destructor must
                // still know that there is a file to remove.
                created = fd >= 0;
            }

            ~TemporaryBeside()
            {
                closeFile();

                if (created && ! placed)
                    ::unlinkat (folderFd, name.toRawUTF8(), 0);
            }

            // May be called repeatedly; the destructor does so after an explicit close. The result
            // of close counts, since some file systems report a failed write only there. fd is
            // given up even on failure: Linux has released the number by then, and a second close
            // could hit a descriptor opened since.
            bool closeFile()
            {
                if (fd < 0)
                    return true;

                const auto ok = ::close (fd) == 0;
                error = ok ? 0 : errno;
                fd = -1;
                return ok;
            }

            // Borrowed and not closed here. Its owner must live longer, because the destructor
            // unlinks through it; that is why the users of this class declare their EntryFolder
            // first.
            int folderFd;
            int fd = -1;
            int error = 0;
            // placed means that the destructor must leave the name alone, be it renamed into place
            // or taken over by a PendingFile.
            bool created = false, placed = false;
            juce::String name;
            juce::File file;
        };

        // A write may take fewer bytes than offered, so the rest is offered again until nothing is
        // left. With numBytes 0 it succeeds without a call. On failure some bytes may already be
        // in the file; callers drop the file or cut it back.
        bool writeAll (int fd, const void* data, size_t numBytes, int& error)
        {
            auto* bytes = static_cast<const char*> (data);

            while (numBytes > 0)
            {
                const auto written = ::write (fd, bytes, numBytes);

                if (written < 0 && errno == EINTR)
                    continue;

                // A write that takes nothing would repeat forever, and it sets no errno, so EIO is
                // reported for it.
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
        int lookAtRegular (int folderFd, const char* name, bool followLink, int& error, bool& notRegular)
        {
            notRegular = false;
            // With O_PATH and O_NOFOLLOW a link is not an error: the descriptor then stands for
            // the link itself, and the S_ISREG test below turns it down as not regular.
            const int looked = ::openat (folderFd, name, O_PATH | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));

            if (looked < 0)
            {
                error = errno;
                return -1;
            }

            struct stat info {};

            if (::fstat (looked, &info) != 0 || ! S_ISREG (info.st_mode))
            {
                // Only fills the place of an errno; callers that tell the two cases apart look at
                // notRegular. After a failed openat notRegular stays false and error holds the
                // true cause.
                error = EINVAL;
                notRegular = true;
                ::close (looked);
                return -1;
            }

            return looked;
        }

        // The very file that was looked at, opened for reading or writing
        // through its descriptor, whatever took its name meanwhile.
        int openLookedAt (int looked, int flags, int& error)
        {
            struct stat info {}, opened {};

            if (::fstat (looked, &info) != 0)
            {
                error = errno;
                return -1;
            }

            // An O_PATH descriptor can neither be read nor written. Opening its entry in /proc
            // gives a usable descriptor of the same inode without going through the name again, so
            // a rename in between changes nothing.
            const auto again = "/proc/self/fd/" + std::to_string (looked);
            int fd = ::open (again.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            error = fd < 0 ? errno : 0;

            // Device and inode together identify a file. Should they differ from what was looked
            // at, the new descriptor is dropped and EAGAIN is reported.
            if (fd >= 0 && (::fstat (fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino
                            || ! S_ISREG (opened.st_mode)))
            {
                ::close (fd);
                fd = -1;
                error = EAGAIN;
            }

            return fd;
        }

        // Both, for the program's own names, where a link is never followed.
        int openRegularAt (int folderFd, const char* name, int flags, int& error, bool& notRegular)
        {
            // error comes from whichever of the two steps failed; notRegular can be set only by
            // this first one. The looked-at descriptor is needed just until the second open is
            // done.
            const int looked = lookAtRegular (folderFd, name, false, error, notRegular);

            if (looked < 0)
                return -1;

            const int fd = openLookedAt (looked, flags, error);
            ::close (looked);
            return fd;
        }

        // The mode a replacement should get: an existing regular file's own.
        bool existingMode (int folderFd, const char* name, mode_t& mode)
        {
            struct stat info {};

            // For a link, a folder or a missing entry the answer is false and mode stays
            // untouched; the caller then leaves the new file with the mode it was created with.
            if (::fstatat (folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (info.st_mode))
                return false;

            mode = info.st_mode & 07777;
            return true;
        }

        // Renames the finished file over the target, or without replace
        // links it there only when nothing is there (no check-then-rename gap).
        juce::Result putInPlace (int folderFd, const char* finished, const EntryFolder& target, bool replace)
        {
            if (replace)
            {
                // A rename within one file system swaps the entry in a single step, so another
                // process finds either the old file or the new one under the name, never a gap.
                if (::renameat (folderFd, finished, target.fd, target.entryName()) != 0)
                    return failure ("cannot replace", target.entry, errno);
            }
            else
            {
                // linkat fails with EEXIST when the name is taken, which makes the test and the
                // placing one step. The file has two names until the temporary one is removed; on
                // failure the temporary name is left to its owner.
                if (::linkat (folderFd, finished, target.fd, target.entryName(), 0) != 0)
                    return failure ("cannot place", target.entry, errno);

                ::unlinkat (folderFd, finished, 0);
            }

            return juce::Result::ok();
        }

        // Writes what fill() produces into a temporary beside the target,
        // applies the finishing touches, checks the size and renames it over
        // the target (or links it there when replace is false).
        // The entry a file is renamed over is removed as it is replaced: a
        // device there (the null device) is never swapped for a file.
        constexpr auto placing = Change::remove;

        // fill(fd, expectedSize, error) writes the content and sets the size it should have, or
        // returns false with error set. finish(fd, folder) sets mode and times. Both work on the
        // temporary only, so each return before putInPlace leaves the target unchanged and the
        // temporary to its destructor.
        template <typename Fill, typename Finish>
        juce::Result writeBeside (const juce::File& target, bool replace, const Guard* guard, Fill&& fill, Finish&& finish)
        {
            EntryFolder folder (target, guard, placing);

            if (! folder.isOk())
                return folder.status;

            TemporaryBeside temporary (folder.fd, target);

            if (temporary.fd < 0)
                return failure ("cannot create a file beside", target, temporary.error);

            juce::int64 expectedSize = 0;
            int error = 0;

            if (! fill (temporary.fd, expectedSize, error))
                return failure ("cannot write", temporary.file, error);

            // Must come after fill: a later write would set the modification time anew and could
            // clear mode bits.
            if (auto result = finish (temporary.fd, folder); result.failed())
                return result;

            struct stat info {};

            // The content has to reach the disk before the name points to it; otherwise a crash
            // after the rename could leave the target name with an empty or partial file.
            if (::fsync (temporary.fd) != 0)
                return failure ("cannot write", temporary.file, errno);

            // A last check by the file system's own count: with 100 bytes expected and 60 in the
            // file, the target is not touched.
            if (::fstat (temporary.fd, &info) != 0 || (juce::int64) info.st_size != expectedSize)
                return juce::Result::fail ("the written size is wrong: " + temporary.file.getFullPathName());

            // Closed before the rename, so that an error reported only by close can still stop it.
            if (! temporary.closeFile())
                return failure ("cannot write", temporary.file, temporary.error);

            auto placed = putInPlace (folder.fd, temporary.name.toRawUTF8(), folder, replace);
            // After a failure this stays false and the destructor removes the temporary.
            temporary.placed = placed.wasOk();
            return placed;
        }

        // A link at source is followed, so its file's content is copied. The status taken right
        // after opening serves twice: its size shows in fill whether the source changed, and its
        // mode and times go to the copy in finish.
        juce::Result copyInto (const juce::File& source, const juce::File& target, bool replace, const Guard* guard,
                               const std::function<bool()>& shouldStop)
        {
            // Without O_NONBLOCK opening a FIFO waits for a writer that may
            // never come; only a regular file is read, and it never blocks.
            const int in = ::open (pathOf (source).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

            if (in < 0)
                return failure ("cannot read", source, errno);

            struct stat info {};

            if (::fstat (in, &info) != 0 || ! S_ISREG (info.st_mode))
            {
                ::close (in);
                return juce::Result::fail ("not a file: " + source.getFullPathName());
            }

            auto fill = [&] (int out, juce::int64& expected, int& error)
            {
                std::vector<char> buffer (1 << 16);

                for (;;)
                {
                    // Asked before each block of 64 KiB, so a stop takes effect after at most one
                    // more block. It ends as ECANCELED, and the temporary goes away like after any
                    // other failure.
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
                    {
                        // A source that changed while it was read is not copied.
                        error = expected == (juce::int64) info.st_size ? 0 : EAGAIN;
                        return error == 0;
                    }

                    if (! writeAll (out, buffer.data(), (size_t) got, error))
                        return false;

                    // Counts what was read, so writeBeside compares the temporary with the bytes
                    // really passed on and not with the size the source once had.
                    expected += got;
                }
            };

            auto finish = [&] (int out, const EntryFolder&)
            {
                // futimens expects the access time first and the modification time second.
                const struct timespec times[2] { info.st_atim, info.st_mtim };

                // The copy belongs to whoever runs the program, so it must not inherit the right
                // to run as the source's owner or group: 04755 becomes 0755. The sticky bit is
                // kept.
                if (::fchmod (out, info.st_mode & 07777 & ~(mode_t) (S_ISUID | S_ISGID)) != 0
                    || ::futimens (out, times) != 0)
                    return failure ("cannot set the mode or time of", target, errno);

                return juce::Result::ok();
            };

            auto result = writeBeside (target, replace, guard, fill, finish);
            ::close (in);
            return result;
        }

        // Removes a file, a link itself or a whole tree, and returns true when the entry is gone
        // at the end, even if something else removed it first. The walk goes from descriptor to
        // descriptor by single names, so moving a parent folder meanwhile cannot lead it
        // elsewhere.
        bool removeEntryAt (int folderFd, const char* name, int depth)
        {
            struct stat info {};

            if (::fstatat (folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT;

            if (! S_ISDIR (info.st_mode))
                return ::unlinkat (folderFd, name, 0) == 0 || errno == ENOENT;

            // One descriptor per level: a tree deeper than this is left alone.
            constexpr int maxDepth = 200;

            // The first entry has depth 0, so a folder at depth 200 is still entered and one at
            // 201 is not. The false travels up and keeps the folders above it, though their other
            // entries may be gone already.
            if (depth > maxDepth)
                return false;

            // If a link took the folder's name since the fstatat above, O_NOFOLLOW makes this fail
            // instead of emptying the folder it leads to. O_PATH would not do here, since the
            // entries must be read.
            const int fd = ::openat (folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

            if (fd < 0)
                return false;

            // On success the stream owns fd and closedir closes it; only after a failure is it
            // closed directly.
            auto* folder = ::fdopendir (fd);

            if (folder == nullptr)
            {
                ::close (fd);
                return false;
            }

            // The names are collected before anything is removed, because what readdir returns
            // while the folder changes is not defined, and its entry may be overwritten by the
            // next call.
            std::vector<std::string> names;

            while (auto* entry = ::readdir (folder))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    names.emplace_back (entry->d_name);

            // In the loop the removal stands to the left of && ok, so the other children are still
            // removed after one has failed.
            bool ok = true;

            for (const auto& child : names)
                ok = removeEntryAt (::dirfd (folder), child.c_str(), depth + 1) && ok;

            ::closedir (folder);
            return ok && (::unlinkat (folderFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
        }
    }

    // A link at the target is replaced by a plain file, and what it led to stays as it was. With
    // numBytes 0 the target becomes an empty file.
    juce::Result replaceWithData (const juce::File& target, const void* data, size_t numBytes, const Guard* guard)
    {
        auto fill = [&] (int out, juce::int64& expected, int& error)
        {
            expected = (juce::int64) numBytes;
            return writeAll (out, data, numBytes, error);
        };

        auto finish = [&] (int out, const EntryFolder& folder)
        {
            mode_t mode = 0;

            // Set on the temporary, so the target never shows a wider mode: a file with 0600 is
            // 0600 again from the moment of the rename. A new file keeps 0666 less the umask, 0644
            // with a umask of 022.
            if (existingMode (folder.fd, folder.entryName(), mode) && ::fchmod (out, mode) != 0)
                return failure ("cannot set the mode of", target, errno);

            return juce::Result::ok();
        };

        return writeBeside (target, true, guard, fill, finish);
    }

    // Does not create the file: a missing target fails with "cannot open". Unlike the functions
    // built on writeBeside it changes the file in place, so a link to it stays a link and other
    // hard links see the new bytes.
    juce::Result appendData (const juce::File& target, const void* data, size_t numBytes, const Guard* guard)
    {
        // Judged first, in the folder opened for it; the file is then opened
        // there as itself, and only a regular file: a FIFO put there would
        // block the open until a reader came, and a device never ends.
        EntryFolder folder (target, guard, Change::write);

        if (! folder.isOk())
            return folder.status;

        // A link at the name leads to the file appended to; what it leads
        // to is judged by the descriptor before anything is opened.
        int error = 0;
        bool notRegular = false;
        const int looked = lookAtRegular (folder.fd, folder.entryName(), true, error, notRegular);

        if (looked < 0)
            return notRegular ? juce::Result::fail ("not a file: " + target.getFullPathName())
                              : failure ("cannot open", target, error);

        if (guard != nullptr)
        {
            // The first judgement covered the folder and the name. A link at that name may lead
            // out of the folder, so the file it reached is judged again by its descriptor.
            if (const auto reason = guard->refusalOfOpenedFile (looked, target); reason.isNotEmpty())
            {
                ::close (looked);
                return juce::Result::fail ("refused " + target.getFullPathName() + ": " + reason);
            }
        }

        // With O_APPEND the kernel moves to the end at each write, so bytes another process has
        // appended in the meantime are not overwritten.
        const int fd = openLookedAt (looked, O_WRONLY | O_APPEND, error);
        ::close (looked);

        if (fd < 0)
            return failure ("cannot open", target, error);

        struct stat info {};
        auto result = juce::Result::ok();

        // This status also gives the length to go back to, so it has to be taken before the first
        // write.
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            result = juce::Result::fail ("not a file: " + target.getFullPathName());

        if (result.wasOk())
        {
            error = 0;

            // If 300 of 500 bytes reach a file of 1000 before the disk is full, it is cut back to
            // 1000, so no half record stays. The write's error is the one reported, whatever the
            // cutting returns.
            if (! writeAll (fd, data, numBytes, error))
            {
                (void) ::ftruncate (fd, info.st_size);
                result = failure ("cannot write", target, error);
            }
        }

        if (::close (fd) != 0 && result.wasOk())
            result = failure ("cannot write", target, errno);

        return result;
    }

    // For an entry whose size, mode and time were declared beforehand. The stream must deliver
    // exactly expectedBytes, or nothing is placed.
    juce::Result placeFromStream (const juce::File& target, juce::InputStream& in, juce::int64 expectedBytes,
                                  int mode, juce::Time modified, bool replace, const Guard* guard)
    {
        auto fill = [&] (int out, juce::int64& expected, int& error)
        {
            std::vector<char> buffer (1 << 16);
            juce::int64 total = 0;
            expected = expectedBytes;

            for (;;)
            {
                // One byte more than declared is enough to know the stream lies.
                const auto wanted = (int) juce::jmin ((juce::int64) buffer.size(), expectedBytes + 1 - total);

                // With expectedBytes 10 the first read asks for 11. If 11 come, wanted is 0 and
                // the loop ends with a total that does not match; if 10 come, one more byte is
                // asked for and the end of the stream confirms the size. A negative size gets here
                // at once and fails below.
                if (wanted <= 0)
                    break;

                const auto got = in.read (buffer.data(), wanted);

                if (got <= 0)
                    break;

                if (! writeAll (out, buffer.data(), (size_t) got, error))
                    return false;

                total += got;
            }

            error = total == expectedBytes ? 0 : EBADMSG;
            return error == 0;
        };

        auto finish = [&] (int out, const EntryFolder&)
        {
            // The time is kept in whole seconds: 1500 ms becomes 1 s and no nanoseconds.
            const auto seconds = modified.toMilliseconds() / 1000;
            const struct timespec times[2] { { seconds, 0 }, { seconds, 0 } };

            // Only the permission bits of the declared mode are used: 04755 becomes 0755, so a
            // stream cannot hand out setuid, setgid or sticky bits.
            if (::fchmod (out, (mode_t) mode & 0777) != 0 || ::futimens (out, times) != 0)
                return failure ("cannot set the mode or time of", target, errno);

            return juce::Result::ok();
        };

        return writeBeside (target, replace, guard, fill, finish);
    }

    // For a stream of unknown length. A read of 0 or less may mean the end or a failure, so
    // endedComplete is asked once the reading is over and decides whether the content may be
    // placed; it must be callable. The new file keeps the mode the temporary was created with.
    juce::Result placeWholeStream (const juce::File& target, juce::InputStream& in, bool replace,
                                   const std::function<bool()>& endedComplete, const Guard* guard)
    {
        auto fill = [&] (int out, juce::int64& expected, int& error)
        {
            std::vector<char> buffer (1 << 16);
            expected = 0;

            for (;;)
            {
                const auto got = in.read (buffer.data(), (int) buffer.size());

                if (got <= 0)
                    break;

                if (! writeAll (out, buffer.data(), (size_t) got, error))
                    return false;

                expected += got;
            }

            error = endedComplete() ? 0 : EBADMSG;
            return error == 0;
        };

        return writeBeside (target, replace, guard, fill, [] (int, const EntryFolder&) { return juce::Result::ok(); });
    }

    //==============================================================================
    OutputFile::OutputFile (int descriptor)
        : fd (descriptor), buffer (1 << 16)
    {
    }

    // The object owns the descriptor it was given, so bytes still in the buffer have to go out
    // before it is closed.
    OutputFile::~OutputFile()
    {
        writeBuffered();
        ::close (fd);
    }

    // A failure sticks: once status has failed nothing more is written, and write() refuses all
    // later data, so the file gets no content with a hole in it.
    bool OutputFile::writeBuffered()
    {
        int error = 0;

        if (buffered > 0 && status.wasOk() && ! writeAll (fd, buffer.getData(), buffered, error))
            status = juce::Result::fail ("cannot write: " + juce::String (std::strerror (error)));

        // Emptied after a failure as well: some of these bytes may be in the file already, and a
        // second attempt would write them twice.
        buffered = 0;
        return status.wasOk();
    }

    void OutputFile::flush()
    {
        writeBuffered();
    }

    bool OutputFile::setPosition (juce::int64 newPosition)
    {
        // The buffered bytes belong at the old position, so they must be written before the
        // descriptor moves.
        if (! writeBuffered() || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;

        position = newPosition;
        return true;
    }

    bool OutputFile::write (const void* data, size_t numBytes)
    {
        if (status.failed())
            return false;

        // With 65000 bytes waiting in the buffer of 65536, another 1000 do not fit: the 65000 are
        // written first and the 1000 then start a new buffer.
        if (buffered + numBytes > buffer.getSize())
        {
            if (! writeBuffered())
                return false;

            // A block of the buffer's size or more goes straight to the file. The buffer was
            // emptied just above, so the order of the bytes holds.
            if (numBytes >= buffer.getSize())
            {
                int error = 0;

                if (! writeAll (fd, data, numBytes, error))
                {
                    status = juce::Result::fail ("cannot write: " + juce::String (std::strerror (error)));
                    return false;
                }

                position += (juce::int64) numBytes;
                return true;
            }
        }

        std::memcpy (static_cast<char*> (buffer.getData()) + buffered, data, numBytes);
        buffered += numBytes;
        // Counts bytes as soon as they are accepted, so it runs ahead of the descriptor's own
        // offset by what is still buffered.
        position += (juce::int64) numBytes;
        return true;
    }

    //==============================================================================
    PendingFile::PendingFile (const juce::File& targetFile, const Guard* guard)
        : target (targetFile)
    {
        // The guard is asked once, here. Later steps use the kept descriptor, so they stay in this
        // folder even if the path comes to lead elsewhere.
        EntryFolder folder (target, guard, placing);

        if (! folder.isOk())
        {
            status = folder.status;
            return;
        }

        TemporaryBeside temporary (folder.fd, target);

        if (temporary.fd < 0)
        {
            status = failure ("cannot create a file beside", target, temporary.error);
            return;
        }

        // The name is ours from here on; the file is opened again through
        // the folder whenever it is written or placed.
        temporary.placed = true;
        temporary.closeFile();
        file = temporary.file;
        // Done last, so after an early return the EntryFolder still closes its descriptor. From
        // here folderFd >= 0 means that the temporary exists and this object must clean up.
        folderFd = folder.release();
    }

    PendingFile::~PendingFile()
    {
        if (folderFd < 0)
            return;

        // A file that was never placed is removed with the object. This goes through the folder's
        // descriptor and so must precede its close.
        if (! placed)
            ::unlinkat (folderFd, file.getFileName().toRawUTF8(), 0);

        ::close (folderFd);
    }

    std::unique_ptr<OutputFile> PendingFile::createOutputStream() const
    {
        if (folderFd < 0 || placed)
            return {};

        int error = 0;
        bool notRegular = false;
        // O_TRUNC makes each stream start from an empty file, so a second stream discards what the
        // first one wrote. The file is opened by name, hence the check that it is still a regular
        // file and no link.
        const int fd = openRegularAt (folderFd, file.getFileName().toRawUTF8(), O_WRONLY | O_TRUNC, error, notRegular);
        return fd < 0 ? nullptr : std::make_unique<OutputFile> (fd);
    }

    // The stream must be flushed or destroyed first, since bytes in an OutputFile's buffer are not
    // in the file yet and would be missing from what is placed. After a failure placed stays
    // false: the temporary is kept, and placing may be tried again.
    juce::Result PendingFile::place (bool replace, bool keepTargetMode)
    {
        if (status.failed())
            return status;

        if (placed)
            return juce::Result::fail ("already placed: " + target.getFullPathName());

        const auto name = file.getFileName();
        const auto targetName = target.getFileName();
        int error = 0;
        bool notRegular = false;
        // Reading access is enough, because fsync and fchmod work on a descriptor opened this way.
        // The stream that wrote the file had a descriptor of its own.
        const int fd = openRegularAt (folderFd, name.toRawUTF8(), O_RDONLY, error, notRegular);

        if (fd < 0)
            return notRegular ? juce::Result::fail ("not a file: " + file.getFullPathName()) : failure ("cannot read", file, error);

        struct stat info {};
        mode_t mode = 0;
        auto result = juce::Result::ok();

        // The first failure ends the chain, and the close below is reached either way. As in
        // writeBeside, the content is synced and the mode set before the name changes.
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            result = juce::Result::fail ("not a file: " + file.getFullPathName());
        else if (::fsync (fd) != 0)
            result = failure ("cannot write", file, errno);
        else if (replace && keepTargetMode && existingMode (folderFd, targetName.toRawUTF8(), mode) && ::fchmod (fd, mode) != 0)
            result = failure ("cannot set the mode of", target, errno);

        if (::close (fd) != 0 && result.wasOk())
            result = failure ("cannot write", file, errno);

        if (result.failed())
            return result;

        // Both names lie in the same folder, so neither call can meet a file system border.
        // Without replace a target that has appeared meanwhile makes linkat fail and stays as it
        // is.
        if (replace ? ::renameat (folderFd, name.toRawUTF8(), folderFd, targetName.toRawUTF8()) != 0
                    : ::linkat (folderFd, name.toRawUTF8(), folderFd, targetName.toRawUTF8(), 0) != 0)
            return failure (replace ? "cannot replace" : "cannot place", target, errno);

        if (! replace)
            ::unlinkat (folderFd, name.toRawUTF8(), 0);

        placed = true;
        return juce::Result::ok();
    }

    juce::Result copyFile (const juce::File& source, const juce::File& target, const Guard* guard,
                           const std::function<bool()>& shouldStop)
    {
        return copyInto (source, target, true, guard, shouldStop);
    }

    juce::Result moveWithoutReplacing (const juce::File& source, const juce::File& target, const Guard* guard,
                                       const std::function<bool()>& shouldStop)
    {
        // Both ends are opened and judged first; the move is made between
        // the two folders that were judged.
        EntryFolder from (source, guard, Change::remove);

        if (! from.isOk())
            return from.status;

        EntryFolder to (target, guard, Change::remove);

        if (! to.isOk())
            return to.status;

        // A link moved, or a folder that holds links, leads elsewhere from
        // its new place: judged there before it goes.
        if (guard != nullptr)
            if (const auto reason = guard->refusalOfMove (source, target); reason.isNotEmpty())
                return juce::Result::fail ("refused " + source.getFullPathName() + ": " + reason);

        // The kernel tests for an existing target and moves in one step, so a file created at the
        // last moment is not overwritten. It works for files, links and folders alike within a
        // file system.
        if (::renameat2 (from.fd, from.entryName(), to.fd, to.entryName(), RENAME_NOREPLACE) == 0)
            return juce::Result::ok();

        // Kept now, because the fstatat below overwrites errno and the choice of a fallback
        // depends on it.
        const auto error = errno;
        struct stat info {};

        if (::fstatat (from.fd, from.entryName(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return failure ("cannot move", source, errno);

        if (error == EINVAL || error == ENOSYS || error == ENOTSUP)
        {
            // A file system without RENAME_NOREPLACE: a hard link fails on an
            // existing name just as well. Folders cannot be linked.
            if (S_ISDIR (info.st_mode))
                return failure ("cannot move", source, error);

            // With no flags linkat links a symbolic link itself and does not follow it, so the
            // move keeps it a link.
            if (::linkat (from.fd, from.entryName(), to.fd, to.entryName(), 0) != 0)
                return failure ("cannot move to", target, errno);

            ::unlinkat (from.fd, from.entryName(), 0);
            return juce::Result::ok();
        }

        // EXDEV means that the two folders lie on different file systems, where only a copy helps.
        // That is done for regular files alone; a folder or a link fails below with the error of
        // the rename. The copy does not replace either, so the promise of the name holds here too.
        if (error == EXDEV && S_ISREG (info.st_mode))
        {
            if (auto copied = copyInto (source, target, false, guard, shouldStop); copied.failed())
                return copied;

            // The source goes only after the copy is complete and in place. If it cannot be
            // removed, both files exist, and the message says so.
            if (::unlinkat (from.fd, from.entryName(), 0) != 0)
                return failure ("copied, but cannot remove", source, errno);

            return juce::Result::ok();
        }

        return failure ("cannot move", source, error);
    }

    bool deleteWithoutFollowing (const juce::File& entry, const Guard* guard)
    {
        EntryFolder folder (entry, guard, Change::remove);

        // If the folder is missing, so is the entry, and that counts as deleted. A refusal leaves
        // error at 0 and so gives false.
        if (! folder.isOk())
            return folder.error == ENOENT;

        return removeEntryAt (folder.fd, folder.entryName(), 0);
    }

    juce::Result removeEntry (const juce::File& entry, const Guard* guard)
    {
        EntryFolder folder (entry, guard, Change::remove);

        if (! folder.isOk())
            return folder.status;

        struct stat info {};

        // Removes a single entry: a folder must be empty, and a link goes without its target.
        // Unlike deleteWithoutFollowing, an entry that is not there is reported as a failure.
        if (::fstatat (folder.fd, folder.entryName(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || ::unlinkat (folder.fd, folder.entryName(), S_ISDIR (info.st_mode) ? AT_REMOVEDIR : 0) != 0)
            return failure ("cannot remove", entry, errno);

        return juce::Result::ok();
    }

    juce::Result makeFolders (const juce::File& folder, const Guard* guard)
    {
        if (folder == juce::File())
            return juce::Result::fail ("no folder");

        // Up to the nearest part that is there; the rest is made below it.
        juce::Array<juce::File> missing;
        auto existing = folder;
        struct stat info {};

        // For "/a/b/c" where only "/a" exists, c is noted first and b is inserted before it, so
        // the list reads from the top down, in the order the folders must be made. stat follows
        // links, so the part that is there may be a link to a folder.
        while (::stat (pathOf (existing).c_str(), &info) != 0)
        {
            if (errno != ENOENT || existing.getParentDirectory() == existing)
                return failure ("cannot make the folder", folder, errno);

            missing.insert (0, existing);
            existing = existing.getParentDirectory();
        }

        if (! S_ISDIR (info.st_mode))
            return juce::Result::fail ("not a folder: " + existing.getFullPathName());

        // Nothing will be changed then, so the guard is not asked.
        if (missing.isEmpty())
            return juce::Result::ok();

        int fd = ::open (pathOf (existing).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

        if (fd < 0)
            return failure ("cannot open", existing, errno);

        // What is judged is the whole chain below the folder really opened:
        // each part is then made in the one before it, never through a link.
        if (guard != nullptr)
        {
            if (const auto reason = guard->refusalInFolder (fd, folder.getRelativePathFrom (existing), folder, Change::write);
                reason.isNotEmpty())
            {
                ::close (fd);
                return juce::Result::fail ("refused " + folder.getFullPathName() + ": " + reason);
            }
        }

        auto result = juce::Result::ok();

        for (const auto& next : missing)
        {
            const auto name = next.getFileName();

            // EEXIST is no failure, as another process may have made the same folder meanwhile. If
            // something other than a folder has the name, the openat below fails.
            if (::mkdirat (fd, name.toRawUTF8(), 0777) != 0 && errno != EEXIST)
            {
                result = failure ("cannot make the folder", next, errno);
                break;
            }

            // Never into a link that took the name meanwhile.
            const int inner = ::openat (fd, name.toRawUTF8(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close (fd);
            // The new folder becomes the base for the next part, so one descriptor is held at a
            // time, however long the chain is.
            fd = inner;

            if (fd < 0)
            {
                result = failure ("cannot make the folder", next, errno);
                break;
            }
        }

        // After a failed openat fd is -1 and its parent is already closed; in the other cases the
        // last folder is still open.
        if (fd >= 0)
            ::close (fd);

        return result;
    }

    juce::Result makeLink (const juce::String& linkText, const juce::File& at, const Guard* guard)
    {
        EntryFolder folder (at, guard, Change::write);

        if (! folder.isOk())
            return folder.status;

        // Judged by where its text will lead from where it will stand.
        if (guard != nullptr)
            if (const auto reason = guard->refusalOfLink (at, linkText); reason.isNotEmpty())
                return juce::Result::fail ("refused " + at.getFullPathName() + ": " + reason);

        // The text is stored as given and need not lead to anything that exists. symlinkat fails
        // if the name is taken, so an existing entry is not replaced.
        if (::symlinkat (linkText.toRawUTF8(), folder.fd, folder.entryName()) != 0)
            return failure ("cannot make the link", at, errno);

        return juce::Result::ok();
    }

    bool isReadOnly (const juce::File& file)
    {
        struct stat info {};
        const auto path = pathOf (file);

        // What cannot be reached and folders both count as not read-only, so false does not prove
        // that a file can be written.
        if (::stat (path.c_str(), &info) != 0 || S_ISDIR (info.st_mode))
            return false;

        // Both tests are needed: for root, access allows writing even to a file of mode 0444,
        // which only the missing owner bit gives away, while access also knows a read-only mount
        // or a file owned by someone else.
        return (info.st_mode & S_IWUSR) == 0 || ::access (path.c_str(), W_OK) != 0;
    }

    bool isSymbolicLink (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (pathOf (file).c_str(), &info) == 0 && S_ISLNK (info.st_mode);
    }

    // True for two hard links of one file and for a link and its target, since stat follows links.
    // If either path leads nowhere the answer is false, even when both are the same path.
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        struct stat first {}, second {};

        return ::stat (pathOf (a).c_str(), &first) == 0 && ::stat (pathOf (b).c_str(), &second) == 0
            && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    bool isRegularFile (const juce::File& file)
    {
        struct stat info {};
        return file != juce::File() && ::stat (pathOf (file).c_str(), &info) == 0 && S_ISREG (info.st_mode);
    }

    // On failure bytes is empty and problem, if given, holds the kind of failure. The messages
    // start with a verb and name no file, so the caller can put its own name in front.
    juce::Result readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes, ReadProblem* problem)
    {
        bytes.reset();
        const auto path = pathOf (file);
        struct stat info {};

        const auto fail = [&] (ReadProblem why, const juce::String& text)
        {
            bytes.reset();

            if (problem != nullptr)
                *problem = why;

            return juce::Result::fail (text);
        };

        const auto tooLarge = [&] { return fail (ReadProblem::tooLarge, "is larger than " + juce::String ((juce::int64) maxBytes) + " bytes"); };

        if (problem != nullptr)
            *problem = ReadProblem::none;

        if (file == juce::File())
            return fail (ReadProblem::missing, "names no file");

        // The path check keeps a device from even being opened (opening one
        // can have effects); the descriptor check closes the gap after it.
        if (::stat (path.c_str(), &info) != 0)
            return fail (errno == ENOENT || errno == ENOTDIR ? ReadProblem::missing : ReadProblem::failed,
                         "cannot be read: " + juce::String (std::strerror (errno)));

        if (! S_ISREG (info.st_mode))
            return fail (ReadProblem::notRegular, "is not a regular file");

        if ((juce::uint64) info.st_size > maxBytes)
            return tooLarge();

        const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

        if (fd < 0)
            return fail (errno == ENOENT ? ReadProblem::missing : ReadProblem::failed,
                         "cannot be read: " + juce::String (std::strerror (errno)));

        // Closes the descriptor on each of the returns that follow, the successful one included.
        struct Closer { int fd; ~Closer() { ::close (fd); } } closer { fd };

        // Asked of the opened file this time, since another one may have taken the name after the
        // first check. The size is tested again for the same reason.
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            return fail (ReadProblem::notRegular, "is not a regular file");

        if ((juce::uint64) info.st_size > maxBytes)
            return tooLarge();

        // Read to the end rather than trusting st_size: the file may grow.
        bytes.ensureSize ((size_t) info.st_size);
        size_t filled = 0;
        std::vector<char> buffer (65536);

        for (;;)
        {
            const auto got = ::read (fd, buffer.data(), buffer.size());

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
                return fail (ReadProblem::failed, "cannot be read: " + juce::String (std::strerror (errno)));

            if (got == 0)
                break;

            // Tested before the block grows, so it never holds more than maxBytes: with a limit of
            // 100 and 90 bytes filled, 10 more fit and 11 fail.
            if (filled + (size_t) got > maxBytes)
                return tooLarge();

            bytes.ensureSize (filled + (size_t) got);
            bytes.copyFrom (buffer.data(), (int) filled, (size_t) got);
            filled += (size_t) got;
        }

        // If the file shrank after its size was taken, the block is larger than what was read;
        // this cuts it to the bytes that came.
        bytes.setSize (filled);
        return juce::Result::ok();
    }

    // Gives a direct child or an empty file: a name with a slash, "." or ".." could lead out of
    // the folder and is turned down. Callers have to test for the empty file.
    juce::File childOf (const juce::File& folder, const juce::String& name)
    {
        if (folder == juce::File() || name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
            return {};

        auto path = folder.getFullPathName();

        // Only the root's path ends in a slash already; adding one there would give "//name".
        if (! path.endsWithChar ('/'))
            path << '/';

        return juce::File::createFileWithoutCheckingPath (path + name);
    }

    juce::File pathFrom (const juce::File& base, const juce::String& path)
    {
        if (path.isEmpty())
            return {};

        // An absolute path ignores base. A relative one needs it, so an empty base gives an empty
        // file.
        auto file = path.startsWithChar ('/') ? juce::File::createFileWithoutCheckingPath ("/") : base;

        if (file == juce::File())
            return {};

        for (const auto& part : juce::StringArray::fromTokens (path, "/", {}))
        {
            if (part.isEmpty() || part == ".")
                continue;

            // Works on the text alone and follows no link: from "/a", "b/../c" gives "/a/c"
            // whatever b is. Above the root ".." stays at the root.
            file = part == ".." ? file.getParentDirectory() : childOf (file, part);
        }

        return file;
    }
}
