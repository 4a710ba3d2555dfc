// The judgement by what a folder is: from a descriptor up through "..",
// by device and inode, to one of the folders the check knows.

#include "platform/FileBoundaryInternal.h"

#include "platform/FolderWalk.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace FileBoundary
{
    using namespace detail;

    namespace
    {
        // Deeper than any path the kernel takes (PATH_MAX is 4096 bytes).
        constexpr int maxLevels = 2048;

        struct Level
        {
            dev_t device = 0;
            ino_t inode = 0;
            juce::uint64 mount = 0;     // the mount's id; the device where the kernel gives none
        };

        bool levelOf (int fd, Level& level)
        {
            struct statx info {};

            if (::statx (fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_MNT_ID, &info) != 0
                || ! S_ISDIR (info.stx_mode))
                return false;

            level.device = ::makedev (info.stx_dev_major, info.stx_dev_minor);
            level.inode = (ino_t) info.stx_ino;
            level.mount = (info.stx_mask & STATX_MNT_ID) != 0 ? info.stx_mnt_id : (juce::uint64) level.device;
            return true;
        }

        // mountinfo writes a blank, a tab, a line feed and a backslash in a
        // path as three octal digits after a backslash.
        std::string unescaped (const std::string& field)
        {
            std::string text;

            for (size_t i = 0; i < field.size(); ++i)
            {
                if (field[i] == '\\' && i + 3 < field.size()
                    && std::isdigit ((unsigned char) field[i + 1]) && std::isdigit ((unsigned char) field[i + 2])
                    && std::isdigit ((unsigned char) field[i + 3]))
                {
                    text += (char) (((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
                    i += 3;
                }
                else
                {
                    text += field[i];
                }
            }

            return text;
        }

        // Of the mount with this id: the folder of its file system it shows
        // (its root there) and where it is mounted.
        bool findMount (juce::uint64 id, std::string& root, std::string& mountPoint)
        {
            juce::MemoryBlock bytes;

            if (FileOperations::readRegularFile (juce::File ("/proc/self/mountinfo"), 16 * 1024 * 1024, bytes).failed())
                return false;

            const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
            size_t start = 0;

            while (start < text.size())
            {
                auto end = text.find ('\n', start);
                end = end == std::string::npos ? text.size() : end;
                const auto line = text.substr (start, end - start);
                start = end + 1;

                std::vector<std::string> fields;
                size_t from = 0;

                while (fields.size() < 5 && from <= line.size())
                {
                    const auto blank = line.find (' ', from);
                    fields.push_back (line.substr (from, (blank == std::string::npos ? line.size() : blank) - from));
                    from = blank == std::string::npos ? line.size() + 1 : blank + 1;
                }

                if (fields.size() == 5 && fields[0] == std::to_string (id))
                {
                    root = unescaped (fields[3]);
                    mountPoint = unescaped (fields[4]);
                    return true;
                }
            }

            return false;
        }

        std::vector<std::string> partsOf (const std::string& path)
        {
            std::vector<std::string> parts;
            pushParts (parts, path);
            std::reverse (parts.begin(), parts.end());
            return parts;
        }

        // The path levels folders above the one opened by this path.
        std::string namedAbove (const std::string& path, int levels)
        {
            auto above = path;

            for (int i = 0; i < levels && above != "/"; ++i)
                above = parentOf (above);

            return above;
        }

        struct OpenedLevels
        {
            std::vector<int> fds;
            ~OpenedLevels()     { for (auto fd : fds) ::close (fd); }
        };
    }

    void Check::know (const std::string& path, bool isProgramFolder, bool withAncestors)
    {
        int fd = ::open (path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        auto here = path;

        while (fd >= 0)
        {
            struct stat info {};

            if (::fstat (fd, &info) != 0 || knownAs (info.st_dev, info.st_ino) != nullptr)
            {
                ::close (fd);
                return;
            }

            Known folder;
            folder.fd = fd;
            folder.device = info.st_dev;
            folder.inode = info.st_ino;
            folder.path = here;
            folder.isProgramFolder = isProgramFolder;
            known.push_back (std::move (folder));

            if (! withAncestors || here == "/")
                return;

            fd = ::openat (fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            here = parentOf (here);
            isProgramFolder = false;
        }
    }

    const Check::Known* Check::knownAs (dev_t device, ino_t inode) const
    {
        for (const auto& folder : known)
            if (folder.device == device && folder.inode == inode)
                return &folder;

        return nullptr;
    }

    const Check::Known* Check::programFolderHolding (dev_t device, const std::string& pathOnDevice) const
    {
        const std::lock_guard<std::mutex> placing (placingOnDevice);

        for (const auto& folder : known)
        {
            if (! folder.isProgramFolder || folder.device != device)
                continue;

            if (! folder.placedOnDevice)
            {
                folder.placedOnDevice = true;
                Level level;
                std::string root, mountPoint;

                if (levelOf (folder.fd, level) && findMount (level.mount, root, mountPoint) && isInside (folder.path, mountPoint))
                    folder.pathOnDevice = (root == "/" ? std::string() : root) + folder.path.substr (mountPoint == "/" ? 0 : mountPoint.size());
            }

            if (! folder.pathOnDevice.empty() && isInside (pathOnDevice, folder.pathOnDevice))
                return &folder;
        }

        return nullptr;
    }

    const Check::Start* Check::startAs (dev_t device, ino_t inode, const std::string& openedBy) const
    {
        // A start the walks opened is held open: its identity is its own. It
        // places what is below it only while its name still leads to it, so
        // that a run's folder moved elsewhere takes none of its rights along:
        // a folder opened by that very name, and found to be it, shows that.
        for (const auto& start : starts)
        {
            if (start->fd.load (std::memory_order_acquire) >= 0 && start->device == device && start->inode == inode)
            {
                if (openedBy == start->named)
                    return start.get();

                struct stat info {};
                countStep();

                if (::stat (start->named.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode)
                    return start.get();
            }
        }

        return nullptr;
    }

    bool Check::placeOfFolder (int folderFd, std::string& place, juce::String& problem, bool* isProgramsOwn,
                               const std::string* namedAs) const
    {
        // levels[i + 1] is the folder above levels[i], open at opened.fds[i].
        std::vector<Level> levels (1);
        OpenedLevels opened;

        if (! levelOf (folderFd, levels[0]))
        {
            problem = "its folder is no folder on disk";
            return false;
        }

        const std::string* base = nullptr;
        std::string belowBase;     // from the base to the highest level met, for a mount of a part of it
        bool crossedMount = false;
        int current = folderFd;

        for (int depth = 0; depth < maxLevels; ++depth)
        {
            const auto here = levels.back();

            // One of the program's folders places what lies below it; one
            // above them leaves it to the descriptor's own path.
            if (const auto* folder = knownAs (here.device, here.inode))
            {
                base = folder->isProgramFolder ? &folder->path : nullptr;
                break;
            }

            if (const auto* start = startAs (here.device, here.inode, namedAs != nullptr ? namedAbove (*namedAs, depth) : std::string()))
            {
                base = &start->resolved;
                break;
            }

            const int up = ::openat (current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            Level above;

            if (up < 0 || ! levelOf (up, above) || (above.device == here.device && above.inode == here.inode))
            {
                if (up >= 0)
                    ::close (up);

                break;
            }

            // The root of a mount that shows a part of the file system one
            // of the program's folders is on: ".." leaves that part, so it
            // is placed by where the part lies there.
            if (above.mount != here.mount)
            {
                crossedMount = true;
                std::string root, mountPoint;

                if (std::any_of (known.begin(), known.end(), [&] (const Known& k) { return k.isProgramFolder && k.device == here.device; })
                    && findMount (here.mount, root, mountPoint))
                {
                    if (const auto* folder = programFolderHolding (here.device, root))
                    {
                        base = &folder->path;
                        belowBase = root.substr (folder->pathOnDevice.size());
                        ::close (up);
                        break;
                    }
                }
            }

            opened.fds.push_back (up);
            levels.push_back (above);
            current = up;
        }

        if (base == nullptr)
        {
            if (! descriptorPath (folderFd, place))
            {
                problem = "its folder is no folder on disk";
                return false;
            }

            return true;
        }

        place = *base + belowBase;
        const auto count = opened.fds.size();

        // On the very mount of one of the program's folders, it is of that
        // folder's file system: none of /proc's kind.
        if (isProgramsOwn != nullptr)
            *isProgramsOwn = ! crossedMount && belowBase.empty();

        if (count == 0)
            return true;

        // The names met on the way, each the name of the very folder below
        // it: one renamed meanwhile places nothing. The path the folder was
        // opened by mostly has them; else the kernel's own path of it.
        const auto namesBelow = [&] (const std::string& path, std::string& names)
        {
            const auto parts = partsOf (path);

            if (parts.size() < count)
                return false;

            for (size_t i = 0; i < count; ++i)
            {
                const auto& name = parts[parts.size() - 1 - i];
                struct stat info {};

                if (::fstatat (opened.fds[i], name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
                    || info.st_dev != levels[i].device || info.st_ino != levels[i].inode)
                    return false;
            }

            for (auto i = parts.size() - count; i < parts.size(); ++i)
                names += "/" + parts[i];

            return true;
        };

        std::string names, path;

        if ((namedAs == nullptr || ! namesBelow (*namedAs, names))
            && (! descriptorPath (folderFd, path) || ! namesBelow (path, names)))
        {
            problem = "its folder was moved while it was judged";
            return false;
        }

        place += names;
        return true;
    }

    bool Check::placeOfFile (int fd, std::string& place, juce::String& problem) const
    {
        std::string path;
        struct stat info {}, there {};

        if (! descriptorPath (fd, path) || ::fstat (fd, &info) != 0)
        {
            problem = "it is no file on disk";
            return false;
        }

        // A file has no ".." of its own: its folder is the one whose entry
        // of that name is this very file.
        const auto parent = parentOf (path);
        const int folderFd = ::open (parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

        if (folderFd < 0)
        {
            problem = "its folder cannot be opened";
            return false;
        }

        std::string folder;
        const auto name = nameOf (path);
        const auto placed = ::fstatat (folderFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0
                         && there.st_dev == info.st_dev && there.st_ino == info.st_ino
                         && placeOfFolder (folderFd, folder, problem, nullptr, &parent);
        ::close (folderFd);

        if (! placed)
        {
            if (problem.isEmpty())
                problem = "it was moved while it was judged";

            return false;
        }

        place = (folder == "/" ? std::string() : folder) + "/" + name;
        return true;
    }

    bool Check::placeByIdentity (const std::string& path, std::string& place, juce::String& problem) const
    {
        auto folder = path;
        std::string rest;

        for (int depth = 0; depth < maxLevels; ++depth)
        {
            if (const int fd = ::open (folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); fd >= 0)
            {
                std::string where;
                const auto placed = placeOfFolder (fd, where, problem, nullptr, &folder);
                ::close (fd);

                if (! placed)
                    return false;

                place = rest.empty() ? where : (where == "/" ? std::string() : where) + "/" + rest;
                return true;
            }

            if (folder == "/" || folder.empty())
                break;

            rest = nameOf (folder) + (rest.empty() ? std::string() : "/" + rest);
            folder = parentOf (folder);
        }

        place = path;
        return true;
    }

    juce::String Check::refusalInFolder (int folderFd, const juce::String& below, Change change, const juce::File& openedAs) const
    {
        std::string folder;
        juce::String problem;
        bool isProgramsOwn = false;

        const auto named = pathOf (openedAs);

        if (! placeOfFolder (folderFd, folder, problem, &isProgramsOwn, openedAs != juce::File() ? &named : nullptr))
            return problem;

        // A folder of the program's itself is none of /proc's kind; any
        // other is asked what its file system is.
        if (! isProgramsOwn && isProcessFileSystem (folderFd))
            return "it lies in the system's process folder";

        return refusalInPlace (folderFd, folder, below, change);
    }

    juce::String Check::refusalInPlace (int folderFd, const std::string& folder, const juce::String& below, Change change) const
    {
        // Nothing new is made deeper than a removal of a tree goes, or it
        // could never be removed again; what is there already may still be
        // replaced or removed.
        if (const auto levels = std::count (folder.begin(), folder.end(), '/') - (folder == "/" ? 1 : 0)
                                + below.retainCharacters ("/").length() + 1;
            levels > FolderWalk::maxTreeDepth)
        {
            struct stat there {};

            if (below.containsChar ('/') || ::fstatat (folderFd, below.toRawUTF8(), &there, AT_SYMLINK_NOFOLLOW) != 0)
                return "it would lie deeper than the " + juce::String (FolderWalk::maxTreeDepth) + " levels a folder may have";
        }

        // The entry itself, when it is one of the program's folders or one
        // above them, whatever it is named here.
        if (! below.containsChar ('/'))
        {
            struct stat entry {};

            if (::fstatat (folderFd, below.toRawUTF8(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (entry.st_mode))
                if (const auto* known = knownAs (entry.st_dev, entry.st_ino))
                    if (auto reason = refusalOfResolved (known->path, change); reason.isNotEmpty())
                        return reason;
        }

        return refusalOfResolved (joined (folder, below), change);
    }

    juce::String Check::refusalOfOpenedFile (int fd) const
    {
        std::string path;
        struct stat info {};

        if (! descriptorPath (fd, path) || ::fstat (fd, &info) != 0)
            return "it is no file on disk";

        if (isProcessFileSystem (fd))
            return "it lies in the system's process folder";

        juce::String problem;

        if (! placeOfFile (fd, path, problem))
            return problem;

        if (auto reason = refusalOfResolved (path, Change::write); reason.isNotEmpty())
            return reason;

        if (S_ISREG (info.st_mode) && info.st_nlink > 1 && isOtherNameOfDataFile (info.st_dev, info.st_ino))
            return "it is another name of a file in the program's data folder";

        return {};
    }

    juce::File Check::whereItIs (const juce::File& target) const
    {
        std::string place;
        juce::String problem;

        if (target == juce::File() || ! placeByIdentity (pathOf (target), place, problem))
            return {};

        return fileOf (place);
    }

    juce::String Check::refusalByIdentity (const juce::File& target, Change change) const
    {
        if (target == juce::File())
            return "it names no file";

        std::string place;
        juce::String problem;

        if (! placeByIdentity (pathOf (target), place, problem))
            return problem;

        return refusalOfResolved (place, change);
    }

    bool Check::isOtherNameOfDataFile (dev_t device, ino_t inode) const
    {
        // Every file of the data folder and of its sub-folders but the work
        // folders (the stores, the settings, the recipes), and of the
        // program's folders elsewhere, as they are now.
        std::vector<std::string> folders;

        const auto addWithSubFolders = [&] (const std::string& top)
        {
            folders.push_back (top);

            if (auto* listing = ::opendir (top.c_str()))
            {
                while (auto* entry = ::readdir (listing))
                {
                    const std::string name (entry->d_name);
                    const auto path = top + "/" + name;
                    struct stat info {};

                    if (name != "." && name != ".." && ::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode))
                        folders.push_back (path);
                }

                ::closedir (listing);
            }
        };

        if (! dataFolder.empty())
            addWithSubFolders (dataFolder);

        for (const auto& program : programFolders)
            addWithSubFolders (program.first);

        for (const auto& folder : folders)
        {
            const auto isWork = std::any_of (workFolders.begin(), workFolders.end(),
                                             [&] (const std::string& w) { return isInside (folder, w); });

            if (isWork)
                continue;

            auto* listing = ::opendir (folder.c_str());

            if (listing == nullptr)
                continue;

            bool same = false;

            while (auto* entry = ::readdir (listing))
            {
                struct stat other {};
                const auto path = folder + "/" + entry->d_name;

                if (::lstat (path.c_str(), &other) == 0 && S_ISREG (other.st_mode)
                    && other.st_dev == device && other.st_ino == inode)
                {
                    same = true;
                    break;
                }
            }

            ::closedir (listing);

            if (same)
                return true;
        }

        return false;
    }
}
