#include <gtest/gtest.h>

#include "platform/SingleInstance.h"
#include "support/ReceivedCommandLines.h"
#include "support/TestEnvironment.h"

#include <cstddef>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using testing_support::TemporaryFolder;

    int modeOf (const juce::File& file)
    {
        struct stat info {};
        ::lstat (file.getFullPathName().toRawUTF8(), &info);
        return (int) (info.st_mode & 0777);
    }

    class SingleInstanceTest : public testing::Test
    {
    protected:
        TemporaryFolder base;
        juce::File dataLock = SingleInstanceChannel::dataFolderLock (base.getFolder());
        testing_support::ReceivedCommandLines received;
    };

    /** A connection to a socket address as the channel gives it ("@" and an
        abstract name), or -1. */
    int connectTo (const juce::String& socketAddress, bool nonBlocking)
    {
        const auto connection = ::socket (AF_UNIX, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto name = socketAddress.substring (1).toStdString();
        std::memcpy (address.sun_path + 1, name.data(), name.size());
        const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.size());

        if (! socketAddress.startsWithChar ('@') || ::connect (connection, reinterpret_cast<sockaddr*> (&address), length) != 0)
        {
            ::close (connection);
            return -1;
        }

        return connection;
    }

    /** A listener of this process under an abstract name that never accepts;
        the descriptor, or -1. */
    int listenAt (const std::string& name, int backlog)
    {
        const auto listening = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path + 1, name.data(), name.size());
        const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.size());

        if (::bind (listening, reinterpret_cast<sockaddr*> (&address), length) != 0 || ::listen (listening, backlog) != 0)
        {
            ::close (listening);
            return -1;
        }

        return listening;
    }

    /** The lock of an instance that holds the data folder, taken by the test. */
    struct HeldLock
    {
        explicit HeldLock (const juce::File& file, const std::string& socketName = {})
            : descriptor (::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
        {
            taken = ::flock (descriptor, LOCK_EX | LOCK_NB) == 0
                 && ::ftruncate (descriptor, 0) == 0
                 && ::pwrite (descriptor, socketName.data(), socketName.size(), 0) == (ssize_t) socketName.size();
        }

        ~HeldLock()     { ::close (descriptor); }

        int descriptor;
        bool taken = false;
    };

    /** A socket name that says the process listens under it. The abstract
        namespace is the whole machine's: the digits keep tests that run at
        once apart. */
    std::string nameFor (pid_t process)
    {
        auto& random = juce::Random::getSystemRandom();
        const auto digits = juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16)
                          + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16);
        return "korvantix.app/" + std::to_string (process) + "/" + digits.toStdString();
    }

    TEST_F (SingleInstanceTest, ALaterStartHandsItsCommandLineToTheFirst)
    {
        SingleInstanceChannel first (dataLock);
        ASSERT_EQ (first.start ("ignored", received.receiver()), SingleInstanceChannel::Role::primary);
        EXPECT_EQ (modeOf (dataLock), 0600);

        const juce::String commandLine (juce::CharPointer_UTF8 ("\"/home/me/a file \xc3\xa9.wav\" -run"));
        SingleInstanceChannel second (dataLock);
        EXPECT_EQ (second.start (commandLine, {}), SingleInstanceChannel::Role::secondary);
        EXPECT_TRUE (second.wasDelivered()) << second.getLastError();

        SingleInstanceChannel third (dataLock);
        EXPECT_EQ (third.start ("", {}), SingleInstanceChannel::Role::secondary);
        EXPECT_TRUE (third.wasDelivered());

        const juce::StringArray expected { commandLine, juce::String() };
        EXPECT_EQ (received.get(), expected);
    }

    // The name is the instance's own, and only for as long as it runs: no
    // process can take it before the instance, and none that takes it after
    // is reached.
    TEST_F (SingleInstanceTest, TheSocketsNameIsNewForEveryInstanceAndGoesWithIt)
    {
        juce::String firstAddress;

        {
            SingleInstanceChannel first (dataLock);
            ASSERT_EQ (first.start ("", {}), SingleInstanceChannel::Role::primary);
            firstAddress = first.getSocketAddress();
            EXPECT_TRUE (firstAddress.startsWith ("@korvantix.app/" + juce::String (::getpid()) + "/")) << firstAddress;
            EXPECT_EQ ("@" + dataLock.loadFileAsString(), firstAddress);
        }

        EXPECT_EQ (dataLock.loadFileAsString(), "");
        EXPECT_EQ (connectTo (firstAddress, false), -1);

        // A name left by an instance that crashed is replaced.
        ASSERT_TRUE (dataLock.replaceWithText (nameFor (1)));

        SingleInstanceChannel next (dataLock);
        ASSERT_EQ (next.start ("", received.receiver()), SingleInstanceChannel::Role::primary);
        EXPECT_NE (next.getSocketAddress(), firstAddress);
        EXPECT_EQ ("@" + dataLock.loadFileAsString(), next.getSocketAddress());

        SingleInstanceChannel later (dataLock);
        EXPECT_EQ (later.start ("x", {}), SingleInstanceChannel::Role::secondary);
        EXPECT_TRUE (later.wasDelivered()) << later.getLastError();
        EXPECT_EQ (received.get(), juce::StringArray ("x"));
    }

    // The lock is held, and what the lock file names is no listener of the
    // instance's: none at all, one that never answers, one that took a
    // crashed instance's name (another process than the name says), or text
    // that is no name. The later start stops within its time-out and hands
    // its command line to nobody. (Each case has a data folder of its own,
    // and all wait at once.)
    TEST_F (SingleInstanceTest, ALaterStartHandsItsCommandLineOnlyToTheInstance)
    {
        const auto impostorName = nameFor (::getpid() + 1);
        const auto impostor = listenAt (impostorName, 4096);
        ASSERT_GE (impostor, 0);

        struct Case { const char* name; std::string inLock; const char* error; };
        const Case cases[] {
            { "no name: the instance does not listen", {},                    "another instance uses the data folder and does not listen" },
            { "a name nobody listens under",           nameFor (::getpid()),  "cannot reach the running instance" },
            { "another process under the name",        impostorName,          "held by another process than the running instance" },
            { "no socket name",                        "../../etc/passwd",    "another instance uses the data folder and does not listen" },
        };

        std::vector<std::unique_ptr<HeldLock>> instances;
        std::vector<std::future<std::pair<bool, juce::String>>> laterStarts;

        for (auto& c : cases)
        {
            const auto lock = SingleInstanceChannel::dataFolderLock (base.getChildFile (c.name));
            ASSERT_TRUE (lock.getParentDirectory().createDirectory().wasOk());
            instances.push_back (std::make_unique<HeldLock> (lock, c.inLock));
            ASSERT_TRUE (instances.back()->taken);

            laterStarts.push_back (std::async (std::launch::async, [lock]
            {
                SingleInstanceChannel later (lock);
                const auto stopped = later.start ("/a.wav", {}) == SingleInstanceChannel::Role::secondary && ! later.wasDelivered();
                return std::make_pair (stopped, later.getLastError());
            }));
        }

        for (size_t i = 0; i < laterStarts.size(); ++i)
        {
            SCOPED_TRACE (cases[i].name);
            const auto [stopped, error] = laterStarts[i].get();
            EXPECT_TRUE (stopped);
            EXPECT_TRUE (error.contains (cases[i].error)) << error;
        }

        // The impostor was connected to, to learn who it is, and sent nothing.
        int connections = 0;
        ::fcntl (impostor, F_SETFL, O_NONBLOCK);

        for (int connection; (connection = ::accept4 (impostor, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; ++connections)
        {
            char byte = 0;
            EXPECT_EQ (::recv (connection, &byte, 1, 0), 0);
            ::close (connection);
        }

        EXPECT_GT (connections, 0);
        ::close (impostor);
    }

    TEST_F (SingleInstanceTest, ALinkInPlaceOfTheLockIsNotFollowed)
    {
        const auto elsewhere = base.getChildFile ("elsewhere");
        ASSERT_TRUE (elsewhere.replaceWithText ("kept"));
        ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), dataLock.getFullPathName().toRawUTF8()), 0);

        SingleInstanceChannel linked (dataLock);
        EXPECT_EQ (linked.start ("", {}), SingleInstanceChannel::Role::unavailable);
        EXPECT_TRUE (linked.getLastError().contains ("cannot open the data folder's lock")) << linked.getLastError();
        EXPECT_EQ (elsewhere.loadFileAsString(), "kept");
    }

    TEST_F (SingleInstanceTest, MessagesThatBreakTheRulesAreDropped)
    {
        SingleInstanceChannel first (dataLock);
        ASSERT_EQ (first.start ("", received.receiver()), SingleInstanceChannel::Role::primary);

        const auto send = [&] (const std::string& bytes)
        {
            const auto connection = connectTo (first.getSocketAddress(), false);
            EXPECT_GE (connection, 0);
            ::send (connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ::shutdown (connection, SHUT_WR);

            char answer = 0;
            const auto got = ::recv (connection, &answer, 1, 0);
            ::close (connection);
            return got;
        };

        // Not the program's greeting; a length beyond the limit; a message cut
        // short. None is answered (the connection just closes, perhaps with a reset).
        EXPECT_LE (send ("GET / HTTP/1.0\r\n\r\n"), 0);
        EXPECT_LE (send (std::string ("KXC1\x7f\xff\xff\xff", 8)), 0);
        EXPECT_LE (send (std::string ("KXC1\0\0\0\x10", 8) + "short"), 0);
        EXPECT_TRUE (received.get().isEmpty());

        // The channel still works afterwards.
        SingleInstanceChannel later (dataLock);
        EXPECT_EQ (later.start ("after", {}), SingleInstanceChannel::Role::secondary);
        EXPECT_TRUE (later.wasDelivered());
        EXPECT_EQ (received.get(), juce::StringArray ("after"));
    }

    TEST_F (SingleInstanceTest, AClientDrippingBytesDoesNotHoldTheInstance)
    {
        SingleInstanceChannel first (dataLock);
        ASSERT_EQ (first.start ("", received.receiver()), SingleInstanceChannel::Role::primary);

        // The program's greeting, one byte every 1.5 s, for as long as the test runs.
        std::atomic<bool> stop { false };
        std::atomic<bool> connected { false };
        std::thread dripper ([&]
        {
            const auto connection = connectTo (first.getSocketAddress(), false);
            ::send (connection, "K", 1, MSG_NOSIGNAL);     // accepted and being read before the later start
            connected = connection >= 0;

            for (int i = 1; connection >= 0 && ! stop; ++i)
            {
                for (int wait = 0; wait < 150 && ! stop; ++wait)
                    juce::Thread::sleep (10);

                static constexpr char message[] = "KXC1\0\0\0\x01x";
                ::send (connection, message + (i % 9), 1, MSG_NOSIGNAL);
            }

            if (connection >= 0)
                ::close (connection);
        });

        for (int wait = 0; wait < 3000 && ! connected; ++wait)
            juce::Thread::sleep (10);

        ASSERT_TRUE (connected.load());

        SingleInstanceChannel later (dataLock);
        EXPECT_EQ (later.start ("normal", {}), SingleInstanceChannel::Role::secondary);
        EXPECT_TRUE (later.wasDelivered()) << later.getLastError();
        EXPECT_EQ (received.get(), juce::StringArray ("normal"));

        stop = true;
        dripper.join();
    }

    TEST_F (SingleInstanceTest, AFullBacklogEndsTheLaterStartWithinItsTimeOut)
    {
        // An instance that holds the lock and listens, but never accepts.
        const auto name = nameFor (::getpid());
        HeldLock instance (dataLock, name);
        ASSERT_TRUE (instance.taken);
        const auto listening = listenAt (name, 0);
        ASSERT_GE (listening, 0);

        std::vector<int> waiting;

        for (int i = 0; i < 64; ++i)
        {
            const auto connection = connectTo ("@" + juce::String (name), true);

            if (connection < 0)
                break;

            waiting.push_back (connection);
        }

        ASSERT_LT (waiting.size(), (size_t) 64) << "the backlog never filled";

        // A blocking connect would wait on the full backlog for as long as
        // the listener lives: a hang left to ctest's time-out.
        SingleInstanceChannel later (dataLock);
        EXPECT_EQ (later.start ("x", {}), SingleInstanceChannel::Role::secondary);

        EXPECT_FALSE (later.wasDelivered());
        EXPECT_TRUE (later.getLastError().isNotEmpty());

        for (auto connection : waiting)
            ::close (connection);

        ::close (listening);
    }

    TEST_F (SingleInstanceTest, WithoutALockInTheDataFolderTheCheckIsUnavailable)
    {
        SingleInstanceChannel bare ({});
        EXPECT_EQ (bare.start ("", {}), SingleInstanceChannel::Role::unavailable);
        EXPECT_TRUE (bare.getLastError().contains ("no lock file in the data folder"));

        SingleInstanceChannel missing (base.getChildFile ("no such folder/instance.lock"));
        EXPECT_EQ (missing.start ("", {}), SingleInstanceChannel::Role::unavailable);
        EXPECT_TRUE (missing.getLastError().contains ("cannot open the data folder's lock"));
    }

    // A start in another network namespace (a container, a sandbox) sees no
    // abstract socket of this one: the data folder's lock still stops it.
    TEST_F (SingleInstanceTest, AStartThatCannotReachTheInstanceStillSharesNoDataFolder)
    {
        auto first = std::make_unique<SingleInstanceChannel> (dataLock);
        ASSERT_EQ (first->start ("", received.receiver()), SingleInstanceChannel::Role::primary);

        int report[2] = { -1, -1 };
        ASSERT_EQ (::pipe (report), 0);
        const auto child = ::fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            char outcome = 'n';

            if (::unshare (CLONE_NEWNET) == 0)
            {
                SingleInstanceChannel later (dataLock);
                const auto role = later.start ("/a.wav", {});
                outcome = role != SingleInstanceChannel::Role::secondary ? 'r'
                        : later.wasDelivered() ? 'd'
                        : later.getLastError().contains ("cannot reach the running instance") ? 's' : 'e';
            }

            [[maybe_unused]] const auto written = ::write (report[1], &outcome, 1);
            ::_exit (0);
        }

        ::close (report[1]);
        char outcome = 0;
        EXPECT_EQ (::read (report[0], &outcome, 1), 1);
        ::close (report[0]);
        ::waitpid (child, nullptr, 0);

        if (outcome == 'n')
            GTEST_SKIP() << "no network namespace of its own can be made here";

        EXPECT_EQ (outcome, 's') << "r: it ran as an instance, d: it reached the instance, e: another error";
        EXPECT_TRUE (received.get().isEmpty());

        // Once the first has ended, a start there is the instance.
        first.reset();
        SingleInstanceChannel next (dataLock);
        EXPECT_EQ (next.start ("", {}), SingleInstanceChannel::Role::primary);
    }
}
