/*
 * Answers questions about paths and reads whole regular files up to a size limit. The yes-or-no
 * functions also answer false when the path cannot be looked at, so false does not prove the
 * opposite; apart from isSymbolicLink they follow links. readRegularFile checks the path, opens
 * it, checks the descriptor again and then reads in blocks.
 */
#include "platform/FileOperationsInternal.h"

#include <vector>

namespace FileOperations
{
    using namespace detail;

    bool isReadOnly (const juce::File& file)
    {
        struct stat info {};
        const auto path = pathOf (file);

        if (::stat (path.c_str(), &info) != 0 || S_ISDIR (info.st_mode))
            return false;

        // Both are needed: for root, access() succeeds in spite of a missing write bit, while on a
        // read-only mount it fails although the bit is set.
        return (info.st_mode & S_IWUSR) == 0 || ::access (path.c_str(), W_OK) != 0;
    }

    bool isSymbolicLink (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (pathOf (file).c_str(), &info) == 0 && S_ISLNK (info.st_mode);
    }

    // Compares device and inode after following links, so a link and its target are the same file,
    // and so are two hard links.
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

    // A file of exactly maxBytes is accepted. On failure bytes is empty, with no partial contents,
    // and problem, which may be null, tells the kind of failure.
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

        // O_NONBLOCK keeps the open from waiting if the path has become a FIFO since the check,
        // and O_NOCTTY keeps a terminal from becoming the controlling one.
        const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

        if (fd < 0)
            return fail (errno == ENOENT ? ReadProblem::missing : ReadProblem::failed,
                         "cannot be read: " + juce::String (std::strerror (errno)));

        // Closes fd on every return below, the failures included.
        struct Closer { int fd; ~Closer() { ::close (fd); } } closer { fd };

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

            // A signal came before any byte was read; the read is simply repeated.
            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
                return fail (ReadProblem::failed, "cannot be read: " + juce::String (std::strerror (errno)));

            if (got == 0)
                break;

            // Checked before the block is added: with a limit of 100,000 and 65,536 bytes filled,
            // a further 40,000 are refused.
            if (filled + (size_t) got > maxBytes)
                return tooLarge();

            bytes.ensureSize (filled + (size_t) got);
            bytes.copyFrom (buffer.data(), (int) filled, (size_t) got);
            filled += (size_t) got;
        }

        // If the file shrank after fstat, the block is larger than what was read and is cut to it
        // here.
        bytes.setSize (filled);
        return juce::Result::ok();
    }
}
