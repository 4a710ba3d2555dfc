#include "app/FolderSettings.h"

#include "platform/FileOperations.h"

namespace FolderSettings
{
    const juce::StringArray& getWorkFolderKeys()
    {
        static const juce::StringArray keys { "recipes", "content", "bin", "output", "temp" };
        return keys;
    }

    juce::String refusal (const juce::String& key, const juce::String& path, const juce::File& dataFolder)
    {
        if (! path.startsWithChar ('/'))
            return path.isEmpty() ? juce::String ("names no folder") : juce::String ("is no absolute path (it must start with \"/\")");

        if (! getWorkFolderKeys().contains (key) || dataFolder == juce::File())
            return {};

        // A key's own default stands as written: the start makes it there,
        // and replacing it by itself would change nothing. What it leads to
        // is judged where it is used (the boundary, the sync).
        const auto named = FileOperations::pathFrom ({}, path);

        if (named != juce::File() && named == getDefaultFolder (key, dataFolder))
            return {};

        // Judged as the boundary judges: by what the folder is, with no
        // folder in the data folder a recipe works in, so that anything in
        // it is refused but the key's own folder itself.
        FileBoundary::Areas areas;
        areas.dataFolder = dataFolder;
        const FileBoundary::Check check (areas);

        if (const auto place = check.whereItIs (named);
            place != juce::File() && place == FileBoundary::resolve (getDefaultFolder (key, dataFolder)))
            return {};

        return check.refusalByIdentity (named, FileBoundary::Change::write);
    }

    juce::File getDefaultFolder (const juce::String& key, const juce::File& dataFolder)
    {
        if (getWorkFolderKeys().contains (key))
            return FileOperations::childOf (dataFolder, key);

        return key == "home" ? juce::File::getSpecialLocation (juce::File::userDocumentsDirectory) : juce::File();
    }

    juce::File folderOf (const juce::String& path)
    {
        return path.startsWithChar ('/') ? FileOperations::pathFrom ({}, path) : juce::File();
    }

    RunAreas areasForRun (const juce::File& dataFolder, const juce::StringPairArray& runFolders,
                          const juce::StringPairArray& settings)
    {
        RunAreas run;
        run.areas = FileBoundary::areasFor (dataFolder, {});

        // Where the folders of every recipe lie, by key: as this run was
        // handed them (the folder above its own), as the settings are now,
        // and the data folder's own, where earlier runs left theirs.
        std::vector<FileBoundary::ProgramFolder> everyRecipes;

        for (const auto* key : { "content", "output", "temp" })
        {
            if (const auto own = folderOf (runFolders[key]); own != juce::File())
                everyRecipes.push_back ({ own.getParentDirectory(), key });

            if (const auto setting = folderOf (settings[key]); setting != juce::File())
                everyRecipes.push_back ({ setting, key });

            everyRecipes.push_back ({ FileOperations::childOf (dataFolder, key), key });
        }

        for (const auto& recipes : { folderOf (runFolders["recipes"]), folderOf (settings["recipes"]) })
            if (recipes != juce::File())
                everyRecipes.push_back ({ recipes, "recipes" });

        run.areas.programFolders = everyRecipes;

        // The tools folder is every run's: as this run was handed it, as the
        // settings name it now and the data folder's own.
        std::vector<FileBoundary::ProgramFolder> tools;

        for (const auto& bin : { folderOf (runFolders["bin"]), folderOf (settings["bin"]), FileOperations::childOf (dataFolder, "bin") })
            if (bin != juce::File())
                tools.push_back ({ bin, "bin" });

        const auto data = FileBoundary::resolve (dataFolder);

        for (const auto* key : { "output", "content", "temp", "bin" })
        {
            const auto folder = folderOf (runFolders[key]);

            if (folder == juce::File())
                continue;

            const auto resolved = FileBoundary::resolve (folder);
            const auto isTools = juce::String (key) == "bin";
            bool whole = false, nested = false;

            // A run's folder may lie in a folder of every recipe's only as
            // the recipe's own folder there, a child of it; the tools folder,
            // every run's, lies in none of them, and nothing of a run's own
            // lies in it or in the recipes.
            // One that is or holds the data folder (the folder above a run's
            // folder that is a whole work folder) is no program's folder but
            // the user's, as the boundary takes it.
            const auto judge = [&] (const FileBoundary::ProgramFolder& other)
            {
                const auto place = FileBoundary::resolve (other.folder);

                if (place == juce::File() || resolved == juce::File() || place == data || data.isAChildOf (place))
                    return;

                const auto atAnyDepth = isTools || other.key == "recipes" || other.key == "bin";

                if (resolved == place || place.isAChildOf (resolved))
                    whole = true;
                else if (resolved.isAChildOf (place) && (atAnyDepth || resolved.getParentDirectory() != place))
                    nested = true;
            };

            for (const auto& other : everyRecipes)
                judge (other);

            if (! isTools)
                for (const auto& other : tools)
                    judge (other);

            if (whole)
                run.notes.add ("The run's " + juce::String (key) + " folder " + folder.getFullPathName()
                               + " holds every recipe's work, not this run's own: nothing is changed there");
            else if (nested)
                run.notes.add ("The run's " + juce::String (key) + " folder " + folder.getFullPathName()
                               + " lies in another recipe's folder, not in one of its own: nothing is changed there");
            else
                run.areas.workFolders.add (folder);
        }

        return run;
    }
}
