/*
 * Mounts a FUSE file system in a mount namespace of the calling thread and plays its server from a
 * second thread. The constructor stops at the first failing step and keeps the reason in problem,
 * so the server starts only once the mount stands. serve() reads one request at a time, replies to
 * those of this process through answer() and records the process of the first other one, which
 * wakes waitForHungRequest(). release() aborts the mount before it joins, because only that ends
 * the server's blocking read.
 */
#include "support/HangingFolder.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/fuse.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support
{
    namespace
    {
        // The kernel fixes the root's number; the link may have any other but 0, which in a lookup
        // reply means that there is no such entry.
        constexpr juce::uint64 rootNode = FUSE_ROOT_ID, linkNode = 2;

        // Reads errno, so it has to come right after the call that failed.
        juce::String lastError (const char* what)
        {
            return juce::String (what) + ": " + juce::String (std::strerror (errno));
        }

        /** A request of the test's own process: one of its threads, or the kernel's own (INIT). */
        bool isOwnRequest (juce::uint32 pid)
        {
            // /proc/self/task has an entry for each living thread of this process: a request from
            // 4321 is its own only while /proc/self/task/4321 exists.
            return pid == 0 || ::access (("/proc/self/task/" + std::to_string (pid)).c_str(), F_OK) == 0;
        }
    }

    HangingFolder::HangingFolder (const juce::File& mountFolder, const juce::String& name, const juce::String& target)
        : folder (mountFolder), linkName (name.toStdString()), linkTarget (target.toStdString())
    {
        // Opened before unshare, while it still names the old namespace, and through thread-self
        // because threads of one process can be in different ones.
        earlierNamespace = ::open ("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);

        // CLONE_NEWNS takes the thread's folders (CLONE_FS) with it: this
        // thread, and the threads it starts from now on, see the mount.
        if (::unshare (CLONE_NEWNS) != 0)
        {
            problem = lastError ("unshare");
            return;
        }

        // Without private propagation the FUSE mount could spread to the namespace these mounts
        // were copied from. The chain ends at the first failure, so problem names the step that
        // broke.
        if (::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            problem = lastError ("making the mounts private");
        else if (! folder.createDirectory())
            problem = "could not make " + folder.getFullPathName();
        else if (device = ::open ("/dev/fuse", O_RDWR | O_CLOEXEC); device < 0)
            problem = lastError ("/dev/fuse");

        if (problem.isEmpty())
        {
            // fd ties the mount to the device opened above; rootmode is octal, and 40000 is the
            // directory type.
            const auto options = "fd=" + std::to_string (device) + ",rootmode=40000,user_id=" + std::to_string (::getuid())
                               + ",group_id=" + std::to_string (::getgid());

            if (::mount ("kx-hanging", folder.getFullPathName().toRawUTF8(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
                problem = lastError ("mount");
        }

        if (problem.isNotEmpty())
            return;

        mounted = true;
        server = std::thread ([this] { serve(); });
    }

    HangingFolder::~HangingFolder()
    {
        // Comes before the close, since serve() uses the device until it is joined.
        release();

        if (device >= 0)
            ::close (device);

        // Back where the test started, where no thread shares this one's
        // folders any more; otherwise it stays in a copy of the same mounts.
        if (earlierNamespace >= 0)
        {
            (void) ::setns (earlierNamespace, CLONE_NEWNS);
            ::close (earlierNamespace);
        }
    }

    bool HangingFolder::waitForHungRequest (int timeoutMs)
    {
        std::unique_lock<std::mutex> held (lock);
        // The condition is checked before the first wait, so a request that hung earlier gives
        // true at once.
        return hung.wait_for (held, std::chrono::milliseconds (timeoutMs), [this] { return hungProcess.load() != 0; });
    }

    void HangingFolder::release()
    {
        // The forced unmount can fail while something still uses the folder; the second one then
        // detaches it. The flag and joinable() let a later call pass straight through.
        if (mounted)
        {
            // A forced unmount of a FUSE mount aborts its connection first:
            // every waiting request fails, and the server's read ends.
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_FORCE);
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
            mounted = false;
        }

        if (server.joinable())
            server.join();
    }

    void HangingFolder::answer (const void* request, int error, const void* body, size_t bodySize)
    {
        // Errors go out negated and without a body: ENOENT, 2, becomes -2 with len 16, the bare
        // header. The kernel finds the waiting caller by unique, so it must be the request's own.
        fuse_out_header header {};
        header.len = (juce::uint32) (sizeof (header) + (error == 0 ? bodySize : 0));
        header.error = -error;
        header.unique = static_cast<const fuse_in_header*> (request)->unique;

        // The device takes a reply as one write, so header and body are joined here first.
        char reply[sizeof (fuse_out_header) + 4096] {};
        std::memcpy (reply, &header, sizeof (header));

        if (error == 0 && bodySize > 0)
            std::memcpy (reply + sizeof (header), body, juce::jmin (bodySize, (size_t) 4096));

        (void) ! ::write (device, reply, header.len);
    }

    void HangingFolder::serve()
    {
        // The kernel refuses reads into a buffer smaller than FUSE_MIN_READ_BUFFER.
        std::vector<char> buffer (FUSE_MIN_READ_BUFFER + 65536);

        auto attributesOf = [this] (juce::uint64 node)
        {
            fuse_attr attributes {};
            attributes.ino = node;
            attributes.mode = node == rootNode ? (S_IFDIR | 0755) : (S_IFLNK | 0777);
            attributes.nlink = node == rootNode ? 2 : 1;
            // A link's size is the length of its target, as lstat reports it.
            attributes.size = node == rootNode ? 0 : linkTarget.size();
            attributes.uid = ::getuid();
            attributes.gid = ::getgid();
            attributes.blksize = 4096;
            return attributes;
        };

        for (;;)
        {
            const auto got = ::read (device, buffer.data(), buffer.size());

            // ENOENT: a request taken back by its caller before it was read.
            if (got < 0 && (errno == EINTR || errno == ENOENT))
                continue;

            // ENODEV once the connection is aborted.
            if (got < (ssize_t) sizeof (fuse_in_header))
                return;

            const auto* request = reinterpret_cast<const fuse_in_header*> (buffer.data());
            const auto* arguments = buffer.data() + sizeof (fuse_in_header);

            if (request->opcode == FUSE_FORGET || request->opcode == FUSE_BATCH_FORGET || request->opcode == FUSE_INTERRUPT)
                continue;   // none of these is answered

            if (! isOwnRequest (request->pid))
            {
                {
                    std::lock_guard<std::mutex> held (lock);
                    // Stores the process only while the value is still 0, so the first one stays.
                    // The lock keeps the store from falling between a waiter's check and its
                    // sleep, where the notify would be lost.
                    pid_t none = 0;
                    hungProcess.compare_exchange_strong (none, (pid_t) request->pid);
                }

                hung.notify_all();
                // No reply is written, which is what leaves the caller hanging; the loop goes on
                // so that this process still gets answers.
                continue;
            }

            switch (request->opcode)
            {
                case FUSE_INIT:
                {
                    // The kernel holds other requests back until this one is answered.
                    fuse_init_out init {};
                    init.major = FUSE_KERNEL_VERSION;
                    init.minor = FUSE_KERNEL_MINOR_VERSION;
                    init.max_readahead = 65536;
                    init.max_write = 4096;
                    answer (request, 0, &init, sizeof (init));
                    break;
                }

                case FUSE_LOOKUP:
                {
                    // The name follows the header and ends in a zero, so it compares as a C
                    // string.
                    if (request->nodeid != rootNode || linkName != arguments)
                    {
                        answer (request, ENOENT);
                        break;
                    }

                    // The validity times stay zero, so the kernel does not cache the entry and
                    // asks again at the next lookup.
                    fuse_entry_out entry {};
                    entry.nodeid = linkNode;
                    entry.attr = attributesOf (linkNode);
                    answer (request, 0, &entry, sizeof (entry));
                    break;
                }

                case FUSE_GETATTR:
                {
                    fuse_attr_out attributes {};
                    attributes.attr = attributesOf (request->nodeid);
                    answer (request, 0, &attributes, sizeof (attributes));
                    break;
                }

                case FUSE_READLINK:
                    answer (request, 0, linkTarget.data(), linkTarget.size());
                    break;

                case FUSE_ACCESS:
                    answer (request, 0);
                    break;

                default:
                    // An error at once, so that an operation not served here cannot hang the test
                    // itself.
                    answer (request, ENOSYS);
                    break;
            }
        }
    }
}
