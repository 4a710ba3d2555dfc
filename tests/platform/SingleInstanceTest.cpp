#include <gtest/gtest.h>

#include "platform/SingleInstance.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using testing_support::ScopedEnvironment;
    using testing_support::TemporaryFolder;

    int modeOf (const juce::File& file)
    {
        struct stat info {};
        ::lstat (file.getFullPathName().toRawUTF8(), &info);
        return (int) (info.st_mode & 0777);
    }

    /** Collects what the primary receives, on its listening thread. */
    struct Received
    {
        SingleInstanceChannel::Receiver receiver()
        {
            return [this] (const juce::String& text)
            {
                std::lock_guard<std::mutex> guard (lock);
                texts.add (text);
            };
        }

        juce::StringArray get()
        {
            std::lock_guard<std::mutex> guard (lock);
            return texts;
        }

        std::mutex lock;
        juce::StringArray texts;
    };

    class SingleInstanceTest : public testing::Test
    {
    protected:
        TemporaryFolder base;
        juce::File folder = base.getChildFile ("instance");
        juce::File dataLock = SingleInstanceChannel::dataFolderLock (base.getFolder());
        Received received;
    };

    TEST_F (SingleInstanceTest, ALaterStartHandsItsCommandLineToTheFirst)
    {
        SingleInstanceChannel first (folder, dataLock);
        ASSERT_EQ (first.start ("ignored", received.receiver()), SingleInstanceChannel::Role::primary);
        EXPECT_EQ (modeOf (folder), 0700);

        const juce::String commandLine (juce::CharPointer_UTF8 ("\"/home/me/a file \xc3\xa9.wav\" -run"));
        SingleInstanceChannel second (folder, dataLock);
        EXPECT_EQ (second.start (commandLine, {}), SingleInstanceChannel::Role::secondary);
        EXPECT_TRUE (second.wasDelivered()) << second.getLastError();

        SingleInstanceChannel third (folder, dataLock);
        EXPECT_EQ (third.start ("", {}), SingleInstanceChannel::Role::secondary);
        EXPECT_TRUE (third.wasDelivered());

        const juce::StringArray expected { commandLine, juce::String() };
        EXPECT_EQ (received.get(), expected);
    }

    TEST_F (SingleInstanceTest, TheNextStartAfterTheFirstEndedIsTheInstance)
    {
        {
            SingleInstanceChannel first (folder, dataLock);
            ASSERT_EQ (first.start ("", {}), SingleInstanceChannel::Role::primary);
        }

        EXPECT_FALSE (folder.getChildFile ("instance.socket").exists());

        // A socket file left by an instance that crashed is taken over.
        folder.getChildFile ("instance.socket").replaceWithText ("stale");

        SingleInstanceChannel next (folder, dataLock);
        ASSERT_EQ (next.start ("", received.receiver()), SingleInstanceChannel::Role::primary);

        SingleInstanceChannel later (folder, dataLock);
        EXPECT_EQ (later.start ("x", {}), SingleInstanceChannel::Role::secondary);
        EXPECT_TRUE (later.wasDelivered());
        EXPECT_EQ (received.get(), juce::StringArray ("x"));
    }

    TEST_F (SingleInstanceTest, AnInstanceThatDoesNotListenStillStopsTheLaterStart)
    {
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
        const auto lock = ::open (folder.getChildFile ("instance.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
        ASSERT_EQ (::flock (lock, LOCK_EX | LOCK_NB), 0);

        // A start that waited for the silent instance would hang here until
        // ctest's time-out.
        SingleInstanceChannel later (folder, dataLock);
        EXPECT_EQ (later.start ("x", {}), SingleInstanceChannel::Role::secondary);

        EXPECT_FALSE (later.wasDelivered());
        EXPECT_TRUE (later.getLastError().isNotEmpty());
        ::close (lock);
    }

    TEST_F (SingleInstanceTest, AnOpenFolderIsClosedAndALinkedOneRefused)
    {
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

        {
            SingleInstanceChannel first (folder, dataLock);
            EXPECT_EQ (first.start ("", {}), SingleInstanceChannel::Role::primary);
            EXPECT_EQ (modeOf (folder), 0700);
        }

        const auto link = base.getChildFile ("linked");
        ASSERT_EQ (::symlink (folder.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

        // Refused as the socket's folder; the data folder's lock still holds the rule.
        SingleInstanceChannel linked (link, dataLock);
        EXPECT_EQ (linked.start ("", {}), SingleInstanceChannel::Role::unreachable);
        EXPECT_TRUE (linked.getLastError().contains ("not a folder of this user"));
    }

    TEST_F (SingleInstanceTest, MessagesThatBreakTheRulesAreDropped)
    {
        SingleInstanceChannel first (folder, dataLock);
        ASSERT_EQ (first.start ("", received.receiver()), SingleInstanceChannel::Role::primary);

        const auto send = [&] (const std::string& bytes)
        {
            const auto connection = ::socket (AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strcpy (address.sun_path, first.getSocketFile().getFullPathName().toRawUTF8());
            EXPECT_EQ (::connect (connection, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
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
        SingleInstanceChannel later (folder, dataLock);
        EXPECT_EQ (later.start ("after", {}), SingleInstanceChannel::Role::secondary);
        EXPECT_TRUE (later.wasDelivered());
        EXPECT_EQ (received.get(), juce::StringArray ("after"));
    }

    int connectTo (const juce::File& socketFile, bool nonBlocking)
    {
        const auto connection = ::socket (AF_UNIX, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy (address.sun_path, socketFile.getFullPathName().toRawUTF8());

        if (::connect (connection, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (connection);
            return -1;
        }

        return connection;
    }

    TEST_F (SingleInstanceTest, AClientDrippingBytesDoesNotHoldTheInstance)
    {
        SingleInstanceChannel first (folder, dataLock);
        ASSERT_EQ (first.start ("", received.receiver()), SingleInstanceChannel::Role::primary);

        // The program's greeting, one byte every 1.5 s, for as long as the test runs.
        std::atomic<bool> stop { false };
        std::atomic<bool> connected { false };
        std::thread dripper ([&]
        {
            const auto connection = connectTo (first.getSocketFile(), false);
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

        SingleInstanceChannel later (folder, dataLock);
        EXPECT_EQ (later.start ("normal", {}), SingleInstanceChannel::Role::secondary);
        EXPECT_TRUE (later.wasDelivered()) << later.getLastError();
        EXPECT_EQ (received.get(), juce::StringArray ("normal"));

        stop = true;
        dripper.join();
    }

    TEST_F (SingleInstanceTest, AFullBacklogEndsTheLaterStartWithinItsTimeOut)
    {
        // An instance that holds the lock and listens, but never accepts.
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
        const auto lock = ::open (folder.getChildFile ("instance.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
        ASSERT_EQ (::flock (lock, LOCK_EX | LOCK_NB), 0);

        const auto socketFile = folder.getChildFile ("instance.socket");
        const auto listening = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy (address.sun_path, socketFile.getFullPathName().toRawUTF8());
        ASSERT_EQ (::bind (listening, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        ASSERT_EQ (::listen (listening, 0), 0);

        std::vector<int> waiting;

        for (int i = 0; i < 64; ++i)
        {
            const auto connection = connectTo (socketFile, true);

            if (connection < 0)
                break;

            waiting.push_back (connection);
        }

        ASSERT_LT (waiting.size(), (size_t) 64) << "the backlog never filled";

        // A blocking connect would wait on the full backlog for as long as
        // the listener lives: a hang left to ctest's time-out.
        SingleInstanceChannel later (folder, dataLock);
        EXPECT_EQ (later.start ("x", {}), SingleInstanceChannel::Role::secondary);

        EXPECT_FALSE (later.wasDelivered());
        EXPECT_TRUE (later.getLastError().isNotEmpty());

        for (auto connection : waiting)
            ::close (connection);

        // As the instance does: JUCE takes a socket for a folder and would
        // leave it, and the test's folder with it, behind.
        ::close (listening);
        ::unlink (socketFile.getFullPathName().toRawUTF8());
        ::close (lock);
    }

    TEST_F (SingleInstanceTest, TheFolderIsTheSessionsRuntimeFolderWhenThereIsOne)
    {
        const auto data = base.getChildFile ("data");

        {
            ScopedEnvironment runtime ("XDG_RUNTIME_DIR", base.getFolder().getFullPathName());
            EXPECT_EQ (SingleInstanceChannel::chooseFolder (data), base.getChildFile ("korvantix.app"));
        }

        {
            ScopedEnvironment runtime ("XDG_RUNTIME_DIR", std::nullopt);
            EXPECT_EQ (SingleInstanceChannel::chooseFolder (data), data.getChildFile ("instance"));
        }

        {
            ScopedEnvironment runtime ("XDG_RUNTIME_DIR", juce::String ("relative/run"));
            EXPECT_EQ (SingleInstanceChannel::chooseFolder (data), data.getChildFile ("instance"));
        }
    }

    TEST_F (SingleInstanceTest, ASocketPathTooLongForTheSystemMakesTheCheckUnavailable)
    {
        const auto deep = base.getChildFile (juce::String::repeatedString ("d", 120));
        SingleInstanceChannel channel (deep, dataLock);
        EXPECT_EQ (channel.start ("", {}), SingleInstanceChannel::Role::unreachable);
        EXPECT_TRUE (channel.getLastError().contains ("too long"));

        // Nor a lock in the data folder: nothing keeps the rule.
        SingleInstanceChannel bare (deep, {});
        EXPECT_EQ (bare.start ("", {}), SingleInstanceChannel::Role::unavailable);
        EXPECT_TRUE (bare.getLastError().contains ("too long"));
    }

    // Two starts that cannot meet at one socket, for every reason a folder
    // or socket fails: the data folder's lock still lets only one of them
    // be the instance, and the other learns it cannot hand over.
    TEST_F (SingleInstanceTest, StartsThatCannotMeetAtASocketStillShareNoDataFolder)
    {
        const auto unusableFolder = [this] (const juce::String& kind) -> juce::File
        {
            if (kind == "file in its place")
            {
                const auto file = base.getChildFile ("taken");
                file.replaceWithText ("x");
                return file;
            }

            if (kind == "socket path too long")
                return base.getChildFile (juce::String::repeatedString ("d", 120));

            const auto target = base.getChildFile ("elsewhere");
            target.createDirectory();
            const auto link = base.getChildFile ("linked");
            ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8());
            return link;
        };

        for (const juce::String kind : { "file in its place", "socket path too long", "a link" })
        {
            for (const bool brokenFirst : { true, false })
            {
                SCOPED_TRACE (kind + (brokenFirst ? ", the first start's folder" : ", the later start's folder"));
                const auto broken = unusableFolder (kind);
                const auto working = base.getChildFile ("working");

                {
                    SingleInstanceChannel first (brokenFirst ? broken : working, dataLock);
                    EXPECT_EQ (first.start ("", received.receiver()),
                               brokenFirst ? SingleInstanceChannel::Role::unreachable : SingleInstanceChannel::Role::primary);

                    SingleInstanceChannel later (brokenFirst ? working : broken, dataLock);
                    EXPECT_EQ (later.start ("/a.wav", {}), SingleInstanceChannel::Role::secondary);
                    EXPECT_FALSE (later.wasDelivered());
                    EXPECT_TRUE (later.getLastError().contains ("another instance uses the data folder")) << later.getLastError();
                }

                // Once the first has ended, the later start is the instance.
                SingleInstanceChannel next (brokenFirst ? working : broken, dataLock);
                EXPECT_NE (next.start ("", {}), SingleInstanceChannel::Role::secondary);
            }
        }

        EXPECT_TRUE (received.get().isEmpty());
    }

    // Two runtime folders (a start from another session) and one data folder.
    TEST_F (SingleInstanceTest, TwoSocketsForOneDataFolderMakeOneInstance)
    {
        {
            SingleInstanceChannel first (base.getChildFile ("session one"), dataLock);
            ASSERT_EQ (first.start ("", received.receiver()), SingleInstanceChannel::Role::primary);

            SingleInstanceChannel later (base.getChildFile ("session two"), dataLock);
            EXPECT_EQ (later.start ("x", {}), SingleInstanceChannel::Role::secondary);
            EXPECT_FALSE (later.wasDelivered());
        }

        // The later start did not keep its session's lock: once the first has
        // ended, a start there is the instance and is reached there.
        SingleInstanceChannel next (base.getChildFile ("session two"), dataLock);
        ASSERT_EQ (next.start ("", received.receiver()), SingleInstanceChannel::Role::primary);

        SingleInstanceChannel again (base.getChildFile ("session two"), dataLock);
        EXPECT_EQ (again.start ("y", {}), SingleInstanceChannel::Role::secondary);
        EXPECT_TRUE (again.wasDelivered());
        EXPECT_EQ (received.get(), juce::StringArray ("y"));
    }
}
