#pragma once

#include "platform/FileOperations.h"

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
    stores, the settings, the fingerprint table, the recipes, the log, and
    the program's folders wherever their settings put them. Those are changed
    only by their own natives, views and the recipe manager.

    A target is judged where the system would really reach it: links are
    followed (dangling ones to where they point), "." and ".." resolved, and
    a tail that does not exist yet is taken below its nearest existing
    ancestor. A target is refused when it
    - is the data folder or holds it (the home folder, "/"),
    - lies inside the data folder but outside the folders a run works in (its
      output, content and temp folders, and the tools folder),
    - is, holds or lies in one of the program's folders outside the data
      folder (the recipes folder, every recipe's content, output and temp
      folders) but outside the run's own folder there,
    - for a removal or a move: is the home folder or holds it.
    A link at the target is judged as itself and, for a write, also as what
    it leads to: removing or moving a link never touches what it leads to,
    only the links the program's data folder and the home are reached
    through stay. A link about to be made, or moved with whatever holds it,
    is judged by where its text will lead from the place it will stand.
    Nothing under /proc or /dev (but writing into the null device) is ever a
    target, nor is a path whose walk passes through /proc: /proc/self/fd/N
    and /dev/fd/N lead wherever the program has a file open at that moment.

    A folder is judged by what it is, not by the name it was reached by: a
    bind mount or a second mount makes the data folder reachable under
    another path. So every writer also judges what it really opened (Guard):
    the folder an entry is made, replaced or removed in is walked up through
    its descriptor ("..", device and inode) until it meets one of the
    program's folders, which the check holds open so that no other folder
    can take their identity; then the names met on the way place it. A
    target that is, by identity, one of those folders or holds one is
    refused, and a removal of a tree judges each folder before it enters it
    and never enters a mount point.

    Plain functions of the file system and objects that hold no more than
    paths, identities and descriptors of the folders they judge; any thread.
    A Check may be shared: all it changes after it is made is the
    descriptor of a run's folder, opened once, under its own lock, the
    first time the folder is there. A Guard is used on one thread at a time;
    the record its refusals go to may be shared by the guards of a run.
*/
namespace FileBoundary
{
    /** What a native is about to do to a path. */
    enum class Change
    {
        write,      ///< create, replace or add to a file, make a folder
        remove      ///< delete it, or move it away (either end of a rename); for
                    ///< the folder of a file put in its place, since whatever stands there goes
    };

    /** One of the program's folders that its settings may put outside the
        data folder: a recipe changes nothing in it but the run's own
        folder there (the recipes folder: nothing at all). */
    struct ProgramFolder
    {
        juce::File folder;
        juce::String key;       ///< "recipes", "content", "output" or "temp"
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

        /** The program's folders outside the data folder. A work folder
            inside one counts only as its direct child, as it is named. */
        std::vector<ProgramFolder> programFolders;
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
            descriptor really is and with the path taken as named. openedAs,
            the path the folder was opened by, spares a look at the
            kernel's own name of it when its names are right. */
        juce::String refusalInFolder (int folderFd, const juce::String& below, Change change,
                                      const juce::File& openedAs = {}) const;

        /** The same for the file open (or looked at) at fd. */
        juce::String refusalOfOpenedFile (int fd) const;

        /** Where the target really is: its nearest existing folder placed
            by what it is (see the class comment), the rest as named; none
            when that folder cannot be placed. */
        juce::File whereItIs (const juce::File& target) const;

        /** The same for a target judged only by what its nearest existing
            folder is, wherever its path leads through mounts: for a path
            that is kept rather than changed now (a folder setting). */
        juce::String refusalByIdentity (const juce::File& target, Change change) const;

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
            as removals as well. A tree deeper than the walk judges is
            refused. */
        juce::String refusalOfMove (const juce::File& source, const juce::File& target) const;

        /** The folders a removal of a tree never enters: the program's
            folders, those that hold them and the home with those above it,
            each with why. */
        const FileOperations::KeptFolders& keptFolders() const noexcept     { return kept; }

    private:
        friend class Guard;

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

        // A folder known by its identity, held open so that no other folder
        // can take its device and inode while the check lives.
        struct Known
        {
            int fd = -1;
            dev_t device = 0;
            ino_t inode = 0;
            std::string path;
            bool isProgramFolder = false;   // the data folder or one of the program's folders, not a folder above them

            // Where it lies on its file system, from the root of that file
            // system: what a mount of a part of it is compared with. Worked
            // out the first time a walk needs it, under the lock.
            mutable bool placedOnDevice = false;
            mutable std::string pathOnDevice;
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

        void know (const std::string& path, bool isProgramFolder, bool withAncestors);
        const Known* knownAs (dev_t device, ino_t inode) const;
        const Known* programFolderHolding (dev_t device, const std::string& pathOnDevice) const;
        const Start* startAs (dev_t device, ino_t inode, const std::string& openedBy) const;
        bool placeOfFolder (int folderFd, std::string& place, juce::String& problem, bool* isProgramsOwn = nullptr,
                            const std::string* namedAs = nullptr) const;
        bool placeOfFile (int fd, std::string& place, juce::String& problem) const;
        bool placeByIdentity (const std::string& path, std::string& place, juce::String& problem) const;
        int openBeneathStart (const juce::File& folder, std::string& place, int& error) const;
        juce::String refusalInPlace (int folderFd, const std::string& folder, const juce::String& below, Change change) const;

        std::string dataFolder, homeFolder;
        std::vector<std::string> workFolders;
        std::vector<std::unique_ptr<Start>> starts;
        mutable std::mutex openingStarts;

        // The program's folders outside the data folder, resolved, with their keys.
        std::vector<std::pair<std::string, juce::String>> programFolders;

        // Where the links stand that the data folder's and the home's own
        // paths pass through: removing one of them loses the way there.
        std::vector<std::string> keptLinks;

        // The data folder, the program's folders, the home and every folder
        // above them, by identity: where a walk up a descriptor ends.
        std::vector<Known> known;
        mutable std::mutex placingOnDevice;
        FileOperations::KeptFolders kept;

        JUCE_DECLARE_NON_COPYABLE (Check)
    };

    /** A refusal a guard gave: who asked (the native), the path as it was
        named, and why. */
    struct Refusal
    {
        juce::String who, path, reason;
    };

    /** Where the guards of a run leave their refusals until the run tells
        them (its log). Any thread. */
    class RefusalRecord
    {
    public:
        void add (Refusal refusal);

        /** The refusals since the last take, in their order. */
        std::vector<Refusal> take();

    private:
        std::mutex lock;
        std::vector<Refusal> refusals;
    };

    /** A check, and where its refusals go: what a writer is handed. It
        judges a target and opens it; the writer then writes through what it
        opened (FileOperations). Every refusal it gives goes with the path as
        the caller named it to its record, or to its report. */
    class Guard
    {
    public:
        using Report = std::function<void (const juce::String& path, const juce::String& reason)>;

        Guard (std::shared_ptr<const Check> check, Report report);
        Guard (std::shared_ptr<const Check> check, std::shared_ptr<RefusalRecord> record, juce::String who);

        juce::String refusal (const juce::File& target, Change change) const;
        juce::String refusalInFolder (int folderFd, const juce::String& below, const juce::File& target, Change change,
                                      const juce::File& openedAs = {}) const;
        juce::String refusalOfOpenedFile (int fd, const juce::File& target) const;
        juce::String refusalOfLink (const juce::File& at, const juce::String& linkText) const;
        juce::String refusalOfMove (const juce::File& source, const juce::File& target) const;

        /** The target judged by its path, its folder opened and judged by
            what it is: the place a writer changes it in, or none when it is
            refused or cannot be opened. With makeWay the folders missing on
            the way are judged with it, and listed for the writer to make. */
        FileOperations::Place open (const juce::File& target, Change change, bool makeWay = false) const;

        /** For a write that puts a new file in the entry's place (a
            replacement, a copy, a download): the target judged by its path
            as a write, and its folder by what it is as for a removal, since
            whatever stands at the name goes (a device there never becomes a
            file); makeWay as open takes it. */
        FileOperations::Place openToReplace (const juce::File& target, bool makeWay = false) const;

        /** The same without the judgement by path, for a writer whose
            caller judged that already. */
        FileOperations::Place openFolder (const juce::File& target, Change change, bool makeWay = false) const;

        /** For an append: the target judged by its path, its folder by what
            it is, and the regular file at its name (a link there followed)
            looked at and judged by what it is, before anything is opened. */
        FileOperations::Place openFileToAppend (const juce::File& target) const;

        const FileOperations::KeptFolders& keptFolders() const noexcept     { return check->keptFolders(); }

        /** Gives a refusal found while a change was made (a folder a
            removal did not enter) where the guard's refusals go. */
        void tell (const juce::File& target, const juce::String& reason) const;

    private:
        juce::String told (const juce::File& target, juce::String reason) const;
        FileOperations::Place refused (const juce::File& target, const juce::String& reason) const;

        std::shared_ptr<const Check> check;
        Report report;
        std::shared_ptr<RefusalRecord> record;
        juce::String who;
    };

    /** For a writer that works with or without a guard and whose caller
        judged the path already: the place as the guard's openFolder opens
        and judges it, or, without a guard, opened as it stands
        (FileOperations::openPlace). */
    FileOperations::Place openFolder (const Guard* guard, const juce::File& target, Change change, bool makeWay = false);
}
