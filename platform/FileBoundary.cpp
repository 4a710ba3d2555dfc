#include "platform/FileBoundaryInternal.h"

#include "platform/FileOperations.h"
#include "platform/FolderWalk.h"

#include <algorithm>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace FileBoundary
{
    using namespace detail;

    namespace
    {
        std::atomic<unsigned> settingsGeneration { 0 };

        // A start's descriptor once it was found to be another folder than
        // its name says: it is never opened again.
        constexpr int refusedStart = -2;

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

        juce::String areaOf (const juce::String& key)
        {
            return "the program's " + key + " folder";
        }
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

    struct Check::Walked : WalkResult {};

    Check::Check (const Areas& areas)
    {
        std::string resolved;

        if (areas.dataFolder != juce::File() && resolvePath (pathOf (areas.dataFolder), resolved))
            dataFolder = resolved;

        if (areas.homeFolder != juce::File() && resolvePath (pathOf (areas.homeFolder), resolved))
            homeFolder = resolved;

        // The program's folders outside the data folder: inside it the data
        // folder's own rule holds, and one that held it would be no
        // program's folder but the user's (the settings refuse it).
        for (const auto& program : areas.programFolders)
            if (program.folder != juce::File() && resolvePath (pathOf (program.folder), resolved)
                && (dataFolder.empty() || (! isInside (resolved, dataFolder) && ! isInside (dataFolder, resolved))))
                programFolders.emplace_back (resolved, program.key);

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

            for (const auto& folder : dataWork)
                addStart (folder, folder);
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

            // In one of the program's folders elsewhere, the same: a run's
            // own folder there is a child of it, as it is named, and never
            // one of those folders itself, one that holds them, or one in
            // the recipes folder.
            const auto holds = std::any_of (programFolders.begin(), programFolders.end(),
                                            [&] (const auto& p) { return isInside (p.first, resolved); });
            const auto inProgramFolder = std::any_of (programFolders.begin(), programFolders.end(),
                                                      [&] (const auto& p) { return isInside (resolved, p.first); });
            const auto childOfOne = std::any_of (programFolders.begin(), programFolders.end(),
                                                 [&] (const auto& p) { return p.second != "recipes" && parentOf (resolved) == p.first; });
            const auto inRecipes = std::any_of (programFolders.begin(), programFolders.end(),
                                                [&] (const auto& p) { return p.second == "recipes" && isInside (resolved, p.first); });
            std::string place;

            if (holds || inRecipes || (inProgramFolder && (! childOfOne || ! ownPlace (pathOf (folder), place) || place != resolved)))
                continue;

            workFolders.push_back (resolved);

            if (inData)
                addStart (pathOf (folder), resolved);
        }

        if (! dataFolder.empty())
            know (dataFolder, true, true);

        for (const auto& program : programFolders)
            know (program.first, true, true);

        if (! homeFolder.empty())
            know (homeFolder, false, true);

        // The starts there are now are opened at once, each judged by the
        // folders known and the starts opened before it: a descriptor judged
        // later is then placed by the first of them it meets, without a walk
        // up to the data folder.
        for (const auto& start : starts)
            (void) descriptorOf (*start);

        for (const auto& folder : known)
            if (auto reason = refusalOfResolved (folder.path, Change::remove); reason.isNotEmpty())
                kept.push_back ({ folder.device, folder.inode, reason });
    }

    Check::~Check()
    {
        for (auto& start : starts)
            if (const auto fd = start->fd.load(); fd >= 0)
                ::close (fd);

        for (auto& folder : known)
            ::close (folder.fd);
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
            countStep();
            return ::stat (start.named.c_str(), &info) == 0 && info.st_dev == start.device && info.st_ino == start.inode ? fd : -1;
        }

        const std::lock_guard<std::mutex> opening (openingStarts);

        if (const auto fd = start.fd.load (std::memory_order_acquire); fd >= 0)
            return fd;

        if (start.fd.load (std::memory_order_acquire) == refusedStart)
            return -1;

        const int opened = ::open (start.named.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        countStep();

        if (opened < 0)
            return -1;

        std::string where;
        struct stat info {};

        if (! descriptorPath (opened, where) || where != start.resolved || ::fstat (opened, &info) != 0)
        {
            ::close (opened);
            return -1;
        }

        // Whatever is mounted at a run's folder (or at a work sub-folder)
        // is what the walks below it would take for the run's: one that is,
        // or holds, the data folder, a folder above it or one of the
        // program's folders, or that is by what it is another folder than
        // its name says (a part of the data folder bound there), places
        // nothing, and every path below it is judged by what its own folder
        // is. The data folder is the ground the others are judged by.
        if (start.resolved != dataFolder)
        {
            std::string place;
            juce::String problem;

            if (knownAs (info.st_dev, info.st_ino) != nullptr
                || ! placeOfFolder (opened, place, problem, nullptr, &start.named) || place != start.resolved)
            {
                start.fd.store (refusedStart, std::memory_order_release);
                ::close (opened);
                return -1;
            }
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

    int Check::openBeneathStart (const juce::File& folder, std::string& place, int& error) const
    {
        error = 0;

        // Beneath a start, with no link, no "..", no other mount on the way,
        // a folder is where its name says: the kernel refuses any other way.
        const auto path = pathOf (folder);

        for (auto* start = startFor (path, std::string::npos); start != nullptr; start = startFor (path, start->named.size()))
        {
            const auto fd = descriptorOf (*start);

            if (fd < 0)
                continue;

            const auto below = path.substr (start->named.size());
            std::vector<std::string> parts;
            pushParts (parts, below);

            if (std::any_of (parts.begin(), parts.end(), [] (const std::string& part) { return part == "." || part == ".."; }))
                return -1;

            struct open_how how {};
            how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
            how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
            countStep();
            const auto opened = (int) ::syscall (SYS_openat2, fd, below.empty() ? "." : below.c_str() + 1, &how, sizeof (how));

            if (opened < 0)
            {
                error = errno;
                return -1;
            }

            place = start->resolved + below;
            return opened;
        }

        return -1;
    }

    juce::String Check::refusalOfResolved (const std::string& path, Change change) const
    {
        if (isInside (path, "/proc"))
            return "it lies in the system's process folder";

        if (isInside (path, "/dev") && ! (change == Change::write && path == "/dev/null"))
            return "it lies in the system's device folder";

        const auto inWorkFolder = [&]
        {
            return std::any_of (workFolders.begin(), workFolders.end(), [&] (const std::string& folder) { return isInside (path, folder); });
        };

        if (! dataFolder.empty())
        {
            if (path == dataFolder)
                return "it is the program's data folder";

            if (isInside (dataFolder, path))
                return "it holds the program's data folder";

            if (isInside (path, dataFolder))
                return inWorkFolder() ? juce::String() : juce::String ("it lies in the program's data folder, outside the folders a recipe works in");
        }

        for (const auto& [folder, key] : programFolders)
        {
            if (path == folder)
                return "it is " + areaOf (key);

            if (isInside (folder, path))
                return "it holds " + areaOf (key);

            if (isInside (path, folder) && ! inWorkFolder())
                return "it lies in " + areaOf (key) + (key == "recipes" ? "" : ", outside the run's own folder there");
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

        // Where it leads is placed by what its folders are: a link into
        // another name of the data folder leads into the data folder.
        auto place = walked.path;
        juce::String problem;

        if (! placeByIdentity (walked.path, place, problem))
            return "where it would lead cannot be told: " + problem;

        if (isInside (place, "/proc") || (isInside (place, "/dev") && place != "/dev/null"))
            return "it would lead into the system's " + juce::String (isInside (place, "/proc") ? "process" : "device") + " folder";

        // What holds the data folder (the home, "/") is the user's: a write
        // through it is judged where it lands, as any other.
        if (refusalOfResolved (place, Change::write).isEmpty())
            return {};

        if (! dataFolder.empty() && isInside (place, dataFolder))
            return "it would lead into the program's data folder, outside the folders a recipe works in";

        for (const auto& [folder, key] : programFolders)
            if (isInside (place, folder))
                return "it would lead into " + areaOf (key) + (key == "recipes" ? "" : ", outside the run's own folder there");

        return {};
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

        FolderWalk::walk (fileOf (from), options, [&] (const FolderWalk::Entry& entry)
        {
            if (reason.isNotEmpty())
                return;

            // What lies below the walk's depth is not judged, so nothing
            // below it moves either.
            if (entry.isFolder && ! entry.isLink && entry.depth >= options.maxDepth)
            {
                reason = "it holds folders deeper than the " + juce::String (options.maxDepth) + " levels its links are judged in: "
                         + entry.file.getFullPathName();
                return;
            }

            if (! entry.isLink)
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
}
