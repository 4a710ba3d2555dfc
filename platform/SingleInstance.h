#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Keeps the program a single instance per user. The first start takes a
    lock in a folder only this user may enter and listens on a Unix-domain
    socket there; a later start finds the lock taken, sends its command line
    over the socket and is told to stop.

    The folder is $XDG_RUNTIME_DIR/korvantix.app when the session has a runtime
    folder, else "instance" in the data folder; it is made 0700, and a folder
    that is a link or belongs to someone else is not used. Connections from
    another user are dropped, a message longer than maxMessageBytes is
    refused, and a connection gets connectionTimeoutMs for its whole message.
    A later start connects without blocking, within connectTimeoutMs, and
    waits a bounded time for the answer.

    The instance also holds a lock on a file in the data folder itself, so
    that two starts which cannot meet at one socket (the folder or socket is
    unusable for one of them, or their runtime folders differ) still never
    share the data folder: the one that finds that lock taken must stop,
    without a way to hand its command line over.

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
        unavailable     // no lock could be used at all: run without the single-instance rule
    };

    /** folder: where the socket and its lock live (chooseFolder); dataLock:
        the lock file in the data folder (dataFolderLock). */
    SingleInstanceChannel (const juce::File& folder, const juce::File& dataLock);
    ~SingleInstanceChannel();

    /** Decides the role. As secondary, sends the command line and waits a
        little for the running instance to take it (see wasDelivered). */
    Role start (const juce::String& commandLine, Receiver receiver);

    /** As secondary: the running instance confirmed it received the command line. */
    bool wasDelivered() const noexcept          { return delivered; }

    /** Why the role is unreachable or unavailable, or why a hand-over failed. */
    juce::String getLastError() const           { return lastError; }

    juce::File getSocketFile() const            { return folder.getChildFile ("instance.socket"); }

    /** The folder to use for a program whose data folder is given. */
    static juce::File chooseFolder (const juce::File& dataFolder);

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

    bool prepareFolder();
    bool becomePrimary (Receiver receiver);
    bool handOver (const juce::String& commandLine);
    DataLock takeDataLock();
    Role withoutSocket (juce::String why);

    juce::File folder, dataLockFile;
    int lockDescriptor = -1;
    int dataLockDescriptor = -1;
    int listenDescriptor = -1;
    bool isPrimary = false, delivered = false;
    juce::String lastError;
    std::unique_ptr<ListeningThread> listener;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceChannel)
};
