#pragma once

// Included by the patched ZipFile source (see ../patches), where juce_core.h
// has already come in from the module's own folder, and by its own source.
#ifndef JUCE_CORE_H_INCLUDED
 #include <juce_core/juce_core.h>
#endif

/*  A ZIP archive's end record counts its entries in 16 bits and places its
    central directory in 32; past those it sets the fields to all ones and
    keeps the real numbers in a zip64 end record before it. Kept apart from
    KorvantixJuceFixes.h, which the interpreter, the message loop and the
    window system include: only the archive reader needs this. Any thread.
*/
namespace korvantix::juce_fixes
{
    /** Given the end record at endRecord and what it says, takes the count
        and the directory's place from the zip64 end record where the fields
        say so and that record is there and consistent; otherwise leaves
        them as they are. The stream's position is left anywhere. */
    void readZip64EndRecord (juce::InputStream& in, juce::int64 endRecord, int& numEntries, juce::int64& centralDirectory);
}
