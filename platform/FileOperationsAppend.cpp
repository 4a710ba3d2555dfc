#include "platform/FileOperationsInternal.h"

namespace FileOperations
{
    using namespace detail;

    juce::Result appendData (const Place& place, const void* data, size_t numBytes)
    {
        const auto& target = place.entry;

        if (! place.isOpen() || place.fileFd < 0)
            return failed (place);

        int error = 0;
        const int fd = openLookedAt (place.fileFd, O_WRONLY | O_APPEND, error);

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

    juce::Result appendData (const juce::File& target, const void* data, size_t numBytes)
    {
        // The file is opened in the folder as itself, and only a regular
        // file: a FIFO put there would block the open until a reader came,
        // and a device never ends. A link at the name leads to the file
        // appended to.
        auto place = openPlace (target);

        if (auto looked = lookAtFile (place); looked.failed())
            return looked;

        return appendData (place, data, numBytes);
    }
}
