#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** The file and folder natives. A path argument is read by recipePathFile:
    as written when it names something, else made native, and taken relative
    to the process's working folder unless it starts with "/"; ".." parts are
    resolved and no part is read as the home folder, nor the run's own
    folders' names split at a "\".
    Every native that writes, moves, creates or deletes reads its arguments
    first, then hands its target to the run's guard (FileBoundary), which
    judges it by its path and by what its folder is and opens that folder;
    the change is then made through what the guard opened (FileOperations:
    temporary file and rename, no replacing move, no delete through a link),
    so none reaches the program's data folder, its ancestors, the program's
    folders elsewhere or anything in them but the run's own folders. The
    run logs what the guard refused. Archives unpack through
    ArchiveExtractor. Only regular files are opened for reading. They run on
    the job's worker thread and touch only the file system. */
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
}
