#pragma once

#include <juce_core/juce_core.h>

/** A tool's executable, opened once so that what is checked, fingerprinted
    and started is the same file even when its path is swapped meanwhile: the
    run starts "/proc/self/fd/3" with this descriptor in slot 3.

    The fingerprint is the SHA-256 of the whole file, its modification time in
    milliseconds (from fstat; juce::File only knows whole seconds on Linux)
    and its size, joined by ":"; it never holds a comma.

    Threads: one owner at a time; nothing is shared.
*/
class ExecutableFile
{
public:
    enum class Problem
    {
        none,
        missing,            // nothing there, or a folder
        notRegular,         // a device, a pipe, a socket
        writableByOthers,   // group or others may change it
        unreadable
    };

    ExecutableFile() = default;
    ~ExecutableFile();

    /** Opens, checks and fingerprints the file at an absolute path. */
    Problem open (const juce::String& path);

    int getDescriptor() const noexcept                      { return descriptor; }
    const juce::String& getFingerprint() const noexcept     { return fingerprint; }

    /** Whether the file starts with "#!": the kernel then runs the named
        interpreter, which reads the script through the same descriptor. */
    bool isScript() const noexcept                          { return script; }

    /** What the kernel executes in the child for the descriptor in slot 3. */
    static constexpr const char* childExecutablePath = "/proc/self/fd/3";

private:
    int descriptor = -1;
    juce::String fingerprint;
    bool script = false;

    JUCE_DECLARE_NON_COPYABLE (ExecutableFile)
};
