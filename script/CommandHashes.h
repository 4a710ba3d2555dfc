#pragma once

#include <juce_core/juce_core.h>

#include <map>

class CoreJS_Api;

/** The tool fingerprint table, full path to fingerprint, and its file
    "cmd_hashes.table" in the data folder: one line per entry, the fingerprint,
    a comma and the full path, CR LF. Fingerprints hold no comma, so a line is
    split at its first one and paths may contain commas.

    Threads: the job's worker thread (the only one that runs "cmd").
*/
namespace CommandHashes
{
    using Table = std::map<juce::String, juce::String>;

    constexpr const char* fileName = "cmd_hashes.table";

    /** Lines whose fingerprint or path is empty are skipped; a later line for
        the same path replaces an earlier one. */
    Table parse (const juce::String& text);
    juce::String format (const Table& table);

    /** The table file in the data folder the job's listeners name; an empty
        file object when none does. */
    juce::File getTableFile (CoreJS_Api& api);

    /** A larger table file is not read: it holds one line per allowed tool. */
    constexpr size_t maxFileBytes = 4 * 1024 * 1024;

    /** Reads the table file into the job's table; a missing file leaves it
        empty. One that is there but is no regular file of at most
        maxFileBytes, or cannot be read, leaves it empty too, is logged, and
        clears the job's commandHashesRead. */
    void load (CoreJS_Api& api);

    /** Replaces the table file with the job's table. A failed write keeps the
        old file, is logged and returns false; so does a table that was not
        read (commandHashesRead), which is never written over. */
    bool save (CoreJS_Api& api);
}
