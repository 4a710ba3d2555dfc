#pragma once

#include "platform/FileBoundary.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Where an outside tool started for a run may write, worked out from the
    same areas and check the run's natives are judged by: the run's own
    folders, the allowed folders outside the data folder, the system's
    temporary folder and /dev/shm, and the device files /dev/null, /dev/zero,
    /dev/full, /dev/tty, /dev/random and /dev/urandom (no other device). A
    place that holds the data folder or one of the program's folders (a home
    folder allowed whole, a temporary folder the data folder lies in) is
    granted as its parts beside the way down to them, never whole; on the
    temporary folders' way the home folder is one of them, as it is no
    temporary folder's part.

    Plain functions of the file system; any thread.
*/
namespace ToolPlaces
{
    /** The resolved paths, folders and files, a confined tool may write
        beneath. allowedFolders are the run's folder settings that only grant
        access (not the program's work folders). */
    std::vector<std::string> writablePlaces (const FileBoundary::Areas& areas, const FileBoundary::Check& check,
                                             const juce::Array<juce::File>& allowedFolders,
                                             const juce::File& systemTemporaryFolder);

    /** For a tool that cannot be confined: the first argument in which a
        path names the data folder or a place inside it outside the run's own
        folders, or (standing on its own: at the argument's start, after a
        separator such as "=", ":", "," or a quote, or after a leading option
        letter as in "-o/path") a folder that holds it; empty when none does.
        A path starts at any "/", whatever comes before it, or, relative to
        the tool's working folder, where a path may stand on its own; it runs
        to the argument's end or to the first separator after it, at most as
        long as the kernel takes a path. A check of the texts only: a tool
        that reads a path from elsewhere, or makes one, is not held by it. */
    juce::String argumentNamingTheData (const FileBoundary::Areas& areas, const FileBoundary::Check& check,
                                        const juce::StringArray& arguments, const juce::String& workingFolder);
}
