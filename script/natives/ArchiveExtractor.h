#pragma once

#include "platform/FileBoundary.h"

#include <juce_core/juce_core.h>

#include <functional>

/** Unpacks a ZIP archive into a folder so that nothing outside the folder
    changes: every entry lies lexically inside it, no existing part of an
    entry's path may be a link, files are written through a temporary file
    (never through a link at their name), link entries must be relative,
    point inside and step up ("..") only before their first name, since a
    ".." after a name leads out of whatever that name later becomes (checked
    again when all are made, since one link can change where another leads;
    one that leads outside then is removed through the target folder's
    descriptor, never by its path), declared and actual sizes must agree, and the
    archive's total size is capped. Before anything is unpacked, the central
    directory is walked to its real end and compared with every count, size
    and place the end records state: an archive that disagrees with itself is
    refused, never unpacked in part. Whatever ends an extraction, what it
    placed is on the disk before it answers, by the flushes it gathered
    (FileOperations::DeferredFlush). JUCE's ZipFile::uncompressTo does none of this and takes a
    non-ZIP file for an empty archive.

    Plain functions of the file system; any thread, one extraction per folder
    at a time.
*/
namespace ArchiveExtractor
{
    struct Limits
    {
        juce::int64 maxTotalBytes = (juce::int64) 4 << 30;
        int maxEntries = 100000;

        /** Asked before every folder, file or link an entry makes or
            replaces: empty lets it go ahead, any other text is why not, and
            the extraction stops with that entry. */
        std::function<juce::String (const juce::File&)> refuseTarget;

        /** Asked before every entry and between the blocks of one: once it
            says yes, the extraction ends there (entries before it stay, the
            one cut short is not placed) with a text that says so. */
        std::function<bool()> shouldStop;

        /** Opens the folder of every folder, file and link made and judges
            it again through what it really opened, and judges where each
            link made will lead; the file layer then works through what it
            opened. None for no such check. */
        const FileBoundary::Guard* guard = nullptr;
    };

    /** Extracts the archive in zipData into targetFolder (which must exist),
        in the archive's order, stopping at the first entry that fails.
        Existing files are replaced only with overwrite; otherwise they are
        kept and their entry skipped. Returns the empty text on success, else
        an error text that names the entry (entries before it stay) or says
        how the archive's records disagree with its directory (nothing is
        unpacked then). */
    juce::String extract (juce::InputStream& zipData, const juce::File& targetFolder, bool overwrite,
                          const Limits& limits = {});

    /** The same for a ZIP file on disk. */
    juce::String extractFile (const juce::File& zipFile, const juce::File& targetFolder, bool overwrite,
                              const Limits& limits = {});
}
