/*
 * Takes a fixed list of capabilities away from the calling thread, first from its bounding and
 * ambient sets, then from its effective, permitted and inheritable ones, and returns 0 or the
 * errno of the step that failed.
 */
#include "platform/Capabilities.h"

#include <cerrno>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Capabilities
{
    namespace
    {
        constexpr int powersPastPaths[] = { CAP_LINUX_IMMUTABLE, CAP_MKNOD, CAP_SYS_ADMIN, CAP_SYS_RAWIO,
                                            CAP_SYS_MODULE, CAP_SYS_PTRACE, CAP_SYS_BOOT, CAP_SYS_TIME };
    }

    int dropInChild() noexcept
    {
        // An exec by root gives the permitted set the whole bounding set back.
        const auto root = ::getuid() == 0 || ::geteuid() == 0;

        for (const auto capability : powersPastPaths)
        {
            // A capability that is already dropped reads 0 and one unknown to the kernel reads -1,
            // so both skip the drop. Without CAP_SETPCAP the drop fails, which only root treats as
            // an error.
            if (::prctl (PR_CAPBSET_READ, capability, 0, 0, 0) == 1
                && ::prctl (PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && root)
                return errno;

            // Fails only on a kernel without ambient capabilities: none to lower.
            ::prctl (PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, capability, 0, 0);
        }

        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] {};

        // Reads the present sets first, so that capabilities outside the list keep their bits.
        if (::syscall (SYS_capget, &header, sets) != 0)
            return errno;

        for (const auto capability : powersPastPaths)
        {
            // CAP_SYS_ADMIN is 21, so it clears bit 21 of word 0.
            auto& set = sets[CAP_TO_INDEX (capability)];
            const auto bit = CAP_TO_MASK (capability);
            set.effective &= ~bit;
            set.permitted &= ~bit;
            set.inheritable &= ~bit;
        }

        if (::syscall (SYS_capset, &header, sets) != 0)
            return errno;

        return 0;
    }
}
