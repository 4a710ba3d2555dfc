#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** The file and folder natives this build offers so far. A path argument is
    made native (toNativePath) and taken relative to the process's working
    folder unless it starts with "/"; ".." parts are resolved. They run on the
    job's worker thread and touch only the file system. */
namespace FileNatives
{
    /** True when the path is not empty and a file or folder exists there. */
    juce::var fileExists (CoreJS_Api&, const NativeArguments&);

    /** Makes the folder with its missing parents; true when it exists as a
        folder afterwards (false for an empty path or a file in the way). */
    juce::var makeFolder (CoreJS_Api&, const NativeArguments&);

    /** The path argument n as a file; none for an empty text. */
    juce::File pathArgument (const NativeArguments& args, int n);
}
