#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Where a recipe may change the file system. Every native that writes,
    moves, creates or deletes (the file and archive natives, the download, the
    audio writers) asks here first, so that no signed recipe, whoever signed
    it and whatever the monitor mode, reaches the program's own data: the
    stores, the settings, the fingerprint table, the recipes, the log. Those
    are changed only by their own natives, views and the recipe manager.

    A target is judged where the system would really reach it: links are
    followed (dangling ones to where they point), "." and ".." resolved, and
    a tail that does not exist yet is taken below its nearest existing
    ancestor. A target is refused when it
    - is the data folder or holds it (the home folder, "/"),
    - lies inside the data folder but outside the folders a run works in (its
      output, content and temp folders, and the tools folder),
    - for a removal or a move: is the home folder or holds it.
    A link at the target is judged both as itself and as what it leads to.

    Plain functions of the file system and objects that hold no more than
    paths; any thread, each object on one thread at a time.
*/
namespace FileBoundary
{
    /** What a native is about to do to a path. */
    enum class Change
    {
        write,      ///< create, replace or add to a file, make a folder
        remove      ///< delete it, or move it away (either end of a rename)
    };

    /** The places the boundary keeps, and the folders a run works in. */
    struct Areas
    {
        juce::File dataFolder;
        juce::File homeFolder;

        /** The run's own folders, where it may change anything. */
        juce::Array<juce::File> workFolders;

        /** The data folder's sub-folders that hold work ("output", ...): a
            work folder inside the data folder counts only inside one of
            them, so a folder setting pointed at the recipes or at the data
            folder itself opens nothing. */
        juce::StringArray dataWorkFolderNames;
    };

    /** The path as the system reaches it (see the class comment); none for
        no path, or when its links lead on for more than 40 steps. */
    juce::File resolve (const juce::File& path);

    /** The areas resolved once, for many checks. */
    class Check
    {
    public:
        explicit Check (const Areas& areas);

        /** Empty when the change may touch the target, else why not, as a
            text that follows the path in a log line ("lies in the program's
            data folder"). */
        juce::String refusal (const juce::File& target, Change change) const;

    private:
        juce::String refusalOfResolved (const std::string& path, Change change) const;
        bool isOtherNameOfDataFile (const juce::File& target) const;

        std::string dataFolder, homeFolder;
        std::vector<std::string> workFolders;
    };
}
