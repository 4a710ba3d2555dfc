#pragma once

#include "platform/ChildProcess.h"
#include "platform/Landlock.h"

#include <juce_core/juce_core.h>

class CoreJS_Api;
class ExecutableFile;

/** Runs one checked outside tool for "cmd" and keeps the script in touch with
    it: once a second the newest output (at most 8192 bytes, never a split
    UTF-8 sequence) goes to the recipe's "cmd_callback", whose answer may ask
    to "terminate" the tool or feed its "input". Output is drained
    continuously, so a tool never waits on a full pipe; a stopped or aborted
    job stops the tool.

    Threads: the job's worker thread, inside the "cmd" call.
*/
namespace ToolRunner
{
    constexpr int relayIntervalMs = 1000;
    constexpr size_t maxChunkBytes = 8192;
    constexpr size_t maxOutputBytes = (size_t) 64 * 1024 * 1024;
    /** How long output is still read after the tool ended (a grandchild may hold the pipe). */
    constexpr int finalReadMs = 2000;
    constexpr int stopGraceMs = 2000;

    /** Starts the opened executable with argv[0] the allow-list path,
        confined to the run's places (ToolConfinement) and with the run's
        temp folder as its own (temporaryFolderFor), and appends what it
        writes to output, up to outputLimit bytes (the rest is read and
        dropped, with one log line). False when the tool was refused before
        it started (logged); a tool that could not start leaves the output
        empty. */
    bool runChildProcess (CoreJS_Api& api, const juce::String& toolName, const juce::String& toolPath,
                          const ExecutableFile& executable, const juce::StringArray& arguments,
                          juce::MemoryBlock& output, size_t outputLimit = maxOutputBytes);

    /** The run's temp folder, made when it is missing, for the tools it
        starts: its path, or empty when the run has none or it cannot be made
        (the boundary's refusal is logged for the native). Called before the
        tool's confinement is made, which grants the folder only once it is
        there. */
    juce::String temporaryFolderFor (CoreJS_Api& api, const juce::String& native);

    /** How "cmd" and "shellExecute" start the opened executable: argv[0] the
        allow-list path, then the arguments, in the working folder, with
        TMPDIR, TMP and TEMP naming the temporary folder (when there is one),
        confined by the ruleset (none when it is not valid), which must
        outlive the start; a start that waits for its child ends when the run
        is stopped. */
    ChildProcess::Launch makeLaunch (CoreJS_Api& api, const ExecutableFile& executable, const juce::String& toolPath,
                                     const juce::StringArray& arguments, const juce::String& workingFolder,
                                     const juce::String& temporaryFolder, const Landlock::Ruleset& confinement);

    /** The bytes up to the first zero byte: as UTF-8 text when they are valid
        UTF-8, otherwise with every byte outside printable ASCII escaped
        ("\xe9"). */
    juce::String toOutputText (const void* data, size_t size);

    /** How many bytes at the end of the block start a UTF-8 sequence that is
        not complete yet (0 to 3). */
    size_t incompleteTail (const juce::uint8* data, size_t size);
}
