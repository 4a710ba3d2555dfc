#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** The kernel's Landlock confinement, as far as the program uses it: a
    process may read and execute everything, and write, make, remove, rename
    or truncate only beneath the places a ruleset grants; it makes no device
    node anywhere. From ABI 6 on it is scoped as well: it sends no signal to a
    process outside its domain (the program's among them) and connects to no
    abstract Unix socket made outside it (the program's hand-over).

    The rights asked for follow the kernel's ABI version (best effort, as the
    kernel's own documentation shows): a kernel of an older ABI confines what
    it knows (before ABI 2 a file never moves to another folder, before ABI 3
    truncation is not confined, before ABI 6 signals and abstract sockets are
    not), and a kernel without Landlock, or with it turned off, has version 0.

    Threads: any. A Ruleset is owned by one thread; its descriptor may be
    handed to a child that applies it (applyInChild) between fork and exec.
*/
namespace Landlock
{
    /** The ABI version the running kernel offers; 0 when it has no Landlock
        or it is turned off. */
    int kernelAbi();

    /** A ruleset under construction: confines every write right the ABI
        knows, then grants them beneath each place added. */
    class Ruleset
    {
    public:
        Ruleset() = default;
        ~Ruleset();

        Ruleset (Ruleset&&) noexcept;
        Ruleset& operator= (Ruleset&&) noexcept;

        /** A ruleset for this ABI; invalid (with the kernel's error) when the
            kernel refused it or abi is 0. */
        static Ruleset create (int abi, juce::String& error);

        /** Grants the writes beneath the folder (every one but making a
            device node), or to the file itself (its contents only) when the
            path names no folder. The path must be one
            the caller judged as resolved: a link at its end is never
            followed. False when it cannot be opened or the kernel refused the
            rule: a missing place (error ENOENT), or a link (ELOOP), is not
            granted. */
        bool grant (const std::string& path, int* error = nullptr);

        bool isValid() const noexcept                   { return fd >= 0; }
        int getDescriptor() const noexcept              { return fd; }

    private:
        int fd = -1, abi = 0;

        JUCE_DECLARE_NON_COPYABLE (Ruleset)
    };

    /** In the child after fork: no new privileges, then the ruleset open at
        rulesetFd applies to this process and everything it starts. Calls only
        async-signal-safe system calls; returns 0 or the errno. */
    int applyInChild (int rulesetFd) noexcept;
}
