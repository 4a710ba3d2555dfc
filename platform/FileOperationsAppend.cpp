#include "platform/FileOperationsInternal.h"

namespace FileOperations
{
    using namespace detail;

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
            if (const auto reason = guard->refusalOfOpenedFile (looked, target); reason.isNotEmpty())
            {
                ::close (looked);
                return juce::Result::fail ("refused " + target.getFullPathName() + ": " + reason);
            }
        }

        const int fd = openLookedAt (looked, O_WRONLY | O_APPEND, error);
        ::close (looked);

        if (fd < 0)
            return failure ("cannot open", target, error);

        struct stat info {};
        auto result = juce::Result::ok();

        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            result = juce::Result::fail ("not a file: " + target.getFullPathName());

        if (result.wasOk())
        {
            error = 0;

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
}
