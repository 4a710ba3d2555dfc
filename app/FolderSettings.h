#pragma once

#include "platform/FileBoundary.h"

#include <juce_core/juce_core.h>

/** The rule every folder setting (an entry of "allowed_folders") keeps,
    whoever wrote it: a recipe's native, the settings view or the store file
    itself, and the boundary of a run that follows from the settings. The
    program makes these folders at the start, extracts into them and moves
    recipes out of them, so a setting that named a store file, the recipes
    or the data folder would have the program damage its own data.

    A setting is a path that starts with "/", or it is refused: JUCE reads a
    leading "~" as the home folder, so "~/.config/..." would lead the start
    into the data folder, and a relative path would depend on the working
    folder. A work folder setting (a key of getWorkFolderKeys) is also
    refused when the folder it names, judged by what it is (links, "..",
    another mount of the same folders), is the data folder or holds it (the
    home folder, "/"), or lies inside the data folder anywhere but exactly
    at "<data>/<key>": only those are followed by the program's own work,
    and a work folder inside another (the content folder inside a recipe's
    own content folder) would hand one recipe's folder to another. A key's
    own default folder, as written, always stands. "home" and the user's own
    keys only grant a recipe access and may name any absolute path, the home
    folder too: the boundary keeps the data folder inside them. A refused
    value stands as its key's default (getDefaultFolder).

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

    /** The boundary of one run, and what it says of the run's folders. */
    struct RunAreas
    {
        FileBoundary::Areas areas;

        /** A line for the log for each of the run's folders that is none of
            its own. */
        juce::StringArray notes;
    };

    /** The areas of a run started with these folders ("recipes", "output",
        "content", "temp", "bin", as the run's folders object holds them)
        while the settings of those keys are now these. The program's folders
        are the recipes folder and the folders every recipe's content, output
        and temp folders lie in, by the run's folders and by the settings now,
        wherever they stand. The run's own folders are its output, content
        and temp folders and "bin", each as named; each only when it is no
        folder of every recipe's (it is not, and holds not, one of the
        program's folders or the tools folder) and lies in no other recipe's
        folder (it is a child of each of those folders it lies in, and lies
        in neither the recipes nor the tools folder). The tools folder, every
        run's, lies in none of the program's folders at all. */
    RunAreas areasForRun (const juce::File& dataFolder, const juce::StringPairArray& runFolders,
                          const juce::StringPairArray& settings);
}
