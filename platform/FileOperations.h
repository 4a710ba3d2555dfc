#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

/** The program's one way to change files on disk so that nothing is lost:
    every replacing write goes through a temporary file beside the target and
    is renamed over it only when every write, the flush and the size check
    succeeded, and the folder is flushed after the rename, so that a power
    cut leaves the old file or the whole new one under the name; a rename
    never replaces what is already there; a delete never follows a link.
    JUCE's own helpers give a replaced 0600 file mode 0644, copy without the
    modification time and write through planted links, so stores, recipes,
    downloads and the file natives all come here instead.

    Every change is made in a Place: the folder the entry lies in, opened
    first, and the entry's name in it. The change is made relative to that
    descriptor, so what was opened is what changes: a link or a /proc path
    that leads elsewhere by the time of the change changes nothing. A
    recipe's change gets its place from FileBoundary::Guard, which judged
    the folder through the descriptor before handing it over; this layer
    judges nothing and works through the place it is handed. The program's
    own writes open theirs here (openPlace), and the functions that take a
    file do both in one call.

    Plain functions of the file system; any thread. Two threads replacing the
    same target race only in which complete version ends up there.
*/
namespace FileOperations
{
    /** The folder an entry lies in, opened for one change, and what the
        change needs of it. Owns its descriptors; one thread at a time. */
    class Place
    {
    public:
        Place() = default;

        /** No place, for this reason. */
        explicit Place (juce::Result why, juce::String refusedFor = {})
            : status (std::move (why)), refusal (std::move (refusedFor)) {}

        Place (Place&& other) noexcept;
        Place& operator= (Place&& other) noexcept;
        ~Place();

        bool isOpen() const noexcept        { return folderFd >= 0 && status.wasOk(); }

        /** The entry as the caller named it, for messages. */
        juce::File entry;
        /** Its name in the folder. */
        std::string name;
        /** The folder, opened as a path (O_PATH). */
        int folderFd = -1;
        /** Folders that are still to be made below folderFd, outermost
            first, before the entry: a write that makes its own way. */
        std::vector<std::string> missing;
        /** For an append: the regular file at the name (a link followed),
            looked at and not opened (O_PATH). */
        int fileFd = -1;
        /** Ok, or why there is no place. */
        juce::Result status = juce::Result::ok();
        /** Why a guard refused it; empty when it was not refused. */
        juce::String refusal;
        /** The errno of a failed open, 0 otherwise. */
        int error = 0;

    private:
        void close() noexcept;

        JUCE_DECLARE_NON_COPYABLE (Place)
    };

    /** Opens the folder of the entry as it stands, judging nothing: the
        program's own writes, and what a guard judges before it hands it
        on. With makeWay, a missing folder on the way is no failure: the
        nearest existing one is opened and the rest listed in missing. */
    Place openPlace (const juce::File& entry, bool makeWay = false);

    /** For an append: the regular file at the place's name looked at
        (following a link, never opening a FIFO or a device), into fileFd. */
    juce::Result lookAtFile (Place& place);

    /** Makes the place's missing folders, each in the one before it and
        never through a link that appears meanwhile; the place is then the
        innermost of them. */
    juce::Result makeWay (Place& place);

    /** A folder a removal of a tree never enters, and why not. */
    struct KeptFolder
    {
        dev_t device;
        ino_t inode;
        juce::String reason;
    };

    using KeptFolders = std::vector<KeptFolder>;

    /** Where a removal of a tree stopped without entering, and why. */
    struct Stop
    {
        juce::File entry;
        juce::String reason;
    };

    //==============================================================================
    // The changes, each in a place that was opened (and judged) for it.

    /** replaceWithData in the place, after making its way. */
    juce::Result replaceWithData (Place& place, const void* data, size_t numBytes);

    /** appendData to the file looked at in the place (lookAtFile). */
    juce::Result appendData (const Place& place, const void* data, size_t numBytes);

    /** The flushes of many new files gathered, for a writer that places a
        great many (an archive's entries), where a flush of each before its
        rename would wait for the disk once a file. A placement handed one
        leaves a file that takes a free name unflushed, and its folder too,
        and hands both over; a file that takes the place of another is still
        flushed before it does. flush() then puts everything handed over on
        the disk, bytes and names: until it succeeded, nothing placed this way
        may be reported as written.

        A few files and folders are flushed one by one, so that a small
        extraction never waits for whatever else is dirty on its disk
        (another program's large copy to it); once more are handed over than
        that, their file systems are flushed whole instead (syncfs), one wait
        for them all. One thread at a time. */
    class DeferredFlush
    {
    public:
        DeferredFlush() = default;
        ~DeferredFlush();

        /** Takes over the flush of the file open on fd (a copy of the
            descriptor is kept). */
        void holdFile (int fd);

        /** Takes over the flush of the place's folder, whose names changed. */
        void note (const Place& place);

        /** Flushes everything handed over; ok when all went well. Everything
            is let go of. */
        juce::Result flush();

        /** The files and folders flushed one by one, at most. */
        static constexpr size_t heldAtMost = 64;

    private:
        struct Held
        {
            dev_t device;
            ino_t inode;
            int fd;
            bool folder;
        };

        bool isHeld (const struct stat& info) const;
        void hold (int fd, const struct stat& info, bool folder);
        void holdFileSystemOf (const Held& each);
        void fail (const juce::String& what, int error);
        void closeAll();

        std::vector<Held> held;          // one by one, while wholeFileSystems is false
        std::vector<Held> fileSystems;   // a descriptor for each file system, once it is true
        bool wholeFileSystems = false;
        juce::String failure;

        JUCE_DECLARE_NON_COPYABLE (DeferredFlush)
    };

    /** After making the place's way: writes exactly expectedBytes from the
        stream to a temporary file beside the entry with this mode
        (permission bits only) and modification time, then renames it over
        the entry (replace) or, without replace, links it there only when
        nothing is there yet. A stream that ends early or gives more than
        expectedBytes fails and places nothing. With a deferred flush, a new
        file's flush is left to it. */
    juce::Result placeFromStream (Place& place, juce::InputStream& in, juce::int64 expectedBytes,
                                  int mode, juce::Time modified, bool replace,
                                  DeferredFlush* deferred = nullptr);

    /** placeWholeStream into the place, after making its way. */
    juce::Result placeWholeStream (Place& place, juce::InputStream& in, bool replace,
                                   const std::function<bool()>& endedComplete);

    /** copyFile of the source over the entry of the place. */
    juce::Result copyFile (const juce::File& source, Place& target, const std::function<bool()>& shouldStop = {});

    /** moveWithoutReplacing between two places; source and target name the
        same entries, for the copy across file systems and for messages. */
    juce::Result moveWithoutReplacing (Place& from, Place& to, const std::function<bool()>& shouldStop = {});

    /** deleteWithoutFollowing of the place's entry. A folder that is one
        of kept, or a mount point (the entry itself too), is judged before
        it would be entered and stays, with a stop said for it. */
    bool deleteWithoutFollowing (const Place& place, const KeptFolders& kept, std::vector<Stop>& stops);

    /** removeEntry of the place's entry. */
    juce::Result removeEntry (const Place& place);

    /** Makes the place's way and the entry itself as a folder; ok when it
        is a folder afterwards (also when it was one already). */
    juce::Result makeFolder (Place& place);

    /** Makes a symbolic link with this text at the place's entry (nothing
        may be there); where its text leads was judged by whoever handed the
        place over. */
    juce::Result makeLink (const juce::String& linkText, const Place& at);

    //==============================================================================
    // The same, in one call: the place opened here as it stands, for the
    // program's own writes, then the change made in it.

    /** Writes the bytes to a hidden temporary file beside the target,
        flushes it, renames it over the target and flushes the folder. The
        file keeps an existing target's mode (a new one gets 0666 less the
        umask); a link at the target is replaced by the file, never written
        through. On failure the target is as it was, no temporary file is
        left and the result says why; only a failed flush of the folder
        comes after the new file took the name. The target's folder must
        exist. */
    juce::Result replaceWithData (const juce::File& target, const void* data, size_t numBytes);

    /** Adds the bytes to the end of an existing regular file, also one a
        link at the name leads to, never a FIFO or a device: what is there
        is looked at, and judged by its descriptor, before anything is
        opened. A write that fails half-way is cut back off, so the file
        stays as it was. */
    juce::Result appendData (const juce::File& target, const void* data, size_t numBytes);

    /** For a stream whose length is not known beforehand (a download):
        writes it up to its end to a temporary file beside the target (0666
        less the umask) and places it as placeFromStream does, but only when
        endedComplete() then says the stream ended whole rather than broke
        off; otherwise, or when a write fails, nothing is placed. */
    juce::Result placeWholeStream (const juce::File& target, juce::InputStream& in, bool replace,
                                   const std::function<bool()>& endedComplete);

    /** A buffered stream into a file this layer opened; it owns the
        descriptor. getStatus tells the first failed write, also one of the
        buffer written out by flush or by the destructor. */
    class OutputFile : public juce::OutputStream
    {
    public:
        explicit OutputFile (int fd);
        ~OutputFile() override;

        void flush() override;
        bool setPosition (juce::int64 newPosition) override;
        juce::int64 getPosition() override                  { return position; }
        bool write (const void* data, size_t numBytes) override;

        juce::Result getStatus() const                      { return status; }

    private:
        bool writeBuffered();

        int fd;
        juce::int64 position = 0;
        juce::MemoryBlock buffer;
        size_t buffered = 0;
        juce::Result status = juce::Result::ok();

        JUCE_DECLARE_NON_COPYABLE (OutputFile)
    };

    /** A hidden temporary file beside a target, for a writer that needs a
        seekable file of its own (an audio writer goes back to its header) or
        that hands the path on to another writer (a download that is checked
        before it takes the target's place). Made exclusively, never through a
        link, with 0666 less the umask; removed on destruction unless placed.
        One thread at a time. */
    class PendingFile
    {
    public:
        explicit PendingFile (const juce::File& target);

        /** The same in the place of the target, opened (and judged) for it. */
        explicit PendingFile (Place targetPlace);
        ~PendingFile();

        /** Ok when the temporary file exists, else why it could not be made. */
        juce::Result getStatus() const                  { return status; }
        const juce::File& getFile() const noexcept      { return file; }

        /** A stream that writes the temporary file through the folder it was
            made in, whatever its path leads to meanwhile; null when there is
            no temporary file. */
        std::unique_ptr<OutputFile> createOutputStream() const;

        /** Syncs whatever regular file is at the temporary path, renames
            it over the target (replace) or links it there only when nothing
            is there, and syncs the folder. With keepTargetMode a replaced
            regular file's mode carries over; without it the new file keeps
            its own. On failure the target is as it was (but for a failed
            sync of the folder, which comes after). */
        juce::Result place (bool replace, bool keepTargetMode);

    private:
        juce::File target, file;
        int folderFd = -1;
        juce::Result status = juce::Result::ok();
        bool placed = false;

        JUCE_DECLARE_NON_COPYABLE (PendingFile)
    };

    /** Copies a regular file's bytes over the target as replaceWithData does,
        with the source's mode (less setuid and setgid) and its modification
        time. A failed copy keeps the old target, also one that shouldStop
        (asked before every block) ends. */
    juce::Result copyFile (const juce::File& source, const juce::File& target,
                           const std::function<bool()>& shouldStop = {});

    /** Moves the source to the target only when nothing exists there, with no
        gap between the check and the move (renameat2 RENAME_NOREPLACE, else a
        hard link and unlink). Across file systems a regular file is copied
        beside the target, linked into place and the source removed; a folder
        is refused there; shouldStop ends that copy as it ends copyFile. A
        name that differs only in case is another name. */
    juce::Result moveWithoutReplacing (const juce::File& source, const juce::File& target,
                                       const std::function<bool()>& shouldStop = {});

    /** Removes whatever is at the path: a link as itself, a folder with
        everything below it, never following a link on the way and never
        entering a mount point. True when nothing is left there (also when
        nothing was there). */
    bool deleteWithoutFollowing (const juce::File& entry);

    /** Removes a file or link as itself, or an empty folder. */
    juce::Result removeEntry (const juce::File& entry);

    /** True for an existing file the user cannot write: no write bit for the
        owner, or access (W_OK) refusing. As root access () allows nearly
        everything, so the mode bit is what makes a 0444 file read-only there. */
    bool isReadOnly (const juce::File& file);

    /** True when the path itself (not what it points to) is a symbolic link. */
    bool isSymbolicLink (const juce::File& file);

    /** True when both paths name the same file on disk (same device and inode,
        following links); false when either is missing. */
    bool isSameFile (const juce::File& a, const juce::File& b);

    /** True for a regular file (following links): devices never end and a
        FIFO blocks whoever opens it, so only these are opened for reading. */
    bool isRegularFile (const juce::File& file);

    /** Why readRegularFile read nothing. */
    enum class ReadProblem
    {
        none,
        missing,        ///< nothing at the path
        notRegular,     ///< a folder, FIFO, device or socket (also through a link)
        tooLarge,       ///< more than the cap, by its size or by what it gave
        failed          ///< there, but the open or a read failed
    };

    /** Reads a whole regular file of at most maxBytes into bytes (emptied on
        any failure). A FIFO, a device or a folder at the path is refused
        without being waited on: the path is checked before the open, the
        open never blocks, and the open descriptor is checked again. The
        result's text follows the path in a log line. */
    juce::Result readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes,
                                  ReadProblem* problem = nullptr);

    //==============================================================================
    /** The folder's entry of this name, the name taken only as a name: never
        as the home folder (JUCE's getChildFile reads "~" and "~user" that
        way), an absolute path or a path of several parts. Every name that
        comes from outside (a file, a recipe, the network, the user, a
        script) is joined here. None for a text that is no name: empty, ".",
        "..", or holding "/"; also for no folder. */
    juce::File childOf (const juce::File& folder, const juce::String& name);

    /** A path text as a file: from "/" when it starts with "/", else from
        base. Empty parts and "." are skipped and ".." steps up one folder
        (never above "/"), lexically, as juce::File does; every other part is
        a name as childOf takes it, so "~" is a folder's name like any other.
        None for an empty text, or a relative one without a base. */
    juce::File pathFrom (const juce::File& base, const juce::String& path);
}
