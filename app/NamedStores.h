#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The four named stores: JSON objects of name -> text kept in the data folder
    as "<store>.json", UTF-16 with a byte-order mark and CR LF line ends.

    Store files are read from disk on every call; nothing is cached. Only the
    four known store names are accepted. A read-modify-write of a store is
    serialised, so two threads changing one store lose no change; a write goes
    through a temporary file beside the target, and a broken store file is kept
    aside (renamed) before it would be overwritten. A store text the reader
    would not read back as the entries written is never written.

    Threads: any; script natives call from the job pool's worker while views
    call from the message thread.
*/
class NamedStores
{
public:
    /** folder: the data folder the store files live in. log receives the texts
        of failed writes and of broken files kept aside (may be empty). */
    NamedStores (std::function<juce::File()> folder, std::function<void (const juce::String&)> log);

    static const juce::StringArray& getKnownStores();
    static bool isKnownStore (const juce::String& store);

    juce::File getStoreFile (const juce::String& store) const;

    /** True when the store holds an object; out is then replaced by all its
        entries in file order, and left unchanged otherwise. */
    bool getEntries (const juce::String& store, juce::NamedValueSet& out) const;

    /** True when the store holds an object; out then becomes the entry's text
        (empty when absent), and is left unchanged otherwise. */
    bool getValue (const juce::String& store, const juce::String& key, juce::String& out) const;

    /** The parsed value of the store's file, whatever it is (void when missing,
        empty or not valid JSON). */
    juce::var readParsed (const juce::String& store) const;

    /** Sets one entry; false (and logged) when the store is unknown, the file
        could not be written, or would not read back as written. */
    bool setValue (const juce::String& store, const juce::String& key, const juce::String& value);

    /** Removes one entry (the file is written all the same); false as for setValue. */
    bool removeValue (const juce::String& store, const juce::String& key);

    /** Sets the entry only when it is missing or empty; true when nothing
        needed writing or the write succeeded. */
    bool ensureDefault (const juce::String& store, const juce::String& key, const juce::String& value);

private:
    /** The read-modify-write cycle under the lock. change edits the store's
        object and returns false when nothing needs writing. */
    bool modify (const juce::String& store, const std::function<bool (juce::DynamicObject&)>& change);
    void report (const juce::StringArray& messages) const;

    std::function<juce::File()> folder;
    std::function<void (const juce::String&)> log;
    mutable juce::CriticalSection lock;
};
