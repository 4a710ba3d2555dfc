#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace
{
    // Every message: this magic, the length of the UTF-8 text as four bytes
    // (most significant first), the text. The instance answers one byte.
    constexpr char messageMagic[4] = { 'K', 'X', 'C', '1' };
    constexpr char acknowledgement = 'k';

    juce::String describeErrno (const char* what)
    {
        return juce::String (what) + ": " + juce::String::fromUTF8 (std::strerror (errno));
    }

    // A socket name: this prefix, the listening process's id, "/" and
    // randomDigits hexadecimal digits.
    constexpr char namePrefix[] = "korvantix.app/";
    constexpr size_t randomDigits = 32;
    constexpr size_t maxNameBytes = 64;

    /** The address of the socket of that name in the abstract namespace, and
        its length, which is part of the name. */
    socklen_t makeSocketAddress (const std::string& name, sockaddr_un& address)
    {
        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;
        const auto length = juce::jmin (name.size(), sizeof (address.sun_path) - 1);
        std::memcpy (address.sun_path + 1, name.data(), length);
        return (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + length);
    }

    /** A name no start listened under before, so that no other process can
        take it first and stand in for the instance. Empty when the system
        gives no random bytes. */
    std::string makeSocketName()
    {
        unsigned char random[randomDigits / 2] {};
        size_t got = 0;

        while (got < sizeof (random))
        {
            const auto n = ::getrandom (random + got, sizeof (random) - got, 0);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return {};

            got += (size_t) n;
        }

        return namePrefix + std::to_string (::getpid()) + "/"
             + juce::String::toHexString (random, (int) sizeof (random), 0).toStdString();
    }

    /** The process a socket name says listens under it; 0 when the text is
        no socket name. */
    pid_t processOfName (const std::string& name)
    {
        const auto prefix = std::strlen (namePrefix);
        const auto slash = name.find ('/', prefix);

        if (name.compare (0, prefix, namePrefix) != 0 || slash == std::string::npos || slash == prefix
            || slash - prefix > 9 || name.size() != slash + 1 + randomDigits
            || name.find_first_not_of ("0123456789", prefix) != slash
            || name.find_first_not_of ("0123456789abcdef", slash + 1) != std::string::npos)
            return 0;

        return (pid_t) std::stol (name.substr (prefix, slash - prefix));
    }

    /** The socket name in the data folder's lock file; empty when there is none. */
    std::string readSocketName (const juce::File& lockFile)
    {
        const auto fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

        if (fd < 0)
            return {};

        char text[maxNameBytes + 1] {};
        ssize_t got;

        do { got = ::pread (fd, text, sizeof (text), 0); } while (got < 0 && errno == EINTR);

        ::close (fd);
        return got > 0 && (size_t) got <= maxNameBytes ? std::string (text, (size_t) got) : std::string();
    }

    // Milliseconds left until deadline (a millisecond-counter value), at least 0.
    int remainingUntil (juce::uint32 deadline)
    {
        const auto now = juce::Time::getMillisecondCounter();
        return now >= deadline ? 0 : (int) (deadline - now);
    }

    juce::uint32 deadlineIn (int milliseconds)
    {
        return juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    }

    // Waits until the descriptor is ready for events or the deadline passes.
    bool waitFor (int descriptor, short events, juce::uint32 deadline)
    {
        for (;;)
        {
            pollfd request { descriptor, events, 0 };
            const auto result = ::poll (&request, 1, remainingUntil (deadline));

            if (result < 0 && errno == EINTR)
                continue;

            return result > 0 && (request.revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    // Both directions wait only until one deadline for the whole exchange, so
    // that a peer sending or taking one byte at a time cannot stretch it.
    bool writeAll (int descriptor, const void* data, size_t size, juce::uint32 deadline)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            if (! waitFor (descriptor, POLLOUT, deadline))
                return false;

            const auto written = ::send (descriptor, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);

            if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;

            if (written <= 0)
                return false;

            bytes += written;
            size -= (size_t) written;
        }

        return true;
    }

    bool readAll (int descriptor, void* data, size_t size, juce::uint32 deadline)
    {
        auto* bytes = static_cast<char*> (data);

        while (size > 0)
        {
            if (! waitFor (descriptor, POLLIN, deadline))
                return false;

            const auto got = ::recv (descriptor, bytes, size, MSG_DONTWAIT);

            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;

            if (got <= 0)
                return false;

            bytes += got;
            size -= (size_t) got;
        }

        return true;
    }

    // One attempt to connect without blocking: with the backlog full a
    // blocking connect waits for as long as the instance does not accept.
    // The descriptor of a connected socket, or -1 with errno set.
    int connectBefore (const sockaddr_un& address, socklen_t addressLength, juce::uint32 deadline)
    {
        const auto connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

        if (connection < 0)
            return -1;

        if (::connect (connection, reinterpret_cast<const sockaddr*> (&address), addressLength) == 0)
            return connection;

        auto error = errno;

        if (error == EINPROGRESS)
        {
            error = ETIMEDOUT;

            if (waitFor (connection, POLLOUT, deadline))
            {
                socklen_t length = sizeof (error);

                if (::getsockopt (connection, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                    return connection;
            }
        }

        ::close (connection);
        errno = error;
        return -1;
    }

    /** The kernel's word on the other end: the process that connected, or
        that listens. */
    bool peerIsThisUser (int descriptor, pid_t process = 0)
    {
        ucred credentials {};
        socklen_t length = sizeof (credentials);

        return ::getsockopt (descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
            && credentials.uid == ::geteuid() && (process == 0 || credentials.pid == process);
    }
}

//==============================================================================
class SingleInstanceChannel::ListeningThread : public juce::Thread
{
public:
    ListeningThread (int descriptorToListenOn, Receiver receiverToCall)
        : juce::Thread ("instance listener"),
          descriptor (descriptorToListenOn),
          receiver (std::move (receiverToCall))
    {
    }

    ~ListeningThread() override
    {
        stopThread (2000);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd request { descriptor, POLLIN, 0 };

            if (::poll (&request, 1, 100) <= 0)
                continue;

            const auto connection = ::accept4 (descriptor, nullptr, nullptr, SOCK_CLOEXEC);

            if (connection < 0)
                continue;

            handleConnection (connection);
            ::close (connection);
        }
    }

private:
    void handleConnection (int connection)
    {
        if (! peerIsThisUser (connection))
            return;

        // One deadline for the whole message: the listener serves one
        // connection at a time, and a client dripping a byte now and then
        // would otherwise keep every later start waiting.
        const auto deadline = deadlineIn (connectionTimeoutMs);
        unsigned char header[8] {};

        if (! readAll (connection, header, sizeof (header), deadline) || std::memcmp (header, messageMagic, 4) != 0)
            return;

        const auto length = ((size_t) header[4] << 24) | ((size_t) header[5] << 16)
                          | ((size_t) header[6] << 8) | (size_t) header[7];

        if (length > maxMessageBytes)
            return;

        juce::HeapBlock<char> text (length + 1, true);

        if (length > 0 && ! readAll (connection, text.get(), length, deadline))
            return;

        if (receiver != nullptr)
            receiver (juce::String::fromUTF8 (text.get(), (int) length));

        writeAll (connection, &acknowledgement, 1, deadline);
    }

    const int descriptor;
    const Receiver receiver;
};

//==============================================================================
SingleInstanceChannel::SingleInstanceChannel (const juce::File& dataLock)
    : dataLockFile (dataLock)
{
}

SingleInstanceChannel::~SingleInstanceChannel()
{
    listener.reset();

    if (listenDescriptor >= 0)
        ::close (listenDescriptor);

    // The name goes before the lock: a start that takes the lock next finds
    // none of ours.
    if (! socketName.empty())
    {
        [[maybe_unused]] const auto cleared = ::ftruncate (dataLockDescriptor, 0);
    }

    if (dataLockDescriptor >= 0)
        ::close (dataLockDescriptor);
}

juce::String SingleInstanceChannel::getSocketAddress() const
{
    return socketName.empty() ? juce::String() : "@" + juce::String (socketName);
}

juce::File SingleInstanceChannel::dataFolderLock (const juce::File& dataFolder)
{
    return dataFolder.getChildFile ("instance.lock");
}

SingleInstanceChannel::Role SingleInstanceChannel::start (const juce::String& commandLine, Receiver receiver)
{
    jassert (dataLockDescriptor < 0);

    switch (takeDataLock())
    {
        case DataLock::busy:
            delivered = handOver (commandLine);
            return Role::secondary;

        case DataLock::unusable:
            return Role::unavailable;

        case DataLock::taken:
        default:
            break;
    }

    // A name an instance that crashed left behind leads nowhere now.
    if (::ftruncate (dataLockDescriptor, 0) != 0)
    {
        lastError = describeErrno ("cannot clear the data folder's lock");
        return Role::unreachable;
    }

    // Later starts still find the lock taken and stop.
    return becomePrimary (std::move (receiver)) ? Role::primary : Role::unreachable;
}

SingleInstanceChannel::DataLock SingleInstanceChannel::takeDataLock()
{
    const auto path = dataLockFile.getFullPathName();

    if (! path.startsWithChar ('/'))
    {
        lastError = "no lock file in the data folder";
        return DataLock::unusable;
    }

    dataLockDescriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (dataLockDescriptor < 0)
    {
        lastError = describeErrno ("cannot open the data folder's lock");
        return DataLock::unusable;
    }

    if (::flock (dataLockDescriptor, LOCK_EX | LOCK_NB) == 0)
        return DataLock::taken;

    const auto busy = errno == EWOULDBLOCK;
    lastError = describeErrno ("cannot take the data folder's lock");
    ::close (dataLockDescriptor);
    dataLockDescriptor = -1;
    return busy ? DataLock::busy : DataLock::unusable;
}

bool SingleInstanceChannel::becomePrimary (Receiver receiver)
{
    const auto name = makeSocketName();

    if (name.empty())
    {
        lastError = describeErrno ("cannot name the instance socket");
        return false;
    }

    sockaddr_un address {};
    const auto length = makeSocketAddress (name, address);
    listenDescriptor = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (listenDescriptor < 0
        || ::bind (listenDescriptor, reinterpret_cast<const sockaddr*> (&address), length) != 0
        || ::listen (listenDescriptor, 8) != 0)
    {
        lastError = describeErrno ("cannot listen on the instance socket");
        return false;
    }

    // Written once the socket listens: a later start that reads the name can
    // connect at once.
    if (::pwrite (dataLockDescriptor, name.data(), name.size(), 0) != (ssize_t) name.size())
    {
        lastError = describeErrno ("cannot write the instance socket's name into the data folder's lock");
        [[maybe_unused]] const auto cleared = ::ftruncate (dataLockDescriptor, 0);
        ::close (std::exchange (listenDescriptor, -1));
        return false;
    }

    socketName = name;
    listener = std::make_unique<ListeningThread> (listenDescriptor, std::move (receiver));
    listener->startThread();
    return true;
}

int SingleInstanceChannel::connectToTheInstance (juce::uint32 deadline)
{
    const auto name = readSocketName (dataLockFile);
    const auto process = processOfName (name);

    if (process <= 0)
    {
        lastError = "another instance uses the data folder and does not listen";
        return -1;
    }

    sockaddr_un address {};
    const auto length = makeSocketAddress (name, address);
    const auto connection = connectBefore (address, length, deadline);

    if (connection < 0)
    {
        lastError = describeErrno ("cannot reach the running instance");
        return -1;
    }

    if (! peerIsThisUser (connection, process))
    {
        ::close (connection);
        lastError = "the instance socket's name is held by another process than the running instance";
        return -1;
    }

    return connection;
}

bool SingleInstanceChannel::handOver (const juce::String& commandLine)
{
    const auto text = commandLine.toStdString();

    if (text.size() > maxMessageBytes)
    {
        lastError = "the command line is too long to hand over";
        return false;
    }

    // The instance holding the lock may still be on its way to listening,
    // or busy with another start: tried again until the deadline.
    const auto connectDeadline = deadlineIn (connectTimeoutMs);
    int connection = -1;

    for (;;)
    {
        connection = connectToTheInstance (connectDeadline);

        if (connection >= 0)
            break;

        if (remainingUntil (connectDeadline) == 0)
            return false;

        juce::Thread::sleep (juce::jmin (50, remainingUntil (connectDeadline)));
    }
    unsigned char header[8] = { (unsigned char) messageMagic[0], (unsigned char) messageMagic[1],
                                (unsigned char) messageMagic[2], (unsigned char) messageMagic[3],
                                (unsigned char) (text.size() >> 24), (unsigned char) (text.size() >> 16),
                                (unsigned char) (text.size() >> 8), (unsigned char) text.size() };

    // Room for the instance to finish one slow connection before this one.
    const auto deadline = deadlineIn (2 * connectionTimeoutMs + 1000);
    char answer = 0;
    const auto ok = writeAll (connection, header, sizeof (header), deadline)
                 && writeAll (connection, text.data(), text.size(), deadline)
                 && readAll (connection, &answer, 1, deadline)
                 && answer == acknowledgement;

    ::close (connection);

    if (! ok)
        lastError = "the running instance did not take the command line";

    return ok;
}
