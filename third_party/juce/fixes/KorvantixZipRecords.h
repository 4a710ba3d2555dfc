#pragma once

// Included by the patched ZipFile source (see ../patches), where juce_core.h
// has already come in from the module's own folder, by its own source and
// by the program's archive extractor.
#ifndef JUCE_CORE_H_INCLUDED
 #include <juce_core/juce_core.h>
#endif

#include <functional>
#include <limits>

/*  A ZIP archive's end record counts its entries in 16 bits and places its
    central directory in 32; past those it sets the fields to all ones and
    keeps the real numbers in a zip64 end record before it. Either may say
    something else than the directory holds. The one reader of the
    directory: ZipFile lists what it walks, and the extractor takes its
    verdict before it unpacks anything. Kept apart from KorvantixJuceFixes.h,
    which the interpreter, the message loop and the window system include:
    only the archive reader needs this. Any thread.
*/
namespace korvantix::juce_fixes
{
    /** What an archive's central directory holds, against what it states. */
    struct CentralDirectory
    {
        /** An end record in the last 64 KiB + 22 bytes: a ZIP archive. */
        bool found = false;
        /** The records walked; maxRecords + 1 when the walk stopped there. */
        juce::int64 records = 0;
        /** How what the end records state differs from what the directory
            holds, as a sentence; empty when they agree. A 16-bit count
            that wrapped while everything else agrees is an agreement: the
            archive of more entries that the field could count. */
        juce::String disagreement;
    };

    /** Finds the end record and the zip64 end record its locator names,
        walks the central directory from where they place it to its real
        end (the first bytes that are no whole record before the end
        records), handing each record to onRecord (its 46 fixed bytes, then
        its name of nameLength bytes), and compares what it walked with
        every count, size and place the records state. Linear in the
        directory; stops after maxRecords + 1 records, without comparing.
        The stream's position is left anywhere. */
    CentralDirectory walkCentralDirectory (juce::InputStream& in,
                                           const std::function<void (const char* record, int nameLength)>& onRecord = {},
                                           juce::int64 maxRecords = std::numeric_limits<juce::int64>::max());
}
