#include "platform/FileBoundary.h"

#include "platform/FileOperations.h"
#include "platform/FolderWalk.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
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

        thread_local unsigned long steps = 0;

        bool readLinkAt (int folderFd, const std::string& path, std::string& target)
        {
            std::vector<char> buffer (4096);

            for (;;)
            {
                ++steps;
                const auto length = ::readlinkat (folderFd, path.c_str(), buffer.data(), buffer.size());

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

        bool readLink (const std::string& path, std::string& target)
        {
            return readLinkAt (AT_FDCWD, path, target);
        }

        bool isInside (const std::string& path, const std::string& folder);

        // How the walk looks at the file system: a path inside base through
        // the folder's descriptor (the kernel then walks only the part below
        // it), and, for a move that is judged before it is made, a path
        // inside movedTo where it stands now, inside movedFrom.
        struct Lookup
        {
            int baseFd = -1;
            std::string base;
            std::string movedFrom, movedTo;

            std::pair<int, std::string> where (const std::string& path) const
            {
                auto real = path;

                if (! movedTo.empty() && isInside (path, movedTo))
                    real = movedFrom + path.substr (movedTo.size());

                if (baseFd >= 0 && real.size() > base.size() + 1 && real.compare (0, base.size(), base) == 0
                    && real[base.size()] == '/')
                    return { baseFd, real.substr (base.size() + 1) };

                return { AT_FDCWD, real };
            }

            bool status (const std::string& path, struct stat& info) const
            {
                const auto [fd, rest] = where (path);
                ++steps;
                return ::fstatat (fd, rest.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            }

            bool linkText (const std::string& path, std::string& text) const
            {
                const auto [fd, rest] = where (path);
                return readLinkAt (fd, rest, text);
            }
        };

        // What a walk found.
        struct WalkResult
        {
            std::string path;               // where the system reaches, "/" for the root
            bool throughProc = false;       // it entered /proc on its way
            bool lastIsLink = false;        // the path's own last part is a link
            std::string linkPlace;          // then where that link itself stands
            bool haveInfo = false;          // info is the lstat of the end (no link)
            struct stat info {};
        };

        // The kernel's own walk: a link's text replaces it, ".." after a
        // link steps up from where the link led. A part that is not there
        // (or lies below a file) is kept as named, and so is all that
        // follows it, without looking: nothing below a missing part can be
        // there. Only a ".." back out of the missing parts looks again.
        // The walk goes on from `resolved` (empty for "/") with the parts
        // of `rest`; false when links lead on for more than 40 steps.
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
                const bool own = pending.size() <= ownLeft;

                if (own)
                    --ownLeft;

                auto part = std::move (pending.back());
                pending.pop_back();
                out.haveInfo = false;

                if (part == ".")
                    continue;

                if (part == "..")
                {
                    if (! resolved.empty())
                        resolved.erase (resolved.rfind ('/'));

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

                    if (++linkSteps > maxLinkSteps || ! lookup.linkText (candidate, target) || target.empty())
                        return false;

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

    unsigned long lookupSteps()
    {
        return steps;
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

    struct Check::Walked : WalkResult {};

    namespace
    {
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

        // Where the entry of this path stands itself: its folder resolved,
        // its own name kept (a link there is not followed).
        bool ownPlace (const std::string& path, std::string& place)
        {
            std::string folder;
            const auto name = nameOf (path);

            if (name.empty() || name == "." || name == ".." || ! resolvePath (parentOf (path), folder))
                return false;

            place = (folder == "/" ? std::string() : folder) + "/" + name;
            return true;
        }

        // A folder of the data folder counts as a run's only as it is
        // named: from the folder up to one of the work sub-folders, each
        // part is where its own name puts it, no link and no "..".
        bool isNamedWorkFolder (const std::string& named, const std::string& resolved,
                                const std::string& dataFolder, const std::vector<std::string>& dataWork)
        {
            auto current = named;
            auto currentResolved = resolved;

            for (int depth = 0; depth < 256; ++depth)
            {
                std::string place;

                if (! ownPlace (current, place) || place != currentResolved)
                    return false;

                if (std::find (dataWork.begin(), dataWork.end(), place) != dataWork.end())
                    return true;

                const auto parent = parentOf (current);

                if (parent == current || ! resolvePath (parent, currentResolved)
                    || currentResolved == dataFolder || ! isInside (currentResolved, dataFolder))
                    return false;

                current = parent;
            }

            return false;
        }

        // The places of the links a folder's named path passes through.
        void addLinksOnTheWay (const std::string& named, std::vector<std::string>& places)
        {
            std::string prefix;
            std::vector<std::string> parts;
            pushParts (parts, named);

            while (! parts.empty())
            {
                prefix += "/" + parts.back();
                parts.pop_back();

                struct stat info {};
                std::string place;

                if (::lstat (prefix.c_str(), &info) == 0 && S_ISLNK (info.st_mode) && ownPlace (prefix, place))
                    places.push_back (place);
            }
        }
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

        const auto addStart = [this] (const std::string& named, const std::string& where)
        {
            auto start = std::make_unique<Start>();
            start->named = named;
            start->resolved = where;
            starts.push_back (std::move (start));
        };

        if (! dataFolder.empty())
        {
            addStart (pathOf (areas.dataFolder), dataFolder);
            addLinksOnTheWay (pathOf (areas.dataFolder), keptLinks);
        }

        if (areas.homeFolder != juce::File())
            addLinksOnTheWay (pathOf (areas.homeFolder), keptLinks);

        for (const auto& folder : areas.workFolders)
        {
            if (folder == juce::File() || ! resolvePath (pathOf (folder), resolved))
                continue;

            if (! dataFolder.empty() && isInside (dataFolder, resolved))
                continue;

            // Inside the data folder a work folder is the very folder it
            // names, never what a link there leads to: another run's
            // folder, a whole work sub-folder, the recipes.
            const auto inData = ! dataFolder.empty() && isInside (resolved, dataFolder);

            if (inData && ! isNamedWorkFolder (pathOf (folder), resolved, dataFolder, dataWork))
                continue;

            workFolders.push_back (resolved);

            if (inData)
                addStart (pathOf (folder), resolved);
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

    Check::~Check()
    {
        for (auto& start : starts)
            if (const auto fd = start->fd.load(); fd >= 0)
                ::close (fd);
    }

    const Check::Start* Check::startFor (const std::string& path, size_t shorterThan) const
    {
        // The deepest start the path lies in, as named.
        const Start* best = nullptr;

        for (const auto& start : starts)
        {
            const auto& named = start->named;

            if (named.size() > 1 && named.size() < shorterThan && path.size() >= named.size()
                && path.compare (0, named.size(), named) == 0
                && (path.size() == named.size() || path[named.size()] == '/')
                && (best == nullptr || named.size() > best->named.size()))
                best = start.get();
        }

        return best;
    }

    int Check::descriptorOf (const Start& start) const
    {
        if (const auto fd = start.fd.load (std::memory_order_acquire); fd >= 0)
        {
            struct stat info {};
            ++steps;
            return ::stat (start.named.c_str(), &info) == 0 && info.st_dev == start.device && info.st_ino == start.inode ? fd : -1;
        }

        const std::lock_guard<std::mutex> opening (openingStarts);

        if (const auto fd = start.fd.load (std::memory_order_acquire); fd >= 0)
            return fd;

        const int opened = ::open (start.named.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ++steps;

        if (opened < 0)
            return -1;

        std::string where;
        struct stat info {};

        if (! descriptorPath (opened, where) || where != start.resolved || ::fstat (opened, &info) != 0)
        {
            ::close (opened);
            return -1;
        }

        start.device = info.st_dev;
        start.inode = info.st_ino;
        start.fd.store (opened, std::memory_order_release);
        return opened;
    }

    bool Check::walkTarget (const std::string& path, Walked& walked) const
    {
        // The parts below a start are looked up through its descriptor, once
        // its named path still leads to that very folder (one look-up in
        // the kernel instead of one per part). A run's folder is opened the
        // first time it is there, and only when it is where it was judged;
        // until then the data folder is the start.
        for (auto* start = startFor (path, std::string::npos); start != nullptr; start = startFor (path, start->named.size()))
        {
            if (const auto fd = descriptorOf (*start); fd >= 0)
            {
                Lookup lookup;
                lookup.baseFd = fd;
                lookup.base = start->resolved;
                return walkParts (lookup, start->resolved, path.substr (start->named.size()), walked);
            }
        }

        return walkPath ({}, path, walked);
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

    juce::String Check::refusalOfDestination (const Walked& walked) const
    {
        if (walked.throughProc)
            return "it would lead through the system's process folder";

        if (isInside (walked.path, "/proc") || (isInside (walked.path, "/dev") && walked.path != "/dev/null"))
            return "it would lead into the system's " + juce::String (isInside (walked.path, "/proc") ? "process" : "device") + " folder";

        // What holds the data folder (the home, "/") is the user's: a write
        // through it is judged where it lands, as any other.
        if (! dataFolder.empty() && isInside (walked.path, dataFolder)
            && refusalOfResolved (walked.path, Change::write).isNotEmpty())
            return "it would lead into the program's data folder, outside the folders a recipe works in";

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

        Walked walked;

        // A link that leads nowhere the system would follow is only ever
        // removed or moved as itself; nothing can be written through it.
        if (! walkTarget (pathOf (target), walked))
        {
            if (change == Change::write || ! walked.lastIsLink)
                return "its links lead on without end";
        }
        else if (change == Change::write || ! walked.lastIsLink)
        {
            // A link removed or moved goes as itself: what it leads to is
            // never touched, so only its own place counts then.
            if (walked.throughProc)
                return "it leads through the system's process folder";

            if (auto reason = refusalOfResolved (walked.path, change); reason.isNotEmpty())
                return reason;
        }

        // A link there is replaced or removed as itself, in its own folder.
        if (walked.lastIsLink)
        {
            if (auto reason = refusalOfResolved (walked.linkPlace, change); reason.isNotEmpty())
                return reason;

            if (change == Change::remove
                && std::find (keptLinks.begin(), keptLinks.end(), walked.linkPlace) != keptLinks.end())
                return "it is a link the program's data folder or the home folder is reached through";
        }

        // A hard link is another name of the same file: writing into it
        // writes into the program's file.
        if (change == Change::write && walked.haveInfo && S_ISREG (walked.info.st_mode)
            && walked.info.st_nlink > 1 && isOtherNameOfDataFile (walked.info.st_dev, walked.info.st_ino))
            return "it is another name of a file in the program's data folder";

        return {};
    }

    juce::String Check::refusalOfLinkFrom (const std::string& folder, const std::string& text,
                                           const std::string& movedFrom, const std::string& movedTo) const
    {
        if (text.empty())
            return "its text names nothing";

        Lookup lookup;
        lookup.movedFrom = movedFrom;
        lookup.movedTo = movedTo;

        Walked walked;

        if (! walkParts (lookup, text[0] == '/' ? std::string() : (folder == "/" ? std::string() : folder), text, walked))
            return "its links lead on without end";

        return refusalOfDestination (walked);
    }

    juce::String Check::refusalOfLink (const juce::File& at, const juce::String& linkText) const
    {
        std::string place;

        if (at == juce::File() || ! ownPlace (pathOf (at), place))
            return "it names no place";

        if (auto reason = refusalOfResolved (place, Change::write); reason.isNotEmpty())
            return reason;

        return refusalOfLinkFrom (parentOf (place), linkText.toStdString(), {}, {});
    }

    juce::String Check::refusalOfMove (const juce::File& source, const juce::File& target) const
    {
        std::string from, to;

        if (source == juce::File() || target == juce::File() || ! ownPlace (pathOf (source), from) || ! ownPlace (pathOf (target), to))
            return "it names no place";

        struct stat info {};

        if (::lstat (from.c_str(), &info) != 0)
            return {};

        // A link's text keeps its words and changes its meaning: from the
        // new place it is read again, with whatever the move carries along
        // looked up where it stands now.
        if (S_ISLNK (info.st_mode))
        {
            std::string text;

            if (! readLink (from, text))
                return "its link cannot be read";

            return refusalOfLinkFrom (parentOf (to), text, from, to);
        }

        if (! S_ISDIR (info.st_mode))
            return {};

        juce::String reason;
        FolderWalk::Options options;
        options.links = FolderWalk::Links::listOnly;
        options.shouldStop = [&reason] { return reason.isNotEmpty(); };

        // A name need not be UTF-8: decoded leniently, as resolve does.
        const auto sourceFolder = juce::File::createFileWithoutCheckingPath (juce::String (juce::CharPointer_UTF8 (from.c_str()),
                                                                                          juce::CharPointer_UTF8 (from.c_str() + from.size())));

        FolderWalk::walk (sourceFolder, options, [&] (const FolderWalk::Entry& entry)
        {
            if (! entry.isLink || reason.isNotEmpty())
                return;

            const auto below = entry.file.getFullPathName().toStdString().substr (from.size());
            std::string text;

            if (! readLink (entry.file.getFullPathName().toStdString(), text))
                reason = "a link it holds cannot be read";
            else if (auto refused = refusalOfLinkFrom (parentOf (to + below), text, from, to); refused.isNotEmpty())
                reason = "it holds a link that " + refused.fromFirstOccurrenceOf ("it ", false, false) + ": " + entry.file.getFullPathName();
        });

        return reason;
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

    juce::String Guard::refusalOfLink (const juce::File& at, const juce::String& linkText) const
    {
        return told (at, check->refusalOfLink (at, linkText));
    }

    juce::String Guard::refusalOfMove (const juce::File& source, const juce::File& target) const
    {
        return told (source, check->refusalOfMove (source, target));
    }
}
