/*
 * Opens a file once and judges it through that one descriptor: its type and permissions by fstat,
 * its content by a SHA-256 read through DescriptorStream, its first two bytes by pread. The checks
 * on type and permissions come before the hash, so a folder, pipe or group-writable file is turned
 * away unread. The fingerprint and script flag are set only when open() returns none; after a
 * later refusal the descriptor stays open until the destructor closes it.
 */
#include "platform/ExecutableFile.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** Reads a descriptor from its start with pread, leaving its offset alone. */
    class DescriptorStream : public juce::InputStream
    {
    public:
        DescriptorStream (int fd, juce::int64 size) : descriptor (fd), length (size) {}

        juce::int64 getTotalLength() override       { return length; }
        bool isExhausted() override                 { return position >= length || failed; }
        juce::int64 getPosition() override          { return position; }
        bool setPosition (juce::int64 p) override   { position = p; return true; }

        int read (void* buffer, int numBytes) override
        {
            for (;;)
            {
                const auto n = ::pread (descriptor, buffer, (size_t) numBytes, (off_t) position);

                if (n < 0 && errno == EINTR)
                    continue;

                // Zero means the file ended before the size fstat gave; failed stays false then,
                // and the short position tells open() instead.
                if (n <= 0)
                {
                    failed = n < 0;
                    return 0;
                }

                position += n;
                return (int) n;
            }
        }

        bool failed = false;

    private:
        const int descriptor;
        const juce::int64 length;
        juce::int64 position = 0;
    };
}

ExecutableFile::~ExecutableFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

ExecutableFile::Problem ExecutableFile::open (const juce::String& path)
{
    // A second open() would overwrite the first descriptor, which nothing could then close.
    jassert (descriptor < 0);

    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);

    if (descriptor < 0)
        return errno == EACCES ? Problem::unreadable : Problem::missing;

    struct stat info {};

    if (::fstat (descriptor, &info) != 0)
        return Problem::unreadable;

    if (S_ISDIR (info.st_mode))
        return Problem::missing;

    if (! S_ISREG (info.st_mode))
        return Problem::notRegular;

    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Problem::writableByOthers;

    DescriptorStream stream (descriptor, (juce::int64) info.st_size);
    const juce::SHA256 digest (stream, (size_t) info.st_size);

    if (stream.failed || stream.getPosition() != (juce::int64) info.st_size)
        return Problem::unreadable;

    char start[2] = {};
    // An empty or one-byte file gives a short read, so it counts as no script.
    script = ::pread (descriptor, start, 2, 0) == 2 && start[0] == '#' && start[1] == '!';

    // Nanoseconds are cut to whole milliseconds: 12 s and 345678901 ns give 12345.
    const auto modifiedMs = (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) (info.st_mtim.tv_nsec / 1000000);
    fingerprint = digest.toHexString() + ":" + juce::String (modifiedMs) + ":" + juce::String ((juce::int64) info.st_size);
    return Problem::none;
}
