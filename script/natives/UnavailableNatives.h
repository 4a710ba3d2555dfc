#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** The natives this build does not offer yet: files and folders (but
    "fileExists" and "makeFolder", see FileNatives), network, with the
    online probe of the job that belongs to them.

    Every one of them is in the name table, so a script gets each native's
    failure value and the log line "<name> is not available in this build";
    none of them pretends to have worked. They are kept together here so that
    they can be replaced as a whole.
*/
namespace UnavailableNatives
{
    // Files and folders.
    juce::var findfile (CoreJS_Api&, const NativeArguments&);
    juce::var unzipfile (CoreJS_Api&, const NativeArguments&);
    juce::var getFileBytes (CoreJS_Api&, const NativeArguments&);
    juce::var getPathInfo (CoreJS_Api&, const NativeArguments&);
    juce::var readfile (CoreJS_Api&, const NativeArguments&);
    juce::var writefile (CoreJS_Api&, const NativeArguments&);
    juce::var appendfile (CoreJS_Api&, const NativeArguments&);
    juce::var deletefile (CoreJS_Api&, const NativeArguments&);
    juce::var readfilebase64 (CoreJS_Api&, const NativeArguments&);
    juce::var writefilebase64 (CoreJS_Api&, const NativeArguments&);
    juce::var bytesToDescription (CoreJS_Api&, const NativeArguments&);
    juce::var copyfile (CoreJS_Api&, const NativeArguments&);
    juce::var renamefile (CoreJS_Api&, const NativeArguments&);
    juce::var fileWritable (CoreJS_Api&, const NativeArguments&);
    juce::var deletefolder (CoreJS_Api&, const NativeArguments&);
    juce::var getFileSHA256 (CoreJS_Api&, const NativeArguments&);

    // Network.
    juce::var openUrl (CoreJS_Api&, const NativeArguments&);
    juce::var downloadFile (CoreJS_Api&, const NativeArguments&);

    /** The job's online probe; without the network natives a job is offline. */
    bool checkOnline();
}
