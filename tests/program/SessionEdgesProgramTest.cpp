// How a session meets the edges of its process, with the real program and
// real signals: started under nohup, writing to a pipe whose reader has
// gone, losing its display before its window is up. Each ends in order, or
// does not end at all, never by a signal's default.

#include <gtest/gtest.h>

#include "ProgramProcess.h"
#include "ProgramScreen.h"
#include "app/NamedStores.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"
#include "RecipeFixtures.h"

#include <csignal>
#include <sys/stat.h>

namespace
{
    using program_testing::ChildProcess;
    using program_testing::PrivateDisplay;
    using testing_support::LoopbackHttpServer;
    using testing_support::TemporaryFolder;

    using program_testing::waitUntil;

    /** The signals a process ignores or catches, from the kernel's own
        account of it (/proc/<pid>/status). */
    struct SignalDispositions
    {
        explicit SignalDispositions (int pid)
        {
            juce::StringArray lines;
            lines.addLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString());

            for (const auto& line : lines)
            {
                if (line.startsWith ("SigIgn:"))
                    ignored = line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64();
                else if (line.startsWith ("SigCgt:"))
                    caught = line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64();
            }
        }

        bool ignores (int signal) const     { return (ignored >> (signal - 1)) & 1; }
        bool catches (int signal) const     { return (caught >> (signal - 1)) & 1; }

        juce::int64 ignored = 0, caught = 0;
    };

    class SessionEdgesProgramTest : public testing::Test
    {
    protected:
        SessionEdgesProgramTest()
        {
            server.addText ("POST", "/time/", "1700000000\n");
            ::chmod (runtime.getFolder().getFullPathName().toRawUTF8(), 0700);
        }

        void SetUp() override
        {
            ASSERT_NE (std::getenv ("KORVANTIX_APP"), nullptr) << "KORVANTIX_APP is not set";
        }

        static juce::String programPath()   { return juce::String::fromUTF8 (std::getenv ("KORVANTIX_APP")); }

        juce::File dataFolder() const        { return home.getFolder().getChildFile (".config/korvantix.app_data"); }

        juce::StringArray logLines() const              { return log.lines(); }
        int countInLog (const juce::String& text) const { return log.count (text); }

        juce::StringPairArray environment (const juce::File& runtimeFolder) const
        {
            return program_testing::makeProgramEnvironment (home.getFolder(), runtimeFolder, server.getRoot());
        }

        LoopbackHttpServer server;
        TemporaryFolder home, runtime, scratch;
        program_testing::ProgramLog log { dataFolder() };
    };

    TEST_F (SessionEdgesProgramTest, UnderNohupTheHangUpStaysIgnoredAndABrokenPipeIsNoEnd)
    {
        ChildProcess program ({ "/usr/bin/nohup", programPath() }, environment (runtime.getFolder()), ChildProcess::Output::captured);
        ASSERT_TRUE (program.isStarted());
        ASSERT_TRUE (waitUntil ([this] { return countInLog ("ready") == 1; }, 60000)) << logLines().joinIntoString ("\n");

        // nohup set SIGHUP to be ignored; the program keeps it so. SIGPIPE is
        // ignored from the start, so that a write to a pipe whose reader has
        // gone fails as an error; the quit signals are the program's.
        const SignalDispositions dispositions (program.getPid());
        EXPECT_TRUE (dispositions.ignores (SIGHUP));
        EXPECT_FALSE (dispositions.catches (SIGHUP));
        EXPECT_TRUE (dispositions.ignores (SIGPIPE));
        EXPECT_TRUE (dispositions.catches (SIGTERM));
        EXPECT_TRUE (dispositions.catches (SIGINT));

        // The terminal goes: nothing happens. A later start's command line is
        // still taken, and the session goes on until it is asked to end.
        program.sendSignal (SIGHUP);
        const auto file = scratch.getChildFile ("take.wav");
        ASSERT_TRUE (file.replaceWithText ("x"));
        ChildProcess later ({ programPath(), file.getFullPathName() }, environment (runtime.getFolder()), ChildProcess::Output::captured);
        EXPECT_EQ (later.waitForExit (30000), 0);
        EXPECT_TRUE (program.isRunning());
        EXPECT_EQ (countInLog ("close session"), 0) << logLines().joinIntoString ("\n");

        program.sendSignal (SIGTERM);
        EXPECT_EQ (program.waitForExit (30000), 0);
        EXPECT_EQ (logLines().strings.getLast(), "close session");
    }

    // A later start that cannot hand its command line over says so on its
    // standard error; with no reader there, the write fails and the start
    // still ends as it should: exit code 1, its own lines in the log.
    TEST_F (SessionEdgesProgramTest, ALaterStartWhoseStandardErrorHasNoReaderEndsAsItShould)
    {
        // The first start listens in a network of its own: the later one finds
        // the data folder taken and nobody to tell.
        const auto apart = program_testing::inNetworkOfItsOwn ({ programPath() });

        if (apart.isEmpty())
            GTEST_SKIP() << "no network namespace of its own can be made here";

        ChildProcess first (apart, environment (runtime.getFolder()), ChildProcess::Output::captured);
        ASSERT_TRUE (waitUntil ([this] { return countInLog ("ready") == 1; }, 60000)) << logLines().joinIntoString ("\n");

        ChildProcess later ({ programPath(), scratch.getFolder().getFullPathName() }, environment (runtime.getFolder()),
                            ChildProcess::Output::closedPipe);
        EXPECT_EQ (later.waitForExit (30000), 1);
        EXPECT_EQ (countInLog ("a later start ends without handing its command line over"), 1) << logLines().joinIntoString ("\n");
        EXPECT_TRUE (first.isRunning());

        first.sendSignal (SIGTERM);
        EXPECT_EQ (first.waitForExit (30000), 0);
    }

    // A display that goes in the first moments of a start, before its window
    // is up or while it is being built: the session ends the way a later
    // loss ends it.
    TEST_F (SessionEdgesProgramTest, ADisplayLostAtTheStartEndsTheSessionInOrder)
    {
        ASSERT_TRUE (juce::File ("/usr/bin/Xvfb").existsAsFile()) << "needs Xvfb";

        enum class Loss { beforeTheStart, atTheFirstLogLine };

        for (auto loss : { Loss::beforeTheStart, Loss::atTheFirstLogLine })
        {
            SCOPED_TRACE (loss == Loss::beforeTheStart ? "the display went before the start" : "the display went at the first log line");
            dataFolder().getChildFile ("log.txt").deleteFile();

            PrivateDisplay display;
            ASSERT_TRUE (display.name.isNotEmpty()) << "Xvfb did not start";

            if (loss == Loss::beforeTheStart)
                display.kill();

            auto env = environment (runtime.getFolder());
            env.set ("DISPLAY", display.name);
            ChildProcess program ({ programPath() }, env, ChildProcess::Output::captured);
            ASSERT_TRUE (program.isStarted());

            if (loss == Loss::atTheFirstLogLine)
            {
                // The display is open from the application object's first
                // moments on: its first line is written after that.
                ASSERT_TRUE (waitUntil ([this] { return ! logLines().isEmpty(); }, 60000));
                display.kill();
            }

            juce::MemoryOutputStream output;
            while (program.readSomeOutput (output, 1000) && program.isRunning()) {}

            EXPECT_EQ (program.waitForExit (30000), 0) << output.toString();
            const auto log = logLines();
            EXPECT_EQ (log.strings.getLast(), "close session") << log.joinIntoString ("\n");
            EXPECT_TRUE (log.joinIntoString ("\n").contains ("display") && log.joinIntoString ("\n").contains (": the program closes"))
                << log.joinIntoString ("\n");
        }
    }
}
