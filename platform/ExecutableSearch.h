#pragma once

#include <juce_core/juce_core.h>

/** Every regular file with an execute bit under a folder, searched through
    all its sub-folders. Links are followed (a link to a tool is how many
    tools are installed), but each folder is entered once, by its device and
    inode, so a link cycle ends the walk instead of looping. Paths are given
    as found, below the folder, in name order per folder.

    Threads: any; it touches only the file system.
*/
juce::StringArray findExecutableFiles (const juce::File& folder);
