/*
 * Creates a target's new contents from memory, a stream or another file, and can put off the
 * flushing of many files to one later step. Each writer gives writeBeside a fill function, which
 * writes the bytes and tells the length expected, and a finish function, which sets mode or times
 * on the same descriptor. DeferredFlush collects descriptors until flush() syncs files before
 * folders; past a limit it keeps one descriptor per file system and syncs those whole.
 */
#include "platform/FileOperationsInternal.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace FileOperations
{
    using namespace detail;

    juce::Result replaceWithData (Place& place, const void* data, size_t numBytes)
    {
        const auto& target = place.entry;

        auto fill = [&] (int out, juce::int64& expected, int& error)
        {
            expected = (juce::int64) numBytes;
            return writeAll (out, data, numBytes, error);
        };

        auto finish = [&] (int out, const Place& folder)
        {
            mode_t mode = 0;

            // The new file is a separate inode and would not carry the old one's mode, so the mode
            // is copied when a target exists.
            if (existingMode (folder.folderFd, folder.name.c_str(), mode) && ::fchmod (out, mode) != 0)
                return failure ("cannot set the mode of", target, errno);

            return juce::Result::ok();
        };

        return writeBeside (place, true, fill, finish);
    }

    juce::Result replaceWithData (const juce::File& target, const void* data, size_t numBytes)
    {
        auto place = openPlace (target);
        return replaceWithData (place, data, numBytes);
    }

    // Succeeds only if the stream yields exactly expectedBytes; both a short and a long one end in
    // EBADMSG. The mode and time come from the caller, not from a file already there.
    juce::Result placeFromStream (Place& place, juce::InputStream& in, juce::int64 expectedBytes,
                                  int mode, juce::Time modified, bool replace, DeferredFlush* deferred)
    {
        const auto& target = place.entry;

        auto fill = [&] (int out, juce::int64& expected, int& error)
        {
            std::vector<char> buffer (1 << 16);
            juce::int64 total = 0;
            expected = expectedBytes;

            for (;;)
            {
                // One byte more than declared is enough to know the stream lies.
                const auto wanted = (int) juce::jmin ((juce::int64) buffer.size(), expectedBytes + 1 - total);

                // With 10 bytes declared, 11 are asked for at first. If all 11 come, wanted is 0
                // on the next round and the total of 11 fails the check below.
                if (wanted <= 0)
                    break;

                const auto got = in.read (buffer.data(), wanted);

                // The end and a read error both just leave the loop; the total then shows whether
                // anything is lacking.
                if (got <= 0)
                    break;

                if (! writeAll (out, buffer.data(), (size_t) got, error))
                    return false;

                total += got;
            }

            error = total == expectedBytes ? 0 : EBADMSG;
            return error == 0;
        };

        auto finish = [&] (int out, const Place&)
        {
            // Whole seconds, used for both access and modification time.
            const auto seconds = modified.toMilliseconds() / 1000;
            const struct timespec times[2] { { seconds, 0 }, { seconds, 0 } };

            // The mask leaves only the read, write and execute bits, so a declared 04755 becomes
            // 0755.
            if (::fchmod (out, (mode_t) mode & 0777) != 0 || ::futimens (out, times) != 0)
                return failure ("cannot set the mode or time of", target, errno);

            return juce::Result::ok();
        };

        return writeBeside (place, replace, fill, finish, deferred);
    }

    // For a stream of undeclared length. The expected count is simply what was written and cannot
    // reveal a stream cut short, so endedComplete must tell that.
    juce::Result placeWholeStream (Place& place, juce::InputStream& in, bool replace,
                                   const std::function<bool()>& endedComplete)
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

            // Asked only after the last read, when the stream can know how it ended.
            error = endedComplete() ? 0 : EBADMSG;
            return error == 0;
        };

        return writeBeside (place, replace, fill, [] (int, const Place&) { return juce::Result::ok(); });
    }

    juce::Result placeWholeStream (const juce::File& target, juce::InputStream& in, bool replace,
                                   const std::function<bool()>& endedComplete)
    {
        auto place = openPlace (target);
        return placeWholeStream (place, in, replace, endedComplete);
    }

    //==============================================================================
    DeferredFlush::~DeferredFlush()
    {
        // Only closes: what is held and was not passed through flush() is not synced here.
        closeAll();
    }

    void DeferredFlush::closeAll()
    {
        for (const auto& each : held)
            ::close (each.fd);

        for (const auto& each : fileSystems)
            ::close (each.fd);

        held.clear();
        fileSystems.clear();
    }

    // Keeps a duplicate of fd, so the caller remains free to close its own. Errors are stored and
    // come out of flush().
    void DeferredFlush::holdFile (int fd)
    {
        struct stat info {};

        if (::fstat (fd, &info) != 0)
        {
            fail ("cannot flush the files written", errno);
            return;
        }

        // A file already held, or on a file system to be synced whole, needs no second descriptor.
        if (isHeld (info))
            return;

        const int copy = ::fcntl (fd, F_DUPFD_CLOEXEC, 0);

        if (copy < 0)
        {
            // No descriptor left to keep: flushed now.
            if (::fsync (fd) != 0)
                fail ("cannot flush the files written", errno);

            return;
        }

        hold (copy, info, false);
    }

    void DeferredFlush::note (const Place& place)
    {
        struct stat info {};

        if (! place.isOpen() || ::fstat (place.folderFd, &info) != 0)
        {
            fail ("cannot flush the folders written", place.isOpen() ? errno : EBADF);
            return;
        }

        // A folder already held, or one whose file system will be flushed
        // whole, needs no descriptor of its own.
        if (isHeld (info))
            return;

        // fsync takes no O_PATH descriptor: the folder is opened to read. One
        // that cannot be (only its owner's search right) is no failure, as
        // for a single file's folder.
        const int fd = ::openat (place.folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd < 0)
        {
            if (errno != EACCES)
                fail ("cannot flush the folders written", errno);

            return;
        }

        hold (fd, info, true);
    }

    // Once whole file systems are synced, a matching device is enough, as syncfs covers everything
    // on it. Before that a file or folder is known by device and inode together.
    bool DeferredFlush::isHeld (const struct stat& info) const
    {
        if (wholeFileSystems)
            return std::any_of (fileSystems.begin(), fileSystems.end(), [&] (const Held& each) { return each.device == info.st_dev; });

        return std::any_of (held.begin(), held.end(), [&] (const Held& each) { return each.device == info.st_dev && each.inode == info.st_ino; });
    }

    // Takes ownership of fd: it is either stored, to be closed by closeAll, or closed on the way.
    void DeferredFlush::hold (int fd, const struct stat& info, bool folder)
    {
        if (isHeld (info))
        {
            ::close (fd);
            return;
        }

        if (wholeFileSystems)
        {
            fileSystems.push_back ({ info.st_dev, info.st_ino, fd, false });
            return;
        }

        held.push_back ({ info.st_dev, info.st_ino, fd, folder });

        // The entry that goes over the limit triggers the switch, which lasts until the next
        // flush() and bounds the number of descriptors kept open.
        if (held.size() > heldAtMost)
        {
            wholeFileSystems = true;

            // The list is emptied as it is handed over, so each descriptor has a single owner
            // while holdFileSystemOf keeps or closes it.
            for (const auto& each : std::exchange (held, {}))
                holdFileSystemOf (each);
        }
    }

    // syncfs accepts a descriptor of anything on the file system, so the first one met is kept and
    // the others are closed.
    void DeferredFlush::holdFileSystemOf (const Held& each)
    {
        if (std::any_of (fileSystems.begin(), fileSystems.end(), [&] (const Held& known) { return known.device == each.device; }))
            ::close (each.fd);
        else
            fileSystems.push_back ({ each.device, each.inode, each.fd, false });
    }

    void DeferredFlush::fail (const juce::String& what, int error)
    {
        // Only the first failure is kept; later ones do not overwrite it.
        if (failure.isEmpty())
            failure = what + ": " + juce::String (std::strerror (error));
    }

    // Returns the first failure since the last flush, those met in holdFile and note included, and
    // leaves the object empty and ready for another round.
    juce::Result DeferredFlush::flush()
    {
        // The files before the folders: a name on the disk before its bytes
        // could stand over nothing after a power cut.
        for (const bool folders : { false, true })
        {
            for (const auto& each : held)
            {
                if (each.folder != folders)
                    continue;

                // Some file systems do not support fsync on a folder, so these errors are passed
                // over for folders; for files they count.
                if (::fsync (each.fd) != 0 && ! (folders && (errno == EINVAL || errno == EROFS || errno == ENOTSUP)))
                    fail (folders ? "cannot flush the folders written" : "cannot flush the files written", errno);
            }
        }

        // Has work only after the switch, when held is empty; before it, this list is the empty
        // one.
        for (const auto& each : fileSystems)
            if (::syncfs (each.fd) != 0)
                fail ("cannot flush the files written", errno);

        closeAll();
        wholeFileSystems = false;

        // Taken out and cleared, so that an old failure is not reported again by the next round.
        const auto failed = std::exchange (failure, {});
        return failed.isEmpty() ? juce::Result::ok() : juce::Result::fail (failed);
    }

    //==============================================================================
    juce::Result copyFile (const juce::File& source, Place& target, const std::function<bool()>& shouldStop)
    {
        return copyInto (source, target, true, shouldStop);
    }

    juce::Result copyFile (const juce::File& source, const juce::File& target, const std::function<bool()>& shouldStop)
    {
        auto place = openPlace (target);
        return copyInto (source, place, true, shouldStop);
    }

    namespace detail
    {
        // Serves copyFile, which replaces the target, and the move between file systems, which
        // must not. The source is opened by path and stays open until writeBeside has returned,
        // because fill reads from it.
        juce::Result copyInto (const juce::File& source, Place& place, bool replace,
                               const std::function<bool()>& shouldStop)
        {
            const auto& target = place.entry;

            // Without O_NONBLOCK opening a FIFO waits for a writer that may
            // never come; only a regular file is read, and it never blocks.
            const int in = ::open (pathOf (source).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

            if (in < 0)
                return failure ("cannot read", source, errno);

            struct stat info {};

            // Asked of the descriptor and not the path, so the size, mode and times used below
            // belong to the very file being read.
            if (::fstat (in, &info) != 0 || ! S_ISREG (info.st_mode))
            {
                ::close (in);
                return juce::Result::fail ("not a file: " + source.getFullPathName());
            }

            auto fill = [&] (int out, juce::int64& expected, int& error)
            {
                if (! copyBytes (in, out, expected, error, shouldStop))
                    return false;

                // A source that changed while it was read is not copied.
                error = expected == (juce::int64) info.st_size ? 0 : EAGAIN;
                return error == 0;
            };

            auto finish = [&] (int out, const Place&)
            {
                // These times were taken before the reading, which may itself change the source's
                // access time.
                const struct timespec times[2] { info.st_atim, info.st_mtim };

                // Set-user-ID and set-group-ID are dropped, as the copy may belong to someone
                // else: 04755 becomes 0755, while the sticky bit stays.
                if (::fchmod (out, info.st_mode & 07777 & ~(mode_t) (S_ISUID | S_ISGID)) != 0
                    || ::futimens (out, times) != 0)
                    return failure ("cannot set the mode or time of", target, errno);

                return juce::Result::ok();
            };

            auto result = writeBeside (place, replace, fill, finish);
            ::close (in);
            return result;
        }
    }
}
