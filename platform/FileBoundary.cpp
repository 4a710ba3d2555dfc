#include "platform/FileBoundary.h"

#include "platform/FileOperations.h"

#include <algorithm>
#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace FileBoundary
{
    namespace
    {
        // What the kernel follows before it gives up with ELOOP.
        constexpr int maxLinkSteps = 40;

        // Onto a stack whose top (the back) is the path's first part.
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

        bool readLink (const std::string& path, std::string& target)
        {
            std::vector<char> buffer (4096);

            for (;;)
            {
                const auto length = ::readlink (path.c_str(), buffer.data(), buffer.size());

                if (length < 0)
                    return false;

                if ((size_t) length < buffer.size())
                {
                    target.assign (buffer.data(), (size_t) length);
                    return true;
                }

                buffer.resize (buffer.size() * 2);
            }
        }

        // The kernel's own walk: a link's text replaces it, ".." after a
        // link steps up from where the link led. A part that is not there
        // (or lies below a file) is kept as named. throughProc tells whether
        // the walk entered /proc on its way, where links lead to whatever a
        // process has open at that moment rather than to a place.
        bool resolvePath (const std::string& path, std::string& resolved, bool* throughProc = nullptr)
        {
            std::vector<std::string> pending;

            if (path.empty() || path[0] != '/')
            {
                const auto cwd = juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString();
                pushParts (pending, path);
                pushParts (pending, cwd);
            }
            else
            {
                pushParts (pending, path);
            }

            resolved.clear();   // empty stands for "/"
            int steps = 0;

            while (! pending.empty())
            {
                auto part = std::move (pending.back());
                pending.pop_back();

                if (part == ".")
                    continue;

                if (part == "..")
                {
                    if (! resolved.empty())
                        resolved.erase (resolved.rfind ('/'));

                    continue;
                }

                auto candidate = resolved + "/" + part;
                struct stat info {};

                if (::lstat (candidate.c_str(), &info) == 0 && S_ISLNK (info.st_mode))
                {
                    std::string target;

                    if (++steps > maxLinkSteps || ! readLink (candidate, target) || target.empty())
                        return false;

                    if (target[0] == '/')
                        resolved.clear();

                    pushParts (pending, target);
                    continue;
                }

                resolved = std::move (candidate);

                if (throughProc != nullptr && resolved == "/proc")
                    *throughProc = true;
            }

            if (resolved.empty())
                resolved.push_back ('/');

            return true;
        }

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

        // Where the kernel says the descriptor is: an absolute path, or none
        // for what has no place (a pipe, a socket) or that reads no path.
        bool descriptorPath (int fd, std::string& path)
        {
            return readLink ("/proc/self/fd/" + std::to_string (fd), path) && ! path.empty() && path[0] == '/';
        }

        // Files of /proc and of its kind are the running processes, not files.
        bool isProcessFileSystem (int fd)
        {
            struct statfs info {};
            return ::fstatfs (fd, &info) != 0 || info.f_type == PROC_SUPER_MAGIC || info.f_type == SYSFS_MAGIC;
        }

        std::atomic<unsigned> settingsGeneration { 0 };
    }

    const juce::StringArray& dataWorkFolderNames()
    {
        static const juce::StringArray names { "output", "content", "temp", "bin" };
        return names;
    }

    Areas areasFor (const juce::File& dataFolder, const juce::Array<juce::File>& workFolders)
    {
        Areas areas;
        areas.dataFolder = dataFolder;
        areas.homeFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        areas.workFolders = workFolders;
        areas.dataWorkFolderNames = dataWorkFolderNames();
        return areas;
    }

    void folderSettingsChanged()
    {
        ++settingsGeneration;
    }

    unsigned folderSettingsGeneration()
    {
        return settingsGeneration.load();
    }

    juce::File resolve (const juce::File& path)
    {
        std::string resolved;

        if (path == juce::File() || ! resolvePath (pathOf (path), resolved))
            return {};

        // A link's text need not be UTF-8: decoded leniently, never asserted on.
        const auto* text = resolved.c_str();
        return juce::File::createFileWithoutCheckingPath (juce::String (juce::CharPointer_UTF8 (text),
                                                                        juce::CharPointer_UTF8 (text + resolved.size())));
    }

    Check::Check (const Areas& areas)
    {
        std::string resolved;

        if (areas.dataFolder != juce::File() && resolvePath (pathOf (areas.dataFolder), resolved))
            dataFolder = resolved;

        if (areas.homeFolder != juce::File() && resolvePath (pathOf (areas.homeFolder), resolved))
            homeFolder = resolved;

        // Inside the data folder only its work sub-folders hold work, and
        // only where they are what they are named: one that is a link could
        // lead into the recipes.
        std::vector<std::string> dataWork;

        if (! dataFolder.empty())
            for (const auto& name : areas.dataWorkFolderNames)
                if (const auto named = joined (dataFolder, name); resolvePath (named, resolved) && resolved == named)
                    dataWork.push_back (named);

        for (const auto& folder : areas.workFolders)
        {
            if (folder == juce::File() || ! resolvePath (pathOf (folder), resolved))
                continue;

            if (! dataFolder.empty() && isInside (dataFolder, resolved))
                continue;

            const auto inData = ! dataFolder.empty() && isInside (resolved, dataFolder);
            const auto inDataWork = std::any_of (dataWork.begin(), dataWork.end(),
                                                 [&] (const std::string& w) { return isInside (resolved, w); });

            if (! inData || inDataWork)
                workFolders.push_back (resolved);
        }

        if (dataFolder.empty())
            return;

        struct stat info {};

        if (::stat (dataFolder.c_str(), &info) == 0)
            dataFolders.push_back ({ info.st_dev, info.st_ino, dataFolder });

        if (auto* listing = ::opendir (dataFolder.c_str()))
        {
            while (auto* entry = ::readdir (listing))
            {
                const std::string name (entry->d_name);
                const auto path = dataFolder + "/" + name;

                if (name != "." && name != ".." && ::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode))
                    dataFolders.push_back ({ info.st_dev, info.st_ino, path });
            }

            ::closedir (listing);
        }
    }

    juce::String Check::refusalOfResolved (const std::string& path, Change change) const
    {
        if (isInside (path, "/proc"))
            return "it lies in the system's process folder";

        if (isInside (path, "/dev") && ! (change == Change::write && path == "/dev/null"))
            return "it lies in the system's device folder";

        if (! dataFolder.empty())
        {
            if (path == dataFolder)
                return "it is the program's data folder";

            if (isInside (dataFolder, path))
                return "it holds the program's data folder";

            if (isInside (path, dataFolder))
            {
                for (const auto& folder : workFolders)
                    if (isInside (path, folder))
                        return {};

                return "it lies in the program's data folder, outside the folders a recipe works in";
            }
        }

        if (change == Change::remove && ! homeFolder.empty())
        {
            if (path == homeFolder)
                return "it is the home folder";

            if (isInside (homeFolder, path))
                return "it holds the home folder";
        }

        return {};
    }

    bool Check::isOtherNameOfDataFile (dev_t device, ino_t inode) const
    {
        // Every file of the data folder and of its sub-folders but the work
        // folders: the stores, the settings, the recipes.
        for (const auto& folder : dataFolders)
        {
            const auto isWork = std::any_of (workFolders.begin(), workFolders.end(),
                                             [&] (const std::string& w) { return isInside (folder.path, w); });

            if (isWork)
                continue;

            auto* listing = ::opendir (folder.path.c_str());

            if (listing == nullptr)
                continue;

            bool same = false;

            while (auto* entry = ::readdir (listing))
            {
                struct stat other {};
                const auto path = folder.path + "/" + entry->d_name;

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

    juce::String Check::refusal (const juce::File& target, Change change) const
    {
        if (target == juce::File())
            return "it names no file";

        std::string resolved;
        const auto isLink = target.getFileName().isNotEmpty() && FileOperations::isSymbolicLink (target);

        // A link that leads nowhere the system would follow is only ever
        // removed or moved as itself; nothing can be written through it.
        bool throughProc = false;

        if (! resolvePath (pathOf (target), resolved, &throughProc))
        {
            if (change == Change::write || ! isLink)
                return "its links lead on without end";
        }
        else if (throughProc)
        {
            return "it leads through the system's process folder";
        }
        else if (auto reason = refusalOfResolved (resolved, change); reason.isNotEmpty())
        {
            return reason;
        }

        // A link there is replaced or removed as itself, in its own folder.
        if (isLink)
        {
            std::string folder;

            if (! resolvePath (pathOf (target.getParentDirectory()), folder))
                return "its links lead on without end";

            if (auto reason = refusalOfResolved (joined (folder, target.getFileName()), change); reason.isNotEmpty())
                return reason;
        }

        // A hard link is another name of the same file: writing into it
        // writes into the program's file.
        struct stat info {};

        if (change == Change::write && ::stat (pathOf (target).c_str(), &info) == 0 && S_ISREG (info.st_mode)
            && info.st_nlink > 1 && isOtherNameOfDataFile (info.st_dev, info.st_ino))
            return "it is another name of a file in the program's data folder";

        return {};
    }

    juce::String Check::refusalInFolder (int folderFd, const juce::String& below, Change change) const
    {
        std::string folder;
        struct stat info {};

        if (! descriptorPath (folderFd, folder) || ::fstat (folderFd, &info) != 0 || ! S_ISDIR (info.st_mode))
            return "its folder is no folder on disk";

        if (isProcessFileSystem (folderFd))
            return "it lies in the system's process folder";

        // The data folder or one of its folders reached by another name (a
        // second mount of it): judged where it really is.
        for (const auto& known : dataFolders)
            if (known.device == info.st_dev && known.inode == info.st_ino)
                folder = known.path;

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

        if (auto reason = refusalOfResolved (path, Change::write); reason.isNotEmpty())
            return reason;

        if (S_ISREG (info.st_mode) && info.st_nlink > 1 && isOtherNameOfDataFile (info.st_dev, info.st_ino))
            return "it is another name of a file in the program's data folder";

        return {};
    }

    //==============================================================================
    Guard::Guard (std::shared_ptr<const Check> checkToUse, Report reportToUse)
        : check (std::move (checkToUse)), report (std::move (reportToUse))
    {
    }

    juce::String Guard::told (const juce::File& target, juce::String reason) const
    {
        if (reason.isNotEmpty() && report != nullptr)
            report (target.getFullPathName(), reason);

        return reason;
    }

    juce::String Guard::refusal (const juce::File& target, Change change) const
    {
        return told (target, check->refusal (target, change));
    }

    juce::String Guard::refusalInFolder (int folderFd, const juce::String& below, const juce::File& target, Change change) const
    {
        return told (target, check->refusalInFolder (folderFd, below, change));
    }

    juce::String Guard::refusalOfOpenedFile (int fd, const juce::File& target) const
    {
        return told (target, check->refusalOfOpenedFile (fd));
    }
}
