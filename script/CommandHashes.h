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

    /** Reads the table file into the job's table; a missing or unreadable
        file leaves it empty. */
    void load (CoreJS_Api& api);

    /** Replaces the table file with the job's table. A failed write keeps the
        old file, is logged and returns false. */
    bool save (CoreJS_Api& api);
}
