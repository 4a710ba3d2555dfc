#include "platform/Landlock.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <utility>
#include <unistd.h>

// Debian 12's kernel headers predate some of these; the values are the
// kernel's ABI and never change.
#ifndef SYS_landlock_create_ruleset
 #define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_add_rule
 #define SYS_landlock_add_rule 445
#endif
#ifndef SYS_landlock_restrict_self
 #define SYS_landlock_restrict_self 446
#endif

namespace Landlock
{
    namespace
    {
        constexpr juce::uint32 createRulesetVersion = 1u << 0;
        constexpr int rulePathBeneath = 1;

        enum : juce::uint64
        {
            writeFile   = 1ull << 1,
            removeDir   = 1ull << 4,
            removeFile  = 1ull << 5,
            makeChar    = 1ull << 6,
            makeDir     = 1ull << 7,
            makeReg     = 1ull << 8,
            makeSock    = 1ull << 9,
            makeFifo    = 1ull << 10,
            makeBlock   = 1ull << 11,
            makeSym     = 1ull << 12,
            refer       = 1ull << 13,     // ABI 2
            truncate    = 1ull << 14      // ABI 3
        };

        // Only these may be granted on a rule whose place is a file.
        constexpr juce::uint64 fileRights = writeFile | truncate;

        // A device node gives what no path rule can bound (a disk, a
        // terminal of another session): confined everywhere, granted nowhere.
        constexpr juce::uint64 neverGranted = makeChar | makeBlock;

        enum : juce::uint64
        {
            scopeAbstractUnixSocket = 1ull << 0,   // ABI 6
            scopeSignal             = 1ull << 1    // ABI 6
        };

        // The kernel takes a shorter attribute than its own and fills the
        // rest with zero: a kernel older than ABI 6 gets the file-system
        // rights alone, and the network is never confined here.
        struct RulesetAttributes
        {
            std::uint64_t handledAccessFs, handledAccessNet, scoped;
        };

        constexpr size_t attributesBeforeScopes = sizeof (std::uint64_t);

        struct __attribute__ ((packed)) PathBeneathAttributes
        {
            std::uint64_t allowedAccess;
            std::int32_t parentFd;
        };

        /** The write rights a ruleset of this ABI confines. */
        juce::uint64 confinedRights (int abi)
        {
            if (abi <= 0)
                return 0;

            auto rights = writeFile | removeDir | removeFile | makeChar | makeDir | makeReg
                        | makeSock | makeFifo | makeBlock | makeSym;

            if (abi >= 2)
                rights |= refer;

            if (abi >= 3)
                rights |= truncate;

            return rights;
        }
    }

    int kernelAbi()
    {
        const auto version = ::syscall (SYS_landlock_create_ruleset, nullptr, 0, createRulesetVersion);
        return version > 0 ? (int) version : 0;
    }

    Ruleset::~Ruleset()
    {
        if (fd >= 0)
            ::close (fd);
    }

    Ruleset::Ruleset (Ruleset&& other) noexcept
        : fd (std::exchange (other.fd, -1)), abi (other.abi)
    {
    }

    Ruleset& Ruleset::operator= (Ruleset&& other) noexcept
    {
        if (this != &other)
        {
            if (fd >= 0)
                ::close (fd);

            fd = std::exchange (other.fd, -1);
            abi = other.abi;
        }

        return *this;
    }

    Ruleset Ruleset::create (int abiToUse, juce::String& error)
    {
        Ruleset ruleset;

        if (abiToUse <= 0)
        {
            error = "the kernel has no Landlock";
            return ruleset;
        }

        // Scoped, a tool reaches no process and no abstract socket outside its
        // own domain: it cannot stop the program, nor hand it a command line.
        const auto scoped = abiToUse >= 6;
        const RulesetAttributes attributes { confinedRights (abiToUse), 0, scoped ? scopeAbstractUnixSocket | scopeSignal : 0 };
        const auto fd = ::syscall (SYS_landlock_create_ruleset, &attributes,
                                   scoped ? sizeof (attributes) : attributesBeforeScopes, 0u);

        if (fd < 0)
        {
            error = "landlock_create_ruleset: " + juce::String (std::strerror (errno));
            return ruleset;
        }

        ruleset.fd = (int) fd;   // the kernel makes it close-on-exec
        ruleset.abi = abiToUse;
        return ruleset;
    }

    bool Ruleset::grant (const std::string& path, int* error)
    {
        auto refused = [error] (int why)
        {
            if (error != nullptr)
                *error = why;

            return false;
        };

        if (fd < 0)
            return refused (EBADF);

        const int place = ::open (path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);

        if (place < 0)
            return refused (errno);

        struct stat info {};
        auto rights = confinedRights (abi) & ~neverGranted;

        if (::fstat (place, &info) != 0 || S_ISLNK (info.st_mode))
        {
            const auto why = S_ISLNK (info.st_mode) ? ELOOP : errno;
            ::close (place);
            return refused (why);
        }

        if (! S_ISDIR (info.st_mode))
            rights &= fileRights;

        const PathBeneathAttributes rule { rights, place };
        const auto added = ::syscall (SYS_landlock_add_rule, fd, rulePathBeneath, &rule, 0u) == 0;
        const auto why = errno;
        ::close (place);
        return added || refused (why);
    }

    int applyInChild (int rulesetFd) noexcept
    {
        // Without it an unprivileged process may not confine itself, and a
        // set-user-ID program it starts could shed the confinement's sense.
        if (::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            return errno;

        if (::syscall (SYS_landlock_restrict_self, rulesetFd, 0u) != 0)
            return errno;

        return 0;
    }
}
