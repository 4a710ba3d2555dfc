#include "platform/ToolPlaces.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>

namespace ToolPlaces
{
    namespace
    {
        // A way down to a kept folder is as deep as its path; this bounds a
        // way that a link swapped in while it is read could make endless.
        constexpr int maxDepth = 64;

        bool holds (const juce::File& folder, const juce::File& inner)
        {
            return inner.isAChildOf (folder);
        }

        /** A place granted whole, or cut around the kept folders inside it. */
        class Granting
        {
        public:
            Granting (const FileBoundary::Check& c, std::vector<std::string>& p) : check (c), places (p) {}

            void grant (const juce::File& root, const juce::Array<juce::File>& kept, bool judged)
            {
                aroundKept (root, kept, judged, 0);
            }

        private:
            void aroundKept (const juce::File& place, const juce::Array<juce::File>& kept, bool judged, int depth)
            {
                bool cut = false;

                for (const auto& folder : kept)
                {
                    if (folder == place)
                        return;

                    cut = cut || holds (place, folder);
                }

                if (! cut)
                {
                    if (! judged || check.refusal (place, FileBoundary::Change::write).isEmpty())
                        places.push_back (place.getFullPathName().toStdString());

                    return;
                }

                if (depth >= maxDepth)
                    return;

                auto* folder = ::opendir (place.getFullPathName().toRawUTF8());

                if (folder == nullptr)
                    return;

                juce::Array<juce::File> entries;

                while (auto* entry = ::readdir (folder))
                {
                    const juce::String name (juce::CharPointer_UTF8 (entry->d_name));

                    if (const auto child = FileOperations::childOf (place, name); child != juce::File())
                        entries.add (child);
                }

                ::closedir (folder);

                for (const auto& entry : entries)
                {
                    // A link leads elsewhere: what it leads to is granted on
                    // its own way, if at all.
                    struct stat info {};

                    if (::lstat (entry.getFullPathName().toRawUTF8(), &info) != 0 || S_ISLNK (info.st_mode))
                        continue;

                    aroundKept (entry, kept, judged, depth + 1);
                }
            }

            const FileBoundary::Check& check;
            std::vector<std::string>& places;
        };

        juce::File resolved (const juce::File& folder)
        {
            return folder == juce::File() ? juce::File() : FileBoundary::resolve (folder);
        }

        /** What tools put around a path in an option's value: before it, a
            path stands on its own; after it, the path may end. */
        bool isSeparator (char c)
        {
            static const auto table = []
            {
                std::array<bool, 256> separators {};

                for (const auto* each = "=:,;|@'\"`()[]{}<> \t\r\n"; *each != 0; ++each)
                    separators[(unsigned char) *each] = true;

                return separators;
            }();

            return table[(unsigned char) c];
        }

        // The kernel takes no longer path: a text beyond is no path of one.
        constexpr size_t maxPathBytes = PATH_MAX;

        /** Whether the path lies inside the folder's, in one comparison:
            a juce::File takes one step up at a time. */
        bool liesIn (const std::string& inner, const std::string& folder)
        {
            if (folder == "/")
                return inner.size() > 1;

            return inner.size() > folder.size() && inner.compare (0, folder.size(), folder) == 0 && inner[folder.size()] == '/';
        }

        /** The text as a path from "/" when it starts with "/", else from the
            base (a path without a last "/", empty for "/"): empty parts and
            "." skipped, ".." one folder up, never above "/"; lexically, as
            FileOperations::pathFrom reads it, in one pass over the text. */
        std::string lexicalPath (const std::string& base, const std::string& text)
        {
            std::string path = text.front() == '/' ? std::string() : base;

            for (size_t start = 0; start < text.size();)
            {
                const auto end = std::min (text.find ('/', start), text.size());
                const auto length = end - start;

                if (length == 2 && text.compare (start, 2, "..") == 0)
                    path.erase (std::min (path.rfind ('/'), path.size()));
                else if (length > 0 && ! (length == 1 && text[start] == '.'))
                    path.append ("/").append (text, start, length);

                start = end + 1;
            }

            return path.empty() ? std::string ("/") : path;
        }

        /** How far down the path its folders are there (following links):
            the length of that part, 1 for "/" alone. What lies below is
            named only, so only that part is asked where it really is. */
        size_t existingFolders (const std::string& path)
        {
            size_t existing = 1;

            for (size_t end = path.find ('/', 1); existing < path.size(); end = path.find ('/', end + 1))
            {
                const auto prefix = path.substr (0, std::min (end, path.size()));
                struct stat info {};

                if (::stat (prefix.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
                    break;

                existing = prefix.size();

                if (end == std::string::npos)
                    break;
            }

            return existing;
        }
    }

    std::vector<std::string> writablePlaces (const FileBoundary::Areas& areas, const FileBoundary::Check& check,
                                             const juce::Array<juce::File>& allowedFolders,
                                             const juce::File& systemTemporaryFolder)
    {
        std::vector<std::string> places;
        Granting granting (check, places);

        juce::Array<juce::File> kept;
        kept.addIfNotAlreadyThere (resolved (areas.dataFolder));

        for (const auto& folder : areas.programFolders)
            kept.addIfNotAlreadyThere (resolved (folder.folder));

        kept.removeAllInstancesOf (juce::File());

        // The run's own folders lie in the program's folders: each is granted
        // as the natives' boundary takes it.
        for (const auto& folder : areas.workFolders)
            if (const auto place = resolved (folder); place.isDirectory())
                if (check.refusal (place, FileBoundary::Change::write).isEmpty())
                    places.push_back (place.getFullPathName().toStdString());

        for (const auto& folder : allowedFolders)
            if (const auto place = resolved (folder); place.isDirectory())
                granting.grant (place, kept, true);

        auto keptFromTemporary = kept;

        if (const auto home = resolved (areas.homeFolder); home != juce::File())
            keptFromTemporary.addIfNotAlreadyThere (home);

        if (const auto temporary = resolved (systemTemporaryFolder); temporary.isDirectory())
            granting.grant (temporary, keptFromTemporary, false);

        // Shared memory is a temporary folder too; of the devices, only the
        // ones that reach no disk, no hardware and no other session.
        if (const auto sharedMemory = resolved (juce::File ("/dev/shm")); sharedMemory.isDirectory())
            granting.grant (sharedMemory, keptFromTemporary, false);

        for (const auto* device : { "/dev/null", "/dev/zero", "/dev/full", "/dev/tty", "/dev/random", "/dev/urandom" })
            places.push_back (device);

        return places;
    }

    juce::String argumentNamingTheData (const FileBoundary::Areas& areas, const FileBoundary::Check& check,
                                        const juce::StringArray& arguments, const juce::String& workingFolder)
    {
        const auto data = resolved (areas.dataFolder);

        if (data == juce::File())
            return {};

        const auto dataPath = data.getFullPathName().toStdString();
        std::vector<std::string> ownFolders;

        for (const auto& folder : areas.workFolders)
            if (const auto own = resolved (folder); own != juce::File())
                ownFolders.push_back (own.getFullPathName().toStdString());

        enum class Reach { elsewhere, theData, aboveTheData };

        auto reachOf = [&] (const std::string& path)
        {
            // Its folders that are there placed by what they are (links,
            // another mount of the data folder), the rest as named: paths
            // as long as the kernel takes are compared as texts.
            auto existing = existingFolders (path);
            auto where = juce::File ("/");

            if (existing > 1)
            {
                const juce::File folder (juce::String::fromUTF8 (path.data(), (int) existing));
                where = check.whereItIs (folder);

                if (where == juce::File())
                    where = resolved (folder);
            }

            // A link that is no folder's (to a file, or to nothing yet) is
            // followed as a tool that opens it follows it.
            if (const auto next = path.substr (0, std::min (path.find ('/', existing + 1), path.size())); next.size() > existing)
            {
                struct stat info {};

                if (::lstat (next.c_str(), &info) == 0 && S_ISLNK (info.st_mode))
                {
                    where = resolved (juce::File (juce::String::fromUTF8 (next.data(), (int) next.size())));
                    existing = next.size();
                }
            }

            if (where == juce::File())
                return Reach::elsewhere;

            const auto rest = existing <= 1 ? path : path.substr (existing);
            auto place = where.getFullPathName().toStdString();

            if (! rest.empty() && rest != "/")
                place = (place == "/" ? std::string() : place) + rest;

            for (const auto& own : ownFolders)
                if (place == own || liesIn (place, own))
                    return Reach::elsewhere;

            if (place == dataPath || liesIn (place, dataPath))
                return Reach::theData;

            return liesIn (dataPath, place) ? Reach::aboveTheData : Reach::elsewhere;
        };

        const bool hasBase = juce::File::isAbsolutePath (workingFolder);
        const auto base = hasBase ? FileOperations::pathFrom ({}, workingFolder).getFullPathName().trimCharactersAtEnd ("/").toStdString()
                                  : std::string();

        for (const auto& argument : arguments)
        {
            const std::string text (argument.toRawUTF8());

            // Where the first separator at or after each byte stands.
            std::vector<size_t> nextSeparator (text.size() + 1, text.size());

            for (auto i = text.size(); i-- > 0;)
                nextSeparator[i] = isSeparator (text[i]) ? i : nextSeparator[i + 1];

            // The path from this byte on, to the end and to the first
            // separator: either may be the one the tool opens. A folder above
            // the data folder counts only for a path that stands on its own:
            // inside a longer path "/tmp" or a last "/" names no folder.
            auto namesTheData = [&] (size_t from, bool standsAlone)
            {
                auto length = std::min (text.size() - from, maxPathBytes);

                while (from + length < text.size() && length > 0 && (text[from + length] & 0xc0) == 0x80)
                    --length;

                const auto path = text.substr (from, length);
                const auto end = nextSeparator[from] - from;

                for (const auto size : { path.size(), end < path.size() ? end : (size_t) 0 })
                {
                    if (size == 0)
                        continue;

                    const auto candidate = path.substr (0, size);

                    // A relative text names a place beside the working folder
                    // only when it has a folder in it or steps up.
                    if (candidate.front() != '/' && candidate.find ('/') == std::string::npos && candidate.find ("..") == std::string::npos)
                        continue;

                    const auto reach = reachOf (lexicalPath (base, candidate));

                    if (reach == Reach::theData || (reach == Reach::aboveTheData && standsAlone))
                        return true;
                }

                return false;
            };

            for (size_t i = 0; i < text.size(); ++i)
            {
                const bool standsAlone = i == 0 || isSeparator (text[i - 1])
                                      || (i == 2 && text[0] == '-' && std::isalpha ((unsigned char) text[1]));

                if (text[i] == '/')
                {
                    // A run of "/" starts one path: the others name the same place.
                    if ((i == 0 || text[i - 1] != '/') && namesTheData (i, standsAlone))
                        return argument;
                }
                else if (standsAlone && hasBase && namesTheData (i, true))
                {
                    return argument;
                }
            }
        }

        return {};
    }
}
