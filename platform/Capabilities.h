#pragma once

/** The capabilities a tool started by the program gives up before it runs:
    those with which a process of root reaches past a confinement of paths
    (CAP_LINUX_IMMUTABLE sets flags no path rule covers, CAP_MKNOD makes
    device nodes, CAP_SYS_ADMIN mounts, CAP_SYS_RAWIO and CAP_SYS_MODULE
    reach the hardware and the kernel, CAP_SYS_PTRACE other processes,
    CAP_SYS_BOOT and CAP_SYS_TIME the whole machine). Every other right of
    the user stays, reading any file among them.

    Threads: the child between fork and exec.
*/
namespace Capabilities
{
    /** Removes them from the bounding, ambient, inheritable, permitted and
        effective sets, so that no exec gives them back, a set-user-ID one
        included. A process without CAP_SETPCAP cannot change its bounding
        set: that is no failure unless it runs as root, whose exec would
        take them from there again. Calls only async-signal-safe system
        calls; returns 0 or the errno. */
    int dropInChild() noexcept;
}
