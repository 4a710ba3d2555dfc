#include "app/FolderSettings.h"

#include "platform/FileBoundary.h"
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

        // The boundary's own judgement, with only the folders this key may
        // name inside the data folder counted as work folders.
        FileBoundary::Areas areas;
        areas.dataFolder = dataFolder;
        areas.dataWorkFolderNames = juce::StringArray (key);

        for (const auto& name : areas.dataWorkFolderNames)
            areas.workFolders.add (FileOperations::childOf (dataFolder, name));

        const FileBoundary::Check check (areas);
        return check.refusal (named, FileBoundary::Change::write);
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
}
