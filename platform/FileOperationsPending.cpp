/*
 * Writes a file under a temporary name beside its target and gives it the target's name only after
 * its bytes are flushed. A PendingFile makes the temporary, hands out an OutputFile to fill it,
 * and place() syncs it, renames or links it and syncs the folder. The stream must be flushed or
 * destroyed before place(), which opens a descriptor of its own and cannot see bytes still
 * buffered.
 */
#include "platform/FileOperationsInternal.h"

#include <utility>

namespace FileOperations
{
    using namespace detail;

    //==============================================================================
    OutputFile::OutputFile (int descriptor)
        : fd (descriptor), buffer (1 << 16)
    {
    }

    OutputFile::~OutputFile()
    {
        // A failure here can no longer be reported, so a caller that needs to know must flush
        // before destroying the stream.
        writeBuffered();
        ::close (fd);
    }

    // The first error stays in status and stops all later writing. The buffer counts as empty
    // afterwards either way, so bytes that failed are not tried again.
    bool OutputFile::writeBuffered()
    {
        int error = 0;

        if (buffered > 0 && status.wasOk() && ! writeAll (fd, buffer.getData(), buffered, error))
            status = juce::Result::fail ("cannot write: " + juce::String (std::strerror (error)));

        buffered = 0;
        return status.wasOk();
    }

    void OutputFile::flush()
    {
        writeBuffered();
    }

    bool OutputFile::setPosition (juce::int64 newPosition)
    {
        // The buffered bytes belong at the old position and must go out before the seek.
        if (! writeBuffered() || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;

        position = newPosition;
        return true;
    }

    // Gathers small writes in a buffer of 65,536 bytes. With 65,000 waiting, a write of 1,000
    // empties the buffer and is then held in it, while one of 70,000 empties it and goes straight
    // to the descriptor.
    bool OutputFile::write (const void* data, size_t numBytes)
    {
        if (status.failed())
            return false;

        if (buffered + numBytes > buffer.getSize())
        {
            if (! writeBuffered())
                return false;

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
        position += (juce::int64) numBytes;
        return true;
    }

    //==============================================================================
    PendingFile::PendingFile (const juce::File& targetFile)
        : PendingFile (openPlace (targetFile))
    {
    }

    PendingFile::PendingFile (Place folder)
        : target (folder.entry)
    {
        if (auto way = makeWay (folder); way.failed())
        {
            status = way;
            return;
        }

        TemporaryBeside temporary (folder.folderFd, target);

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
        // The descriptor changes owner; left in folder, it would be closed at the end of this
        // constructor.
        folderFd = std::exchange (folder.folderFd, -1);
    }

    PendingFile::~PendingFile()
    {
        if (folderFd < 0)
            return;

        // Once placed, the temporary name is no longer ours to remove.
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
        // O_TRUNC starts the file over, so a second stream discards what an earlier one wrote.
        const int fd = openRegularAt (folderFd, file.getFileName().toRawUTF8(), O_WRONLY | O_TRUNC, error, notRegular);
        return fd < 0 ? nullptr : std::make_unique<OutputFile> (fd);
    }

    // Succeeds at most once. A failure up to the rename or link leaves placed false, so the call
    // can be repeated and the destructor still cleans up.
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
        const int fd = openRegularAt (folderFd, name.toRawUTF8(), O_RDONLY, error, notRegular);

        if (fd < 0)
            return notRegular ? juce::Result::fail ("not a file: " + file.getFullPathName()) : failure ("cannot read", file, error);

        struct stat info {};
        mode_t mode = 0;
        auto result = juce::Result::ok();

        // The bytes are flushed before the name changes; otherwise a crash could leave the
        // target's name over data that never reached the disk.
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            result = juce::Result::fail ("not a file: " + file.getFullPathName());
        else if (::fsync (fd) != 0)
            result = failure ("cannot write", file, errno);
        else if (replace && keepTargetMode && existingMode (folderFd, targetName.toRawUTF8(), mode) && ::fchmod (fd, mode) != 0)
            result = failure ("cannot set the mode of", target, errno);

        // The descriptor is closed whatever happened, but an earlier error is not overwritten by
        // one from close.
        if (::close (fd) != 0 && result.wasOk())
            result = failure ("cannot write", file, errno);

        if (result.failed())
            return result;

        // rename takes over an existing target in one step, whereas linkat fails if the name
        // exists, which is what a call without replace needs.
        if (replace ? ::renameat (folderFd, name.toRawUTF8(), folderFd, targetName.toRawUTF8()) != 0
                    : ::linkat (folderFd, name.toRawUTF8(), folderFd, targetName.toRawUTF8(), 0) != 0)
            return failure (replace ? "cannot replace" : "cannot place", target, errno);

        if (! replace)
            ::unlinkat (folderFd, name.toRawUTF8(), 0);

        // Set before the folder is synced: even if that sync fails, the file already stands under
        // its new name.
        placed = true;
        return syncFolder (folderFd, target);
    }
}
