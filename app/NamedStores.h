#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

/** The four named stores: JSON objects of name -> text kept in the data folder
    as "<store>.json", UTF-16 with a byte-order mark and CR LF line ends.

    Store files are read from disk on every call; nothing is cached. Only the
    four known store names are accepted. A read-modify-write of a store is
    serialised, so two threads changing one store lose no change; a write goes
    through a temporary file beside the target, and a broken store file is kept
    aside (renamed) before it would be overwritten. A store text the reader
    would not read back as the entries written is never written, and what
    was written is read back. Each call parses its store's file once: a
    store may hold tens of megabytes, and a parse of those takes most of a
    second. Only a regular file of at most maxStoreFileBytes
    is read, opened without waiting (a FIFO or a device there is refused, not
    waited on). A store file that is there but cannot be read
    is not an empty store: it is logged and the user told (once per file),
    and nothing is written to it. A file read that holds no object is logged
    as what it is (once, until the file changes).

    Threads: any; script natives call from the job pool's worker while views
    call from the message thread.
*/
class NamedStores
{
public:
    /** What one read of a store file found. */
    struct StoreContent
    {
        juce::var parsed;           // void when missing, empty, unreadable or not valid JSON
        bool broken = false;        // holds text that is not a JSON object
        bool unreadable = false;    // there, but could not be opened or read
    };

    /** What the calls have cost so far: the texts parsed as JSON (whole
        store files, and the few entries a write checks one by one) with
        their bytes, and the bytes read from store files. */
    struct Work
    {
        juce::int64 parses = 0, bytesParsed = 0, bytesRead = 0;
    };

    /** One entry as a write left it: its value as getEntries reads it, or
        removed. Views follow a store by these, without reading it again. */
    struct Change
    {
        juce::String store, key;
        juce::var value;
        bool removed = false;
    };

    /** Opens a store file for reading; nullptr when it cannot be opened. */
    using StreamOpener = std::function<std::unique_ptr<juce::InputStream> (const juce::File&)>;

    /** folder: the data folder the store files live in. log receives the texts
        of failed writes, of broken files kept aside and of unreadable files
        (may be empty). tellUser receives, once per file, the message for the
        user about a file that could not be read; it is called on the thread
        that found it (may be empty). open replaces the file reading (a test
        cannot make a file unreadable to root); empty means a FileInputStream. */
    NamedStores (std::function<juce::File()> folder, std::function<void (const juce::String&)> log,
                 std::function<void (const juce::String&)> tellUser = {}, StreamOpener open = {});

    /** A store file larger than this is not read (it is kept and reported),
        and no write makes one: each read parses the whole file, and a file
        that never ends (a device, a FIFO) must not hold the program. One
        figure for both, so that whatever a write placed reads back; it is
        far above what earlier versions could write (a value of millions of
        characters, each non-ASCII one taking 12 bytes as an escape in
        UTF-16). */
    static constexpr size_t maxStoreFileBytes = 64 * 1024 * 1024;

    static const juce::StringArray& getKnownStores();
    static bool isKnownStore (const juce::String& store);

    juce::File getStoreFile (const juce::String& store) const;

    /** True when the store holds an object; out is then replaced by all its
        entries in file order, and left unchanged otherwise. A folder setting
        that breaks the folder rule (see FolderSettings) is read as its key's
        default folder, or left out when the key has none, and logged once;
        the file keeps it. getValue reads it the same way. */
    bool getEntries (const juce::String& store, juce::NamedValueSet& out) const;

    /** True when the store holds an object; out then becomes the entry's text
        (empty when absent), and is left unchanged otherwise. */
    bool getValue (const juce::String& store, const juce::String& key, juce::String& out) const;

    /** The parsed value of the store's file, whatever it is (void when missing,
        empty or not valid JSON). */
    juce::var readParsed (const juce::String& store) const;

    /** Sets one entry; false (and logged) when the store is unknown, the file
        could not be written, or would not read back as written, and when a
        folder setting breaks the folder rule. When it is true, change (if
        given) says what the store holds now. */
    bool setValue (const juce::String& store, const juce::String& key, const juce::String& value,
                   Change* change = nullptr);

    /** Removes one entry (the file is written all the same); false and change as for setValue. */
    bool removeValue (const juce::String& store, const juce::String& key, Change* change = nullptr);

    /** Sets the entry only when it is missing or empty; true when nothing
        needed writing or the write succeeded. */
    bool ensureDefault (const juce::String& store, const juce::String& key, const juce::String& value);

    Work getWork() const noexcept;

private:
    /** The read-modify-write cycle under the lock. change edits the store's
        object and returns false when nothing needs writing. */
    bool modify (const juce::String& store, const std::function<bool (juce::DynamicObject&)>& change);
    void report (const juce::StringArray& messages, const juce::StringArray& userMessages) const;

    /** The log text refusing this value of a folder setting; empty when it
        may stand, and for every other store. */
    juce::String refuseFolderSetting (const juce::String& store, const juce::String& key, const juce::String& value) const;

    /** Turns a refused folder setting into what stands for it: false when it
        stands for nothing, else value becomes its key's default folder. */
    bool applyFolderRule (const juce::String& store, const juce::String& key, juce::String& value) const;
    StoreContent read (const juce::File& file, juce::StringArray& messages, juce::StringArray& userMessages) const;
    StoreContent parse (const void* data, size_t size) const;

    /** True when the reader would find exactly these entries, in this order,
        in the text the writer makes of them. */
    bool readsBackTheSame (juce::DynamicObject& written) const;

    /** True when the file holds exactly these bytes. */
    bool holdsExactly (const juce::File& file, const void* data, size_t size) const;

    std::function<juce::File()> folder;
    std::function<void (const juce::String&)> log, tellUser;
    StreamOpener open;
    mutable juce::CriticalSection lock, reportedLock;
    mutable std::map<juce::String, juce::String> reportedProblems;     // path -> the problem last logged, with the file's size and time
    mutable std::atomic<juce::int64> parses { 0 }, bytesParsed { 0 }, bytesRead { 0 };
};
