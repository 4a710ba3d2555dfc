/*
 * Walks a folder in name order and gathers the full path of each entry that the walk marks as
 * executable.
 */
#include "platform/ExecutableSearch.h"

#include "platform/FolderWalk.h"

juce::StringArray findExecutableFiles (const juce::File& folder)
{
    FolderWalk::Options options;
    options.order = FolderWalk::Order::byName;

    juce::StringArray found;

    FolderWalk::walk (folder, options, [&found] (const FolderWalk::Entry& entry)
    {
        if (entry.isExecutable)
            found.add (entry.file.getFullPathName());
    });

    return found;
}
