#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

/** Keeps the program a single instance per data folder. The first start
    takes a lock on a file in the data folder and listens on a Unix-domain
    socket in the kernel's abstract namespace, under a name made new for each
    start ("korvantix.app/", its process id, "/", random hexadecimal digits)
    that it writes into the lock file; a later start finds the lock taken,
    reads the name there, sends its command line to that socket and is told
    to stop. The name goes when the instance ends.

    The socket has no file: a tool started for a recipe cannot reach it where
    the kernel scopes its abstract sockets (Landlock from ABI 6 on, see
    Landlock::Ruleset), as its connection is refused there. The instance drops
    connections from another user; a later start hands its command line only
    to a listener of its own user that is the process the name says, so no
    other process (one that took a name left by an instance that crashed)
    gets it. A message longer than maxMessageBytes is refused, and a
    connection gets connectionTimeoutMs for its whole message. A later start
    connects without blocking, within connectTimeoutMs, and waits a bounded
    time for the answer.

    Two starts that cannot meet at the socket (the instance could not listen,
    or the later start is in another network namespace, or in a scoped
    Landlock domain) still never share the data folder: the one that finds
    the lock taken must stop, without a way to hand its command line over.

    Threads: construction, start and destruction on the message thread. The
    receiver is called on the channel's own listening thread, once for each
    command line a later start sent; it must not block for long.
*/
class SingleInstanceChannel
{
public:
    using Receiver = std::function<void (const juce::String& commandLine)>;

    enum class Role
    {
        primary,        // this process is the instance; later starts reach the receiver
        unreachable,    // this process is the instance, but later starts cannot hand it their command lines
        secondary,      // another instance runs; this process must not start
        unavailable     // the data folder's lock could not be used: run without the single-instance rule
    };

    /** dataLock: the lock file in the data folder (dataFolderLock). */
    explicit SingleInstanceChannel (const juce::File& dataLock);
    ~SingleInstanceChannel();

    /** Decides the role. As secondary, sends the command line and waits a
        little for the running instance to take it (see wasDelivered). */
    Role start (const juce::String& commandLine, Receiver receiver);

    /** As secondary: the running instance confirmed it received the command line. */
    bool wasDelivered() const noexcept          { return delivered; }

    /** Why the role is unreachable or unavailable, or why a hand-over failed. */
    juce::String getLastError() const           { return lastError; }

    /** As primary: "@" and the name the socket listens under in the
        abstract namespace; empty before, or when it does not listen. */
    juce::String getSocketAddress() const;

    /** The lock file in the data folder. */
    static juce::File dataFolderLock (const juce::File& dataFolder);

    static constexpr size_t maxMessageBytes = 1024 * 1024;

    /** How long a later start tries to reach the instance that holds the lock. */
    static constexpr int connectTimeoutMs = 3000;

    /** How long the instance gives one connection for its whole message. */
    static constexpr int connectionTimeoutMs = 2000;

private:
    class ListeningThread;

    enum class DataLock { taken, busy, unusable };

    bool becomePrimary (Receiver receiver);
    bool handOver (const juce::String& commandLine);
    int connectToTheInstance (juce::uint32 deadline);
    DataLock takeDataLock();

    juce::File dataLockFile;
    int dataLockDescriptor = -1;
    int listenDescriptor = -1;
    std::string socketName;
    bool delivered = false;
    juce::String lastError;
    std::unique_ptr<ListeningThread> listener;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceChannel)
};
