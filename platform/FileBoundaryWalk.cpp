/*
 * Finds where the kernel would arrive for a path by stepping through its parts itself, one lstat
 * or readlink at a time. walkPath makes the path absolute and hands it to walkParts, which keeps a
 * stack of pending parts beside the prefix resolved so far and asks a Lookup about the entries it
 * meets. The Lookup chooses the descriptor and name for each question, so one walk serves plain
 * paths, paths below an opened folder and moves not yet made. Missing parts stay as text, so a
 * path still to be created resolves too. Look-ups are counted per thread for lookupSteps.
 */
#include "platform/FileBoundaryInternal.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace FileBoundary
{
    namespace
    {
        // One counter per thread, so walks on different threads neither race nor mix. It is not
        // reset here: the cost of one operation is the difference between two readings.
        thread_local unsigned long steps = 0;
    }

    namespace detail
    {
        void countStep()
        {
            ++steps;
        }

        // Empty parts are dropped, so "//a///b/" gives a and b. They are pushed in reverse, b and
        // then a, because walkParts takes from the back.
        void pushParts (std::vector<std::string>& pending, const std::string& path)
        {
            std::vector<std::string> parts;
            std::string::size_type start = 0;

            while (start <= path.size())
            {
                const auto slash = path.find ('/', start);
                const auto end = slash == std::string::npos ? path.size() : slash;

                if (end > start)
                    parts.push_back (path.substr (start, end - start));

                start = end + 1;
            }

            pending.insert (pending.end(), parts.rbegin(), parts.rend());
        }

        bool readLinkAt (int folderFd, const std::string& path, std::string& target)
        {
            std::vector<char> buffer (4096);

            for (;;)
            {
                ++steps;
                const auto length = ::readlinkat (folderFd, path.c_str(), buffer.data(), buffer.size());

                if (length < 0)
                    return false;

                // readlinkat cuts a long text without saying so and adds no terminating zero. A
                // result that fills the buffer may therefore be cut, and is read again with twice
                // the room; only a shorter one is known to be whole.
                if ((size_t) length < buffer.size())
                {
                    target.assign (buffer.data(), (size_t) length);
                    return true;
                }

                buffer.resize (buffer.size() * 2);
            }
        }

        bool readLink (const std::string& path, std::string& target)
        {
            return readLinkAt (AT_FDCWD, path, target);
        }

        // Compares text only, so both paths must be resolved already. The folder counts as inside
        // itself, and the slash test keeps "/a/bc" out of "/a/b".
        bool isInside (const std::string& path, const std::string& folder)
        {
            if (folder == "/")
                return true;

            return path.size() >= folder.size() && path.compare (0, folder.size(), folder) == 0
                && (path.size() == folder.size() || path[folder.size()] == '/');
        }

        std::string pathOf (const juce::File& file)
        {
            return file.getFullPathName().toStdString();
        }

        std::string joined (const std::string& folder, const juce::String& name)
        {
            return (folder == "/" ? std::string() : folder) + "/" + name.toStdString();
        }

        std::string parentOf (const std::string& path)
        {
            const auto slash = path.rfind ('/');
            return slash == std::string::npos || slash == 0 ? std::string ("/") : path.substr (0, slash);
        }

        std::string nameOf (const std::string& path)
        {
            const auto slash = path.rfind ('/');
            return slash == std::string::npos ? path : path.substr (slash + 1);
        }

        juce::File fileOf (const std::string& path)
        {
            const auto* text = path.c_str();
            return juce::File::createFileWithoutCheckingPath (juce::String (juce::CharPointer_UTF8 (text),
                                                                            juce::CharPointer_UTF8 (text + path.size())));
        }

        bool descriptorPath (int fd, std::string& path)
        {
            return readLink ("/proc/self/fd/" + std::to_string (fd), path) && ! path.empty() && path[0] == '/';
        }

        // A descriptor that cannot be asked counts as one of these too, so the doubtful case gets
        // the stricter answer.
        bool isProcessFileSystem (int fd)
        {
            struct statfs info {};
            return ::fstatfs (fd, &info) != 0 || info.f_type == PROC_SUPER_MAGIC || info.f_type == SYSFS_MAGIC;
        }

        std::pair<int, std::string> Lookup::where (const std::string& path) const
        {
            auto real = path;

            // With movedFrom "/a/x" and movedTo "/b/y", "/b/y/z" is looked up as "/a/x/z". If base
            // is "/a", the step below turns that into "x/z" relative to baseFd.
            if (! movedTo.empty() && isInside (path, movedTo))
                real = movedFrom + path.substr (movedTo.size());

            if (baseFd >= 0 && real.size() > base.size() + 1 && real.compare (0, base.size(), base) == 0
                && real[base.size()] == '/')
                return { baseFd, real.substr (base.size() + 1) };

            return { AT_FDCWD, real };
        }

        bool Lookup::status (const std::string& path, struct stat& info) const
        {
            const auto [fd, rest] = where (path);
            ++steps;
            return ::fstatat (fd, rest.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        }

        bool Lookup::linkText (const std::string& path, std::string& text) const
        {
            const auto [fd, rest] = where (path);
            return readLinkAt (fd, rest, text);
        }

        // A link's text replaces it, ".." after a link steps up from where
        // the link led. A part that is not there (or lies below a file) is
        // kept as named, and so is all that follows it, without looking:
        // nothing below a missing part can be there. Only a ".." back out of
        // the missing parts looks again.
        bool walkParts (const Lookup& lookup, std::string resolved, const std::string& rest, WalkResult& out)
        {
            std::vector<std::string> pending;
            pushParts (pending, rest);

            // The parts of the path itself lie at the bottom of the stack;
            // those of link texts are pushed above them.
            auto ownLeft = pending.size();
            int linkSteps = 0;
            int missingDepth = 0;
            out = {};

            while (! pending.empty())
            {
                // Tells the path's own parts from those of link texts. For "a/l/b" with l leading
                // to "x/y", ownLeft is 1 after l; x and y are popped at stack sizes 3 and 2 and
                // are not own, b at size 1 is.
                const bool own = pending.size() <= ownLeft;

                if (own)
                    --ownLeft;

                auto part = std::move (pending.back());
                pending.pop_back();
                // Cleared for every part, so info survives only if the last part handled was
                // really looked up; a path ending in ".." or in a missing part has none.
                out.haveInfo = false;

                if (part == ".")
                    continue;

                if (part == "..")
                {
                    // At the root ".." stays at the root. Otherwise the last part goes: "/a/b"
                    // becomes "/a", and "/a" becomes empty, which stands for "/".
                    if (! resolved.empty())
                        resolved.erase (resolved.rfind ('/'));

                    // In "/a/x/y/../../b" with x missing, the depth goes 1, 2, 1, 0, so b is
                    // looked up again.
                    if (missingDepth > 0)
                        --missingDepth;

                    continue;
                }

                auto candidate = resolved + "/" + part;

                if (missingDepth > 0)
                {
                    ++missingDepth;
                    resolved = std::move (candidate);
                    continue;
                }

                struct stat info {};

                if (! lookup.status (candidate, info))
                {
                    missingDepth = 1;
                    resolved = std::move (candidate);
                    continue;
                }

                if (S_ISLNK (info.st_mode))
                {
                    if (own && ownLeft == 0)
                    {
                        out.lastIsLink = true;
                        out.linkPlace = candidate;
                    }

                    std::string target;

                    // The 41st link fails here, which also ends a link that leads to itself. An
                    // unreadable or empty text fails as well.
                    if (++linkSteps > maxLinkSteps || ! lookup.linkText (candidate, target) || target.empty())
                        return false;

                    // A relative text goes on from the link's folder: resolved still holds it,
                    // since candidate was not taken over.
                    if (target[0] == '/')
                        resolved.clear();

                    pushParts (pending, target);
                    continue;
                }

                resolved = std::move (candidate);
                out.haveInfo = true;
                out.info = info;

                if (resolved == "/proc")
                    out.throughProc = true;
            }

            out.path = resolved.empty() ? std::string ("/") : resolved;
            return true;
        }

        bool walkPath (const Lookup& lookup, const std::string& path, WalkResult& out)
        {
            if (! path.empty() && path[0] == '/')
                return walkParts (lookup, {}, path, out);

            // Only a relative path needs the working folder.
            const auto cwd = juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString();
            return walkParts (lookup, {}, cwd + "/" + path, out);
        }

        bool resolvePath (const std::string& path, std::string& resolved)
        {
            WalkResult walked;

            if (! walkPath ({}, path, walked))
                return false;

            resolved = walked.path;
            return true;
        }

        bool ownPlace (const std::string& path, std::string& place)
        {
            std::string folder;
            const auto name = nameOf (path);

            if (name.empty() || name == "." || name == ".." || ! resolvePath (parentOf (path), folder))
                return false;

            place = (folder == "/" ? std::string() : folder) + "/" + name;
            return true;
        }
    }

    unsigned long lookupSteps()
    {
        return steps;
    }

    juce::File resolve (const juce::File& path)
    {
        std::string resolved;

        // An empty file must be caught first: its empty path would otherwise be walked as the
        // working folder.
        if (path == juce::File() || ! detail::resolvePath (detail::pathOf (path), resolved))
            return {};

        return detail::fileOf (resolved);
    }
}
