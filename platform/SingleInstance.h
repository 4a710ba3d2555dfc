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
        secondary,      // another instance runs; this process must not start
        unavailable     // no usable folder or socket: run without the single-instance rule
    };

    explicit SingleInstanceChannel (const juce::File& folder);
    ~SingleInstanceChannel();

    /** Decides the role. As secondary, sends the command line and waits a
        little for the running instance to take it (see wasDelivered). */
    Role start (const juce::String& commandLine, Receiver receiver);

    /** As secondary: the running instance confirmed it received the command line. */
    bool wasDelivered() const noexcept          { return delivered; }

    /** Why the role is unavailable, or why a hand-over failed. */
    juce::String getLastError() const           { return lastError; }

    juce::File getSocketFile() const            { return folder.getChildFile ("instance.socket"); }

    /** The folder to use for a program whose data folder is given. */
    static juce::File chooseFolder (const juce::File& dataFolder);

    static constexpr size_t maxMessageBytes = 1024 * 1024;

    /** How long a later start tries to reach the instance that holds the lock. */
    static constexpr int connectTimeoutMs = 3000;

    /** How long the instance gives one connection for its whole message. */
    static constexpr int connectionTimeoutMs = 2000;

private:
    class ListeningThread;

    bool prepareFolder();
    bool becomePrimary (Receiver receiver);
    bool handOver (const juce::String& commandLine);

    juce::File folder;
    int lockDescriptor = -1;
    int listenDescriptor = -1;
    bool isPrimary = false, delivered = false;
    juce::String lastError;
    std::unique_ptr<ListeningThread> listener;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceChannel)
};
