#pragma once

#include <juce_core/juce_core.h>

/** The rule every folder setting (an entry of "allowed_folders") keeps,
    whoever wrote it: a recipe's native, the settings view or the store file
    itself. The program makes these folders at the start, extracts into them
    and moves recipes out of them, so a setting that named a store file, the
    recipes or the data folder would have the program damage its own data.

    A setting is a path that starts with "/", or it is refused: JUCE reads a
    leading "~" as the home folder, so "~/.config/..." would lead the start
    into the data folder, and a relative path would depend on the working
    folder. A work folder setting (a key of getWorkFolderKeys) is also
    refused when its path, resolved as the system would reach it (links,
    ".."), is the data folder or holds it (the home folder, "/"), or lies
    inside the data folder anywhere but in "<data>/<key>": only those are
    followed by the program's own work. A key's own default folder, as
    written, always stands. "home" and the user's own keys only grant a
    recipe access and may name any absolute path, the home folder too: the
    boundary keeps the data folder inside them. A refused value stands as
    its key's default (getDefaultFolder).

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
        folder key, the documents folder for "home", none for any other. */
    juce::File getDefaultFolder (const juce::String& key, const juce::File& dataFolder);

    /** The folder a setting's value names, read by the one rule every reader
        of the settings uses: none unless it starts with "/" ("~" and every
        other part is a name, ".." steps up lexically). */
    juce::File folderOf (const juce::String& path);
}
