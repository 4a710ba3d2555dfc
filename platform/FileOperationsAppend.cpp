#include "platform/FileOperationsInternal.h"

namespace FileOperations
{
    using namespace detail;

    namespace
    {
        // A file with other names gets the bytes it had and the new ones in
        // a file of its own, renamed over the name it was reached by; its
        // other names keep what they show. Through a link the name is the
        // link's, which is not the file's to replace: refused.
        juce::Result appendBeside (const Place& place, const struct stat& looked, const void* data, size_t numBytes)
        {
            const auto& target = place.entry;
            struct stat named {};

            if (::fstatat (place.folderFd, place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
                || named.st_dev != looked.st_dev || named.st_ino != looked.st_ino)
                return juce::Result::fail ("cannot append to " + target.getFullPathName()
                                           + ": the file it leads to has other names, which would change with it");

            int error = 0;
            const int in = openLookedAt (place.fileFd, O_RDONLY, error);

            if (in < 0)
                return failure ("cannot read", target, error);

            auto fill = [&] (int out, juce::int64& expected, int& failedWith)
            {
                if (! copyBytes (in, out, expected, failedWith) || ! writeAll (out, data, numBytes, failedWith))
                    return false;

                expected += (juce::int64) numBytes;
                return true;
            };

            auto finish = [&] (int out, const Place&)
            {
                if (::fchmod (out, looked.st_mode & 07777) != 0)
                    return failure ("cannot set the mode of", target, errno);

                return juce::Result::ok();
            };

            auto result = writeBesideIn (place, true, fill, finish);
            ::close (in);
            return result;
        }
    }

    juce::Result appendData (const Place& place, const void* data, size_t numBytes)
    {
        const auto& target = place.entry;

        if (! place.isOpen() || place.fileFd < 0)
            return failed (place);

        if (struct stat looked {}; ::fstat (place.fileFd, &looked) == 0 && S_ISREG (looked.st_mode) && looked.st_nlink > 1)
            return appendBeside (place, looked, data, numBytes);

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
