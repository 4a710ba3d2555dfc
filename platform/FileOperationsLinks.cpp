/*
 * Moves, removes and makes entries through the open folder descriptors of a Place, so that most
 * steps act in the folder that was opened even if its path is renamed meanwhile. Removing a tree
 * is one recursive function that judges each folder before entering it and carries the caller's
 * kept folders and list of stops down by reference. The overloads that take a juce::File open a
 * Place and hand over to the one that takes it.
 */
#include "platform/FileOperationsInternal.h"

#include "platform/FolderWalk.h"

#include <dirent.h>
#include <sys/sysmacros.h>
#include <vector>

namespace FileOperations
{
    using namespace detail;

    namespace
    {
        // What a removal of a tree knows of a folder before it enters it.
        struct Folder
        {
            // Device and inode together identify a folder, whichever path led to it.
            dev_t device = 0;
            ino_t inode = 0;
            juce::uint64 mount = 0;    // the mount's id; the device where the kernel gives none
        };

        // Fills folder from one statx call. An empty name asks about folderFd itself, which is how
        // deleteWithoutFollowing learns the mount it starts on. On false, folder keeps its old
        // values and must not be used.
        bool folderAt (int folderFd, const char* name, Folder& folder)
        {
            struct statx info {};

            if (::statx (folderFd, name, AT_SYMLINK_NOFOLLOW | (*name == 0 ? AT_EMPTY_PATH : 0),
                         STATX_INO | STATX_MNT_ID, &info) != 0)
                return false;

            folder.device = ::makedev (info.stx_dev_major, info.stx_dev_minor);
            folder.inode = (ino_t) info.stx_ino;
            // The kernel sets the bit in stx_mask only when it filled in the id, so the mask is
            // tested and not the value.
            folder.mount = (info.stx_mask & STATX_MNT_ID) != 0 ? info.stx_mnt_id : (juce::uint64) folder.device;
            return true;
        }

        // Shared by every level of the recursion; both referenced objects must outlive the call.
        struct Removal
        {
            const KeptFolders& kept;
            std::vector<Stop>& stops;
        };

        // Removes one entry, a folder's contents before the folder, and returns true when the name
        // is gone. An entry that vanished meanwhile counts as removed. False with no new stop
        // means that a system call failed: stops are recorded only for depth, a kept folder or a
        // mount point.
        bool removeEntryAt (int folderFd, const char* name, const juce::File& entry, juce::uint64 parentMount,
                            int depth, Removal& removal)
        {
            struct stat info {};

            if (::fstatat (folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT;

            // Links end here too, because the look above did not follow them: the link goes and
            // its target stays.
            if (! S_ISDIR (info.st_mode))
                return ::unlinkat (folderFd, name, 0) == 0 || errno == ENOENT;

            // One descriptor per level: a tree deeper than any folder may be
            // made is left alone, and said.
            if (depth > FolderWalk::maxTreeDepth)
            {
                // The first entry has depth 0. Were the limit 3, a folder at depth 3 would still
                // be entered and one at depth 4 refused, while a file at depth 4 is already
                // unlinked above.
                removal.stops.push_back ({ entry, "it lies more than " + juce::String (FolderWalk::maxTreeDepth)
                                                      + " levels below the folder removed" });
                return false;
            }

            // A folder is judged before it is entered: one that must stay,
            // or another file system's (a mount point, which may be another
            // name of anything), is never emptied.
            Folder folder;

            if (! folderAt (folderFd, name, folder))
                return false;

            for (const auto& keep : removal.kept)
            {
                if (keep.device == folder.device && keep.inode == folder.inode)
                {
                    removal.stops.push_back ({ entry, keep.reason });
                    return false;
                }
            }

            // Each level passes its own mount down, so a crossing shows at the root of the mounted
            // tree, before anything in it is touched.
            if (folder.mount != parentMount)
            {
                removal.stops.push_back ({ entry, "it is a mount point" });
                return false;
            }

            // O_NOFOLLOW and O_DIRECTORY make this fail if the name was swapped for a link or a
            // file after the checks.
            const int fd = ::openat (folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

            if (fd < 0)
                return false;

            // From here the listing owns fd and closedir closes it; only when fdopendir fails is
            // fd still ours to close.
            auto* listing = ::fdopendir (fd);

            if (listing == nullptr)
            {
                ::close (fd);
                return false;
            }

            // Names are gathered first, since it is unspecified what readdir returns for entries
            // removed during the walk.
            std::vector<std::string> names;

            while (auto* child = ::readdir (listing))
                if (std::strcmp (child->d_name, ".") != 0 && std::strcmp (child->d_name, "..") != 0)
                    names.emplace_back (child->d_name);

            bool ok = true;

            // The call stands to the left of "&& ok", so one child that stays does not keep its
            // siblings from being tried.
            for (const auto& child : names)
                ok = removeEntryAt (::dirfd (listing), child.c_str(),
                                    childOf (entry, juce::String::fromUTF8 (child.data(), (int) child.size())),
                                    folder.mount, depth + 1, removal) && ok;

            ::closedir (listing);
            return ok && (::unlinkat (folderFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
        }
    }

    // Tries up to three ways: an atomic rename that refuses an existing target, a hard link and
    // unlink where that flag is not supported, and a copy and unlink between file systems. Only
    // the copy asks shouldStop.
    juce::Result moveWithoutReplacing (Place& from, Place& to, const std::function<bool()>& shouldStop)
    {
        if (! from.isOpen())
            return failed (from);

        if (! to.isOpen())
            return failed (to);

        const auto& source = from.entry;
        const auto& target = to.entry;

        if (::renameat2 (from.folderFd, from.name.c_str(), to.folderFd, to.name.c_str(), RENAME_NOREPLACE) == 0)
            return juce::Result::ok();

        // Saved because the look at the source below can overwrite errno, and the choice of
        // fallback depends on the rename's error.
        const auto error = errno;
        struct stat info {};

        if (::fstatat (from.folderFd, from.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return failure ("cannot move", source, errno);

        if (error == EINVAL || error == ENOSYS || error == ENOTSUP)
        {
            // A file system without RENAME_NOREPLACE: a hard link fails on an
            // existing name just as well. Folders cannot be linked.
            if (S_ISDIR (info.st_mode))
                return failure ("cannot move", source, error);

            // With flags 0 a symbolic link is linked itself and not followed, so it moves as a
            // link.
            if (::linkat (from.folderFd, from.name.c_str(), to.folderFd, to.name.c_str(), 0) != 0)
                return failure ("cannot move to", target, errno);

            ::unlinkat (from.folderFd, from.name.c_str(), 0);
            return juce::Result::ok();
        }

        // Only regular files are copied across file systems; a folder or link gets the rename's
        // own error at the end.
        if (error == EXDEV && S_ISREG (info.st_mode))
        {
            if (auto copied = copyInto (source, to, false, shouldStop); copied.failed())
                return copied;

            // The copy is already in place here, so on failure both files exist and the message
            // says so.
            if (::unlinkat (from.folderFd, from.name.c_str(), 0) != 0)
                return failure ("copied, but cannot remove", source, errno);

            return juce::Result::ok();
        }

        return failure ("cannot move", source, error);
    }

    juce::Result moveWithoutReplacing (const juce::File& source, const juce::File& target,
                                       const std::function<bool()>& shouldStop)
    {
        // The move is made between the two folders opened.
        auto from = openPlace (source);
        auto to = openPlace (target);
        return moveWithoutReplacing (from, to, shouldStop);
    }

    // An entry whose folder does not exist counts as deleted. Refused entries are appended to
    // stops, which is not cleared first.
    bool deleteWithoutFollowing (const Place& place, const KeptFolders& kept, std::vector<Stop>& stops)
    {
        if (! place.isOpen())
            return place.error == ENOENT;

        Folder folder;

        // The mount of the folder holding the entry is the first one compared, so an entry that is
        // itself a mount point is refused as well.
        if (! folderAt (place.folderFd, "", folder))
            return false;

        Removal removal { kept, stops };
        return removeEntryAt (place.folderFd, place.name.c_str(), place.entry, folder.mount, 0, removal);
    }

    bool deleteWithoutFollowing (const juce::File& entry)
    {
        std::vector<Stop> stops;
        return deleteWithoutFollowing (openPlace (entry), {}, stops);
    }

    // Removes a single entry and never a tree: a folder that still has contents makes unlinkat
    // fail.
    juce::Result removeEntry (const Place& place)
    {
        if (! place.isOpen())
            return failed (place);

        struct stat info {};

        // unlinkat wants AT_REMOVEDIR for a folder and refuses it for anything else, hence the
        // look first.
        if (::fstatat (place.folderFd, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || ::unlinkat (place.folderFd, place.name.c_str(), S_ISDIR (info.st_mode) ? AT_REMOVEDIR : 0) != 0)
            return failure ("cannot remove", place.entry, errno);

        return juce::Result::ok();
    }

    juce::Result removeEntry (const juce::File& entry)
    {
        return removeEntry (openPlace (entry));
    }

    // Makes the parents still missing, then the folder itself; one that is already there counts as
    // success.
    juce::Result makeFolder (Place& place)
    {
        if (auto way = makeWay (place); way.failed())
            return way;

        const auto made = ::mkdirat (place.folderFd, place.name.c_str(), 0777) == 0;

        if (! made && errno != EEXIST)
            return failure ("cannot make the folder", place.entry, errno);

        // One there before may be a link to a folder, which is what was asked
        // for; one made now is never a link that took the name meanwhile.
        struct stat info {};

        if (::fstatat (place.folderFd, place.name.c_str(), &info, made ? AT_SYMLINK_NOFOLLOW : 0) != 0 || ! S_ISDIR (info.st_mode))
            return juce::Result::fail ("not a folder: " + place.entry.getFullPathName());

        return juce::Result::ok();
    }

    // The text is stored as given, whether or not it leads anywhere. An existing name makes
    // symlinkat fail, so nothing is replaced.
    juce::Result makeLink (const juce::String& linkText, const Place& at)
    {
        if (! at.isOpen())
            return failed (at);

        if (::symlinkat (linkText.toRawUTF8(), at.folderFd, at.name.c_str()) != 0)
            return failure ("cannot make the link", at.entry, errno);

        return juce::Result::ok();
    }
}
