#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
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
    A link at the target is judged as itself and, for a write, also as what
    it leads to: removing or moving a link never touches what it leads to,
    only the links the program's data folder and the home are reached
    through stay. A link about to be made, or moved with whatever holds it,
    is judged by where its text will lead from the place it will stand.
    Nothing under /proc or /dev (but writing into the null device) is ever a
    target, nor is a path whose walk passes through /proc: /proc/self/fd/N
    and /dev/fd/N lead wherever the program has a file open at that moment.

    A path judged first and opened later loses a race, so every writer also
    judges what it really opened (Guard, through FileOperations): the folder
    an entry is made, replaced or removed in, and a file opened for writing,
    by the descriptor's own path, its device and inode and its file system.

    Plain functions of the file system and objects that hold no more than
    paths, identities and descriptors of the folders they judge; any thread.
    A Check may be shared: all it changes after it is made is the
    descriptor of a run's folder, opened once, under its own lock, the
    first time the folder is there. A Guard is used on one thread at a time.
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
            them, and only as it is named, with no link on its way below
            the data folder: a folder setting pointed at the recipes or at
            the data folder itself, or a run folder that is a link to
            another run's folder or to a whole work sub-folder, opens
            nothing. */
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

    /** The look-ups of the file system (lstat, readlink and their kind)
        the boundary's walks have made on the calling thread: what a check
        costs is counted in these. */
    unsigned long lookupSteps();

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
        ~Check();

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

        /** For a link with this text that is to be made at the path: empty
            when what it would lead to from there may be reached, else why
            not (it would lead into the data folder outside the run's own
            folders, or into the system's process or device folders). The
            place itself is judged as any write is. */
        juce::String refusalOfLink (const juce::File& at, const juce::String& linkText) const;

        /** For moving the entry at source to target (nothing there yet):
            every link the move carries, the source itself when it is one
            or each one below a source folder, judged as refusalOfLink
            judges it at the place it will stand. Both ends are judged
            as removals as well. */
        juce::String refusalOfMove (const juce::File& source, const juce::File& target) const;

    private:
        struct Identity
        {
            dev_t device;
            ino_t inode;
            std::string path;
        };

        // A folder the walks start from: the data folder and the run's own
        // folders, opened once they exist, so that a path below one costs
        // one look-up of the folder and one per part below it.
        struct Start
        {
            std::string named, resolved;
            mutable std::atomic<int> fd { -1 };
            mutable dev_t device = 0;
            mutable ino_t inode = 0;
        };

        struct Walked;
        bool walkTarget (const std::string& path, Walked& walked) const;
        const Start* startFor (const std::string& path, size_t shorterThan) const;
        int descriptorOf (const Start& start) const;
        juce::String refusalOfResolved (const std::string& path, Change change) const;
        juce::String refusalOfDestination (const Walked& walked) const;
        juce::String refusalOfLinkFrom (const std::string& folder, const std::string& text,
                                        const std::string& movedFrom, const std::string& movedTo) const;
        bool isOtherNameOfDataFile (dev_t device, ino_t inode) const;

        std::string dataFolder, homeFolder;
        std::vector<std::string> workFolders;
        std::vector<std::unique_ptr<Start>> starts;
        mutable std::mutex openingStarts;

        // Where the links stand that the data folder's and the home's own
        // paths pass through: removing one of them loses the way there.
        std::vector<std::string> keptLinks;

        // The data folder and its sub-folders as they were when the check was
        // made: the same folder reached by another name is still the program's.
        std::vector<Identity> dataFolders;

        JUCE_DECLARE_NON_COPYABLE (Check)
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
        juce::String refusalOfLink (const juce::File& at, const juce::String& linkText) const;
        juce::String refusalOfMove (const juce::File& source, const juce::File& target) const;

    private:
        juce::String told (const juce::File& target, juce::String reason) const;

        std::shared_ptr<const Check> check;
        Report report;
    };
}
