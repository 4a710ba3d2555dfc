#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

    bool makeSocketAddress (const juce::File& socketFile, sockaddr_un& address)
    {
        const auto path = socketFile.getFullPathName().toStdString();

        if (path.size() >= sizeof (address.sun_path))
            return false;

        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
        return true;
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
    int connectBefore (const sockaddr_un& address, juce::uint32 deadline)
    {
        const auto connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

        if (connection < 0)
            return -1;

        if (::connect (connection, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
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

    bool peerIsThisUser (int descriptor)
    {
        ucred credentials {};
        socklen_t length = sizeof (credentials);

        return ::getsockopt (descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
            && credentials.uid == ::geteuid();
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
SingleInstanceChannel::SingleInstanceChannel (const juce::File& folderToUse, const juce::File& dataLock)
    : folder (folderToUse), dataLockFile (dataLock)
{
}

SingleInstanceChannel::~SingleInstanceChannel()
{
    listener.reset();

    if (listenDescriptor >= 0)
        ::close (listenDescriptor);

    // The socket goes before the lock, so a start that takes the lock next never
    // has its own socket removed by us.
    if (isPrimary)
        ::unlink (getSocketFile().getFullPathName().toRawUTF8());

    if (lockDescriptor >= 0)
        ::close (lockDescriptor);

    if (dataLockDescriptor >= 0)
        ::close (dataLockDescriptor);
}

juce::File SingleInstanceChannel::chooseFolder (const juce::File& dataFolder)
{
    if (auto* runtime = std::getenv ("XDG_RUNTIME_DIR"))
    {
        const auto text = juce::String::fromUTF8 (runtime);

        if (text.startsWithChar ('/') && juce::File (text).isDirectory())
            return juce::File (text).getChildFile ("korvantix.app");
    }

    return dataFolder.getChildFile ("instance");
}

juce::File SingleInstanceChannel::dataFolderLock (const juce::File& dataFolder)
{
    return dataFolder.getChildFile ("instance.lock");
}

bool SingleInstanceChannel::prepareFolder()
{
    const auto path = folder.getFullPathName();

    if (! path.startsWithChar ('/'))
    {
        lastError = "no folder for the instance socket";
        return false;
    }

    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
    {
        lastError = describeErrno ("cannot create the instance folder");
        return false;
    }

    struct stat info {};

    if (::lstat (path.toRawUTF8(), &info) != 0)
    {
        lastError = describeErrno ("cannot examine the instance folder");
        return false;
    }

    if (! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
    {
        lastError = "the instance folder is not a folder of this user: " + path;
        return false;
    }

    if ((info.st_mode & 077) != 0 && ::chmod (path.toRawUTF8(), 0700) != 0)
    {
        lastError = describeErrno ("cannot restrict the instance folder");
        return false;
    }

    return true;
}

SingleInstanceChannel::Role SingleInstanceChannel::start (const juce::String& commandLine, Receiver receiver)
{
    jassert (lockDescriptor < 0 && dataLockDescriptor < 0);

    if (! prepareFolder())
        return withoutSocket (lastError);

    sockaddr_un address {};

    if (! makeSocketAddress (getSocketFile(), address))
        return withoutSocket ("the instance socket's path is too long: " + getSocketFile().getFullPathName());

    const auto lockPath = folder.getChildFile ("instance.lock").getFullPathName();
    lockDescriptor = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (lockDescriptor < 0)
        return withoutSocket (describeErrno ("cannot open the instance lock"));

    if (::flock (lockDescriptor, LOCK_EX | LOCK_NB) != 0)
    {
        const auto error = errno;
        ::close (lockDescriptor);
        lockDescriptor = -1;

        if (error != EWOULDBLOCK)
        {
            errno = error;
            return withoutSocket (describeErrno ("cannot take the instance lock"));
        }

        delivered = handOver (commandLine);
        return Role::secondary;
    }

    // This folder's instance; the data folder may still belong to one that
    // listens elsewhere or nowhere.
    if (takeDataLock() == DataLock::busy)
    {
        ::close (lockDescriptor);
        lockDescriptor = -1;
        lastError = "another instance uses the data folder and does not listen at " + getSocketFile().getFullPathName();
        return Role::secondary;
    }

    if (becomePrimary (std::move (receiver)))
        return Role::primary;

    // Later starts still find the lock taken and stop.
    return Role::unreachable;
}

SingleInstanceChannel::Role SingleInstanceChannel::withoutSocket (juce::String why)
{
    switch (takeDataLock())
    {
        case DataLock::taken:
            lastError = why;
            return Role::unreachable;

        case DataLock::busy:
            lastError = "another instance uses the data folder, and there is no socket to reach it (" + why + ")";
            return Role::secondary;

        case DataLock::unusable:
        default:
            lastError = why + "; " + lastError;
            return Role::unavailable;
    }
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
    isPrimary = true;

    sockaddr_un address {};
    makeSocketAddress (getSocketFile(), address);

    // Whatever is there was left by an instance that ended without cleaning up:
    // the lock we hold says nobody listens on it any more.
    ::unlink (address.sun_path);

    listenDescriptor = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (listenDescriptor < 0
        || ::bind (listenDescriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listenDescriptor, 8) != 0)
    {
        lastError = describeErrno ("cannot listen on the instance socket");
        return false;
    }

    listener = std::make_unique<ListeningThread> (listenDescriptor, std::move (receiver));
    listener->startThread();
    return true;
}

bool SingleInstanceChannel::handOver (const juce::String& commandLine)
{
    sockaddr_un address {};
    makeSocketAddress (getSocketFile(), address);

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
        connection = connectBefore (address, connectDeadline);

        if (connection >= 0)
            break;

        lastError = describeErrno ("cannot reach the running instance");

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
