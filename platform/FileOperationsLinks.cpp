#include "platform/FileOperationsInternal.h"

#include <dirent.h>
#include <vector>

namespace FileOperations
{
    using namespace detail;

    namespace
    {
        bool removeEntryAt (int folderFd, const char* name, int depth)
        {
            struct stat info {};

            if (::fstatat (folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT;

            if (! S_ISDIR (info.st_mode))
                return ::unlinkat (folderFd, name, 0) == 0 || errno == ENOENT;

            // One descriptor per level: a tree deeper than this is left alone.
            constexpr int maxDepth = 200;

            if (depth > maxDepth)
                return false;

            const int fd = ::openat (folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

            if (fd < 0)
                return false;

            auto* folder = ::fdopendir (fd);

            if (folder == nullptr)
            {
                ::close (fd);
                return false;
            }

            std::vector<std::string> names;

            while (auto* entry = ::readdir (folder))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    names.emplace_back (entry->d_name);

            bool ok = true;

            for (const auto& child : names)
                ok = removeEntryAt (::dirfd (folder), child.c_str(), depth + 1) && ok;

            ::closedir (folder);
            return ok && (::unlinkat (folderFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
        }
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

        if (::renameat2 (from.fd, from.entryName(), to.fd, to.entryName(), RENAME_NOREPLACE) == 0)
            return juce::Result::ok();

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

            if (::linkat (from.fd, from.entryName(), to.fd, to.entryName(), 0) != 0)
                return failure ("cannot move to", target, errno);

            ::unlinkat (from.fd, from.entryName(), 0);
            return juce::Result::ok();
        }

        if (error == EXDEV && S_ISREG (info.st_mode))
        {
            if (auto copied = copyInto (source, target, false, guard, shouldStop); copied.failed())
                return copied;

            if (::unlinkat (from.fd, from.entryName(), 0) != 0)
                return failure ("copied, but cannot remove", source, errno);

            return juce::Result::ok();
        }

        return failure ("cannot move", source, error);
    }

    bool deleteWithoutFollowing (const juce::File& entry, const Guard* guard)
    {
        EntryFolder folder (entry, guard, Change::remove);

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

        while (::stat (pathOf (existing).c_str(), &info) != 0)
        {
            if (errno != ENOENT || existing.getParentDirectory() == existing)
                return failure ("cannot make the folder", folder, errno);

            missing.insert (0, existing);
            existing = existing.getParentDirectory();
        }

        if (! S_ISDIR (info.st_mode))
            return juce::Result::fail ("not a folder: " + existing.getFullPathName());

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

            if (::mkdirat (fd, name.toRawUTF8(), 0777) != 0 && errno != EEXIST)
            {
                result = failure ("cannot make the folder", next, errno);
                break;
            }

            // Never into a link that took the name meanwhile.
            const int inner = ::openat (fd, name.toRawUTF8(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close (fd);
            fd = inner;

            if (fd < 0)
            {
                result = failure ("cannot make the folder", next, errno);
                break;
            }
        }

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

        if (::symlinkat (linkText.toRawUTF8(), folder.fd, folder.entryName()) != 0)
            return failure ("cannot make the link", at, errno);

        return juce::Result::ok();
    }
}
