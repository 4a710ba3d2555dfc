#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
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
    Nothing under /proc or /dev (but writing into the null device) is ever a
    target, nor is a path whose walk passes through /proc: /proc/self/fd/N
    and /dev/fd/N lead wherever the program has a file open at that moment.

    A path judged first and opened later loses a race, so every writer also
    judges what it really opened (Guard, through FileOperations): the folder
    an entry is made, replaced or removed in, and a file opened for writing,
    by the descriptor's own path, its device and inode and its file system.

    Plain functions of the file system and objects that hold no more than
    paths and identities; any thread. A Check is read-only once made, so one
    may be shared; a Guard is used on one thread at a time.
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

    /** The names of the data folder's sub-folders that hold a run's work. */
    const juce::StringArray& dataWorkFolderNames();

    /** The areas of a writer of the program's: this data folder, the user's
        home and these work folders. */
    Areas areasFor (const juce::File& dataFolder, const juce::Array<juce::File>& workFolders);

    /** The path as the system reaches it (see the class comment); none for
        no path, or when its links lead on for more than 40 steps. */
    juce::File resolve (const juce::File& path);

    /** Counts the changes of the folder settings, so that a check made
        earlier can tell it is out of date. Any thread. */
    void folderSettingsChanged();
    unsigned folderSettingsGeneration();

    /** The areas resolved once, for many checks: made again only when they
        may have changed (a new run, a changed folder setting). */
    class Check
    {
    public:
        explicit Check (const Areas& areas);

        /** Empty when the change may touch the target, else why not, as a
            text that follows the path in a log line ("lies in the program's
            data folder"). */
        juce::String refusal (const juce::File& target, Change change) const;

        /** The same for the entry at this relative path ("name" or
            "a/b/name") below the folder open at folderFd, judged by what the
            descriptor really is and with the path taken as named. */
        juce::String refusalInFolder (int folderFd, const juce::String& below, Change change) const;

        /** The same for the file open for writing at fd. */
        juce::String refusalOfOpenedFile (int fd) const;

    private:
        struct Identity
        {
            dev_t device;
            ino_t inode;
            std::string path;
        };

        juce::String refusalOfResolved (const std::string& path, Change change) const;
        bool isOtherNameOfDataFile (dev_t device, ino_t inode) const;

        std::string dataFolder, homeFolder;
        std::vector<std::string> workFolders;

        // The data folder and its sub-folders as they were when the check was
        // made: the same folder reached by another name is still the program's.
        std::vector<Identity> dataFolders;
    };

    /** A check, and where its refusals are told: what a writer is handed.
        Every refusal it gives is reported with the path as the caller
        named it. */
    class Guard
    {
    public:
        using Report = std::function<void (const juce::String& path, const juce::String& reason)>;

        Guard (std::shared_ptr<const Check> check, Report report);

        juce::String refusal (const juce::File& target, Change change) const;
        juce::String refusalInFolder (int folderFd, const juce::String& below, const juce::File& target, Change change) const;
        juce::String refusalOfOpenedFile (int fd, const juce::File& target) const;

    private:
        juce::String told (const juce::File& target, juce::String reason) const;

        std::shared_ptr<const Check> check;
        Report report;
    };
}
