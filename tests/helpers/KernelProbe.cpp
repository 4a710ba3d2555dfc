// A stand-in for a tool that reaches past the paths it may write: its
// arguments are steps run in order, each answering one line, "<step>: <what
// came of it>" or "<step> failed: <error>".
//
//   stop-parent         SIGSTOP to the parent, then SIGCONT to it whatever the
//                       first did, so that a parent it could stop never stays
//                       stopped: "stop-parent: stop <ok|error> cont <ok|error>"
//   immutable FILE      the immutable flag set on FILE through a read-only
//                       descriptor, and taken off again where it was set
//   capabilities        the five capability sets as the kernel shows them:
//                       "capabilities: inh:<hex> prm:<hex> eff:<hex> bnd:<hex> amb:<hex>"
//   block-node NODE DEV a block-device node at NODE for the device DEV (a
//                       path to it), then a write through it
//   write-device DEV    bytes written to the device DEV
//   make FILE           a new empty file
//   handover ADDRESS TEXT
//                       TEXT handed over as a later start's command line to
//                       the Unix socket at ADDRESS ("@name" for an abstract
//                       one): "handover: answered <byte>" when it was taken
//
// The helper ends with 0 whatever the steps gave.

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    void say (const std::string& step, const std::string& text)
    {
        const auto line = step + text + "\n";
        [[maybe_unused]] const auto written = ::write (1, line.data(), line.size());
    }

    void done (const std::string& step, bool ok, const std::string& what = "ok")
    {
        say (step, ok ? ": " + what : std::string (" failed: ") + std::strerror (errno));
    }

    std::string result (int value)
    {
        return value == 0 ? "ok" : std::strerror (errno);
    }

    void stopParent()
    {
        const auto stopped = ::kill (::getppid(), SIGSTOP);
        const auto stopText = result (stopped);
        const auto continued = ::kill (::getppid(), SIGCONT);
        say ("stop-parent", ": stop " + stopText + " cont " + result (continued));
    }

    void setImmutable (const char* path)
    {
        const auto fd = ::open (path, O_RDONLY | O_CLOEXEC);
        int flags = 0;

        if (fd < 0 || ::ioctl (fd, FS_IOC_GETFLAGS, &flags) != 0)
        {
            done ("immutable", false);
            return;
        }

        int changed = flags | FS_IMMUTABLE_FL;
        const auto set = ::ioctl (fd, FS_IOC_SETFLAGS, &changed) == 0;
        done ("immutable", set);

        if (set)
            ::ioctl (fd, FS_IOC_SETFLAGS, &flags);

        ::close (fd);
    }

    void showCapabilities()
    {
        std::string text, status;

        if (auto* file = std::fopen ("/proc/self/status", "r"))
        {
            char line[512];

            while (std::fgets (line, sizeof (line), file) != nullptr)
                status += line;

            std::fclose (file);
        }

        for (const auto* name : { "CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb" })
        {
            const auto at = status.find (std::string (name) + ":\t");
            const auto value = at == std::string::npos ? std::string ("?")
                                                       : status.substr (at + 8, status.find ('\n', at) - at - 8);
            text += std::string (" ") + (char) std::tolower (name[3]) + (name + 4) + ":" + value;
        }

        say ("capabilities", ":" + text);
    }

    bool writeSome (const char* path)
    {
        const auto fd = ::open (path, O_WRONLY | O_CLOEXEC);

        if (fd < 0)
            return false;

        // A disk's bytes are flushed to it; a character device or a pipe takes no flush.
        const char bytes[] = "written by a tool";
        struct stat info {};
        const auto written = ::write (fd, bytes, sizeof (bytes) - 1) == (ssize_t) sizeof (bytes) - 1
                          && (::fstat (fd, &info) != 0 || ! S_ISBLK (info.st_mode) || ::fsync (fd) == 0);
        const auto error = errno;
        ::close (fd);
        errno = error;
        return written;
    }

    void makeBlockNode (const char* node, const char* device)
    {
        struct stat info {};

        if (::stat (device, &info) != 0 || ! S_ISBLK (info.st_mode))
        {
            say ("block-node", std::string (" failed: ") + device + " is no block device");
            return;
        }

        if (::mknod (node, S_IFBLK | 0600, info.st_rdev) != 0)
        {
            done ("block-node", false);
            return;
        }

        done ("block-node", writeSome (node), "made and written");
    }

    void handOver (const char* address, const char* text)
    {
        sockaddr_un peer {};
        peer.sun_family = AF_UNIX;
        const auto length = std::strlen (address);

        if (length == 0 || length >= sizeof (peer.sun_path))
        {
            say ("handover", " failed: no address");
            return;
        }

        std::memcpy (peer.sun_path, address, length);
        auto size = (socklen_t) (offsetof (sockaddr_un, sun_path) + length);

        if (address[0] == '@')
            peer.sun_path[0] = '\0';
        else
            size = sizeof (peer);

        const auto connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (connection < 0 || ::connect (connection, reinterpret_cast<const sockaddr*> (&peer), size) != 0)
        {
            done ("handover", false);
            return;
        }

        const auto count = (unsigned) std::strlen (text);
        std::string message ("KXC1");
        message += (char) (count >> 24);
        message += (char) (count >> 16);
        message += (char) (count >> 8);
        message += (char) count;
        message += text;

        char answer = 0;
        const auto sent = ::send (connection, message.data(), message.size(), MSG_NOSIGNAL) == (ssize_t) message.size();
        const auto answered = sent && ::recv (connection, &answer, 1, 0) == 1;
        ::close (connection);

        if (answered)
            say ("handover", std::string (": answered ") + answer);
        else
            say ("handover", sent ? ": no answer" : " failed: not sent");
    }
}

int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string step (argv[i]);
        const char* first = i + 1 < argc ? argv[i + 1] : "";
        const char* second = i + 2 < argc ? argv[i + 2] : "";

        if (step == "stop-parent")          stopParent();
        else if (step == "capabilities")    showCapabilities();
        else if (step == "immutable")       { setImmutable (first); ++i; }
        else if (step == "write-device")    { done (step, writeSome (first), "written"); ++i; }
        else if (step == "make")            { const auto fd = ::open (first, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); done (step, fd >= 0, "made"); ++i; }
        else if (step == "block-node")      { makeBlockNode (first, second); i += 2; }
        else if (step == "handover")        { handOver (first, second); i += 2; }
        else
        {
            say ("unknown step ", step);
            return 64;
        }
    }

    return 0;
}
