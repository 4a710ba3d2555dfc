#include "platform/FileBoundary.h"

#include "platform/FileOperations.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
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
        // (or lies below a file) is kept as named.
        bool resolvePath (const std::string& path, std::string& resolved)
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
    }

    juce::String Check::refusalOfResolved (const std::string& path, Change change) const
    {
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

    bool Check::isOtherNameOfDataFile (const juce::File& target) const
    {
        struct stat info {};

        if (dataFolder.empty() || ::stat (pathOf (target).c_str(), &info) != 0 || S_ISDIR (info.st_mode)
            || info.st_nlink < 2)
            return false;

        auto* listing = ::opendir (dataFolder.c_str());

        if (listing == nullptr)
            return false;

        bool same = false;

        while (auto* entry = ::readdir (listing))
        {
            struct stat other {};
            const auto path = dataFolder + "/" + entry->d_name;

            if (::lstat (path.c_str(), &other) == 0 && S_ISREG (other.st_mode)
                && other.st_dev == info.st_dev && other.st_ino == info.st_ino)
            {
                same = true;
                break;
            }
        }

        ::closedir (listing);
        return same;
    }

    juce::String Check::refusal (const juce::File& target, Change change) const
    {
        if (target == juce::File())
            return "it names no file";

        std::string resolved;
        const auto isLink = target.getFileName().isNotEmpty() && FileOperations::isSymbolicLink (target);

        // A link that leads nowhere the system would follow is only ever
        // removed or moved as itself; nothing can be written through it.
        if (! resolvePath (pathOf (target), resolved))
        {
            if (change == Change::write || ! isLink)
                return "its links lead on without end";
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
        if (change == Change::write && isOtherNameOfDataFile (target))
            return "it is another name of a file in the program's data folder";

        return {};
    }
}
