/*
 * Mounts are changed in a forked child, while the calling process keeps its own untouched and only
 * collects the answer. The child turns the body's result into JSON text and writes it to a pipe;
 * the parent reads to the end of the stream, waits for the child's exit status and parses what
 * came. Failures on both sides are folded into one shape, an object with an "error" text. The two
 * mount helpers return plain text instead, which a body can put into its answer.
 */
#include "support/PrivateMounts.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support
{
    namespace
    {
        juce::var failure (const juce::String& text)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("error", text);
            return object;
        }

        juce::String lastError (const juce::String& what)
        {
            return what + ": " + juce::String (std::strerror (errno));
        }
    }

    juce::var inPrivateMountNamespace (const std::function<juce::var()>& body)
    {
        int channel[2];

        if (::pipe (channel) != 0)
            return failure (lastError ("pipe"));

        const auto child = ::fork();

        if (child < 0)
            return failure (lastError ("fork"));

        // The child leaves through _exit, which skips the exit handlers and static destructors it
        // inherited from the test process.
        if (child == 0)
        {
            ::close (channel[0]);
            juce::var answer;

            // The child is the only thread of its process: unshare allows it.
            if (::unshare (CLONE_NEWNS) != 0)
                answer = failure (lastError ("unshare"));
            else if (::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                answer = failure (lastError ("making the mounts private"));
            else
                answer = body();

            const auto text = juce::JSON::toString (answer, true);
            const auto* bytes = text.toRawUTF8();
            auto left = text.getNumBytesAsUTF8();

            // One write may take only part of the text, so the loop moves on by what was accepted.
            // Giving up with a non-zero status lets the parent tell cut-off JSON from a whole
            // answer.
            while (left > 0)
            {
                const auto written = ::write (channel[1], bytes, left);

                if (written <= 0)
                    ::_exit (2);

                bytes += written;
                left -= (size_t) written;
            }

            ::_exit (0);
        }

        ::close (channel[1]);
        // The parent's copy of the write end must be closed by now: read reports the end of the
        // stream only when no writer is left.
        juce::MemoryOutputStream received;
        char buffer[4096];

        // Reading comes before waitpid because a pipe holds a limited amount: a child with a long
        // answer blocks in write until somebody reads, and waiting for it first would hang both
        // processes.
        for (;;)
        {
            const auto got = ::read (channel[0], buffer, sizeof (buffer));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            received.write (buffer, (size_t) got);
        }

        ::close (channel[0]);
        int status = 0;

        while (::waitpid (child, &status, 0) < 0)
            if (errno != EINTR)
                return failure (lastError ("waitpid"));

        // The number reported is the raw wait status, not the exit code: on Linux _exit (2) shows
        // up as 512.
        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return failure ("the child ended with status " + juce::String (status));

        // JSON::parse accepts only an object or an array at the top level, so a body that returns
        // nothing, a bare number or a bare text ends in this failure too.
        const auto parsed = juce::JSON::parse (received.toString());
        return parsed.isVoid() ? failure ("the child answered no JSON: " + received.toString()) : parsed;
    }

    juce::String bindMount (const juce::File& folder, const juce::File& at)
    {
        if (::mount (folder.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8(), nullptr, MS_BIND, nullptr) != 0)
            return lastError ("bind mount of " + folder.getFullPathName() + " at " + at.getFullPathName());

        return {};
    }

    juce::String mountSmallDisk (const juce::File& at, int bytes)
    {
        // tmpfs rounds the size up to whole pages: with pages of 4096 bytes, 5000 gives a disk of
        // 8192.
        const auto size = "size=" + juce::String (bytes);

        if (::mount ("tmpfs", at.getFullPathName().toRawUTF8(), "tmpfs", 0, size.toRawUTF8()) != 0)
            return lastError ("tmpfs of " + juce::String (bytes) + " bytes at " + at.getFullPathName());

        return {};
    }
}
