#include "platform/ToolPlaces.h"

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

        bool isPathStart (const juce::String& text, int index)
        {
            return text[index] == '/' && (index == 0 || juce::String ("=:,").containsChar (text[index - 1]));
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

        juce::Array<juce::File> own;

        for (const auto& folder : areas.workFolders)
            own.add (resolved (folder));

        auto reachesTheData = [&] (const juce::File& named)
        {
            auto place = check.whereItIs (named);

            if (place == juce::File())
                place = resolved (named);

            if (place == juce::File() || ! (place == data || holds (data, place) || holds (place, data)))
                return false;

            for (const auto& folder : own)
                if (folder != juce::File() && (place == folder || holds (folder, place)))
                    return false;

            return true;
        };

        for (const auto& argument : arguments)
        {
            juce::Array<juce::File> named;

            for (int i = 0; i < argument.length(); ++i)
            {
                if (! isPathStart (argument, i))
                    continue;

                // The path to the end, and to the next separator of an
                // option's values: either may be the one the tool opens.
                const auto rest = argument.substring (i);
                named.add (FileOperations::pathFrom ({}, rest));
                const auto end = rest.indexOfAnyOf (",:");

                if (end > 0)
                    named.add (FileOperations::pathFrom ({}, rest.substring (0, end)));
            }

            if (! argument.startsWithChar ('/') && argument.contains ("..") && juce::File::isAbsolutePath (workingFolder))
                named.add (FileOperations::pathFrom (juce::File (workingFolder), argument));

            for (const auto& path : named)
                if (path != juce::File() && reachesTheData (path))
                    return argument;
        }

        return {};
    }
}
