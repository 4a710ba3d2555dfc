#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** The file and folder natives. A path argument is made native (toNativePath)
    and taken relative to the process's working folder unless it starts with
    "/"; ".." parts are resolved. Every change on disk goes through
    FileOperations (temporary file and rename, no replacing move, no delete
    through a link), and no native writes, moves or deletes the program's own
    trust files; archives unpack through ArchiveExtractor. They run on the job's worker thread and touch only the file
    system. */
namespace FileNatives
{
    juce::var findfile (CoreJS_Api&, const NativeArguments&);
    juce::var unzipfile (CoreJS_Api&, const NativeArguments&);
    juce::var getFileBytes (CoreJS_Api&, const NativeArguments&);
    juce::var getPathInfo (CoreJS_Api&, const NativeArguments&);
    juce::var readfile (CoreJS_Api&, const NativeArguments&);
    juce::var readfilebase64 (CoreJS_Api&, const NativeArguments&);
    juce::var writefile (CoreJS_Api&, const NativeArguments&);
    juce::var writefilebase64 (CoreJS_Api&, const NativeArguments&);
    juce::var appendfile (CoreJS_Api&, const NativeArguments&);
    juce::var deletefile (CoreJS_Api&, const NativeArguments&);
    juce::var copyfile (CoreJS_Api&, const NativeArguments&);
    juce::var renamefile (CoreJS_Api&, const NativeArguments&);
    juce::var fileWritable (CoreJS_Api&, const NativeArguments&);
    juce::var deletefolder (CoreJS_Api&, const NativeArguments&);
    juce::var getFileSHA256 (CoreJS_Api&, const NativeArguments&);
    juce::var bytesToDescription (CoreJS_Api&, const NativeArguments&);

    /** True when the path is not empty and a file or folder exists there. */
    juce::var fileExists (CoreJS_Api&, const NativeArguments&);

    /** Makes the folder with its missing parents; true when it exists as a
        folder afterwards (false for an empty path or a file in the way). */
    juce::var makeFolder (CoreJS_Api&, const NativeArguments&);

    /** The path argument n as a file; none for an empty text. */
    juce::File pathArgument (const NativeArguments& args, int n);

    /** Files above this size are not read into a script's memory. */
    constexpr juce::int64 maxReadBytes = 64 * 1024 * 1024;

    /** True when the name matches one of the patterns separated by ';' or ','
        ('*' any run, '?' any one character), ignoring case. */
    bool matchesFilePattern (const juce::String& name, const juce::String& patterns);

    /** True when deleting the folder would delete "/" or one of the kept
        folders (it is one of them or an ancestor of one). Pure. */
    bool isProtectedFolder (const juce::File& folder, const juce::Array<juce::File>& keptFolders);

    /** True when the path, with its links resolved, is one of the program's
        trust files in the data folder (the four stores, "cmd_hashes.table",
        "settings.xml") or another name of the same file. */
    bool isTrustFile (const juce::File& file);

    /** The path with the links of its existing parts resolved. */
    juce::File resolvedPath (const juce::File& file);
}
