#pragma once

#include <juce_core/juce_core.h>

/** The rule every folder setting (an entry of "allowed_folders") keeps,
    whoever wrote it: a recipe's native, the settings view or the store file
    itself. The program makes these folders at the start, extracts into them
    and moves recipes out of them, so a setting that named a store file, the
    recipes or the data folder would have the program damage its own data.

    A setting is refused when its path, resolved as the system would reach it
    (links, ".."), is the data folder or holds it (the home folder, "/"), or
    lies inside the data folder anywhere but in the work folder it may name:
    a key of getWorkFolderKeys only in "<data>/<key>", any other key only in
    one of the folders a run works in (output, content, temp, bin). A key's
    own default folder, as written, always stands. An empty or relative path
    names no folder (nothing uses it) and is not refused.

    Plain functions of the file system; any thread.
*/
namespace FolderSettings
{
    /** The keys of the folders the program makes in the data folder, each in
        the sub-folder of its own name, in the order they are made. */
    const juce::StringArray& getWorkFolderKeys();

    /** Empty when the key may name the path, else why not, as a text that
        follows the path in a log line. */
    juce::String refusal (const juce::String& key, const juce::String& path, const juce::File& dataFolder);

    /** The folder a key stands for by default: "<data>/<key>" for a work
        folder key, none for any other. */
    juce::File getDefaultFolder (const juce::String& key, const juce::File& dataFolder);
}
