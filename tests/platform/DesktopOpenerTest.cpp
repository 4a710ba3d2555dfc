/*
 * Checks that opening an address, document or folder on a Linux desktop hands the right arguments
 * to an outside program and that a failure is reported later. Small shell scripts written into a
 * temporary folder take the place of the real opener, so the started process answers through files
 * there, through its error output and through its exit code. Those answers arrive while the test
 * runs the message loop, which is why the tests poll instead of reading straight after a launch.
 * Where the order of events matters, a script is held back until the test creates a file named go.
 */
#include <gtest/gtest.h>

#include "platform/DesktopOpener.h"
#include "platform/ProcessSpawn.h"
#include "support/RecordingOpener.h"
#include "support/TestEnvironment.h"

#include <csignal>
#include <sys/stat.h>

namespace
{
    using testing_support::TemporaryFolder;

    /** A stand-in for xdg-open that writes each argument it got on a line of its own. */
    juce::File makeRecordingProgram (const TemporaryFolder& folder, const juce::File& output)
    {
        const auto program = folder.getChildFile ("fake-open");
        // The script writes to a .part file and renames it at the end, because waitForLines takes
        // the mere existence of the output as the sign that it is complete. The text is written
        // without a byte order mark and with plain line feeds, since either a mark before "#!" or
        // a carriage return after /bin/sh would stop the script from starting. The paths stand in
        // single quotes, so they must not hold one.
        program.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                 + output.getFullPathName() + ".part' && mv '" + output.getFullPathName() + ".part' '"
                                 + output.getFullPathName() + "'\n", false, false, "\n");
        ::chmod (program.getFullPathName().toRawUTF8(), 0700);
        return program;
    }

    // Returns the recorded arguments, one for each line. Trimming the end removes the last line
    // break, which would otherwise add an empty entry, but it removes empty arguments at the end
    // too, so a test can only see an empty argument that has another after it. If the file does
    // not appear in time, the result is an empty list and the caller's comparison fails.
    juce::StringArray waitForLines (const juce::File& output)
    {
        testing_support::runMessageLoopUntil ([&] { return output.existsAsFile(); });
        juce::StringArray lines;
        lines.addLines (output.loadFileAsString().trimEnd());
        return lines;
    }

    TEST (ProcessSpawn, PassesEveryArgumentAsItIsWithoutAShell)
    {
        TemporaryFolder folder;
        const auto output = folder.getChildFile ("args.txt");
        const auto program = makeRecordingProgram (folder, output);

        // The first entry is the program and is not part of "$@", so six entries here give five
        // recorded lines. The empty argument stands in the middle, where the trimming in
        // waitForLines cannot reach it.
        const juce::StringArray arguments { program.getFullPathName(), "a b", "", "$(touch pwned)", "'quoted' \"twice\"", "; rm -rf /" };
        ASSERT_TRUE (spawnDetached (arguments));

        EXPECT_EQ (waitForLines (output), juce::StringArray ({ "a b", "", "$(touch pwned)", "'quoted' \"twice\"", "; rm -rf /" }));
        // A shell that expanded the third argument would have run touch in its working directory,
        // so the marker is looked for both in the temporary folder and in this process's own
        // directory.
        EXPECT_FALSE (folder.getChildFile ("pwned").exists());
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    }

    // The program ignores SIGPIPE for its own writes; what it starts gets
    // the default back (a shell pipeline in xdg-open relies on it).
    TEST (ProcessSpawn, TheStartedProgramDoesNotInheritTheIgnoredBrokenPipe)
    {
        TemporaryFolder folder;
        const auto output = folder.getChildFile ("ignored.txt");
        const auto program = folder.getChildFile ("report-signals");
        // $$ is the shell running the script, so the mask read is that of the started program and
        // not of grep.
        program.replaceWithText ("#!/bin/sh\ngrep SigIgn /proc/$$/status > '" + output.getFullPathName() + ".part' && mv '"
                                 + output.getFullPathName() + ".part' '" + output.getFullPathName() + "'\n", false, false, "\n");
        ::chmod (program.getFullPathName().toRawUTF8(), 0700);

        // An ignored signal stays ignored across exec, unlike one with a handler, so it has to be
        // ignored before the launch for the test to prove anything. The earlier setting is put
        // back afterwards for the tests that follow.
        const auto before = std::signal (SIGPIPE, SIG_IGN);
        ASSERT_TRUE (spawnDetached ({ program.getFullPathName() }));
        std::signal (SIGPIPE, before);

        const auto lines = waitForLines (output);
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        // SigIgn is a hexadecimal mask in which signal n has bit n - 1. SIGPIPE is 13 on Linux, so
        // a mask of 1000 would give 1 after the shift by 12 and fail the test.
        const auto ignored = lines[0].fromFirstOccurrenceOf (":", false, false).trim().getHexValue64();
        EXPECT_EQ ((ignored >> (SIGPIPE - 1)) & 1, 0) << lines[0];
    }

    // A failed start has to reach the caller as false, whether the program is given by path, by
    // bare name or not at all.
    TEST (ProcessSpawn, ReportsAProgramThatCannotStart)
    {
        EXPECT_FALSE (spawnDetached ({ "/nonexistent/program" }));
        EXPECT_FALSE (spawnDetached ({ "kx-no-such-program-anywhere" }));
        EXPECT_FALSE (spawnDetached ({}));
    }

    // A refused address gives an empty list. The scheme is matched without regard to case but
    // passed on as written, and "--help" must not get through because the opener would read it as
    // an option.
    TEST (XdgOpenLauncher, OpensWebAndMailAddressesOnly)
    {
        XdgOpenLauncher launcher ("opener");

        EXPECT_EQ (launcher.makeUrlArguments (juce::URL ("https://site.test/support/")), juce::StringArray ({ "opener", "https://site.test/support/" }));
        EXPECT_EQ (launcher.makeUrlArguments (juce::URL ("HTTP://site.test/a?b=c d")), juce::StringArray ({ "opener", "HTTP://site.test/a?b=c%20d" }));
        EXPECT_TRUE (launcher.makeUrlArguments (juce::URL ("file:///etc/passwd")).isEmpty());
        EXPECT_TRUE (launcher.makeUrlArguments (juce::URL ("--help")).isEmpty());
        EXPECT_TRUE (launcher.makeUrlArguments (juce::URL ("javascript:alert(1)")).isEmpty());
        EXPECT_TRUE (launcher.makeUrlArguments (juce::URL()).isEmpty());

        EXPECT_EQ (launcher.makeUrlArguments (juce::URL ("mailto:desk@site.test")), juce::StringArray ({ "opener", "mailto:desk@site.test" }));
        EXPECT_TRUE (launcher.makeUrlArguments (juce::URL ("mailto:")).isEmpty());
    }

    TEST (XdgOpenLauncher, OpensDocumentsAndFoldersByAbsolutePathOnly)
    {
        XdgOpenLauncher launcher ("opener");

        EXPECT_EQ (launcher.makeOpenArguments (juce::File ("/data/output/take 1.wav")), juce::StringArray ({ "opener", "/data/output/take 1.wav" }));
        EXPECT_EQ (launcher.makeOpenArguments (juce::File ("/data/output")), juce::StringArray ({ "opener", "/data/output" }));
        EXPECT_TRUE (launcher.makeOpenArguments (juce::File()).isEmpty());
    }

    // The target is the parent of the given path, so /data/output/empty gives /data/output, and a
    // file without a path gives an empty list.
    TEST (XdgOpenLauncher, RevealsAFileByOpeningItsFolder)
    {
        XdgOpenLauncher launcher ("opener");

        EXPECT_EQ (launcher.makeRevealArguments (juce::File ("/data/korvantix.app_data/log.txt")),
                   juce::StringArray ({ "opener", "/data/korvantix.app_data" }));
        EXPECT_EQ (launcher.makeRevealArguments (juce::File ("/data/output/empty")), juce::StringArray ({ "opener", "/data/output" }));
        EXPECT_TRUE (launcher.makeRevealArguments (juce::File()).isEmpty());
    }

    /** A stand-in for xdg-open that waits for the go file, then says why it
        cannot open and fails as xdg-open does without a desktop. */
    juce::File makeFailingProgram (const TemporaryFolder& folder, const juce::File& go, const juce::String& words, int code)
    {
        const auto program = folder.getChildFile ("failing-open");
        // The loop ends only once the go file exists, so a test has to create it. The error output
        // is then "first line", the given words and a blank line.
        program.replaceWithText ("#!/bin/sh\nwhile [ ! -e '" + go.getFullPathName() + "' ]; do sleep 0.01; done\n"
                                 + "printf '%s\\n' 'first line' '" + words + "' '' >&2\nexit " + juce::String (code) + "\n",
                                 false, false, "\n");
        ::chmod (program.getFullPathName().toRawUTF8(), 0700);
        return program;
    }

    TEST (XdgOpenLauncher, ReportsWhatTheOpenerCouldNotOpenWithoutWaitingForIt)
    {
        TemporaryFolder folder;
        const auto go = folder.getChildFile ("go");
        // The reason is the last line that is not empty: the words in the first case, and "first
        // line" in the second, where both lines after it are blank.
        const struct { const char* words; int code; juce::String reason; } cases[] = {
            { "xdg-open: no method available", 3, "xdg-open: no method available" },
            { "", 4, "first line" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.code);
            // The go file of the round before must be gone before the next launch, or the script
            // would fail at once instead of waiting.
            go.deleteFile();
            XdgOpenLauncher launcher (makeFailingProgram (folder, go, c.words, c.code).getFullPathName());
            juce::StringArray reports;
            launcher.setNothingOpenedReport ([&] (const juce::String& line) { reports.add (line); });

            // The program has not answered yet: the call came back all the same.
            ASSERT_TRUE (launcher.openPath (folder.getChildFile ("a folder")));
            EXPECT_TRUE (reports.isEmpty());

            ASSERT_TRUE (go.create());
            ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! reports.isEmpty(); }, 30000));
            EXPECT_EQ (reports, juce::StringArray ("could not open " + folder.getChildFile ("a folder").getFullPathName() + ": " + c.reason));
        }
    }

    // A run's opener may be gone before the desktop answers: the answer goes
    // to the opener that outlives it.
    TEST (XdgOpenLauncher, ALateAnswerOfARunReachesTheOpenerThatOutlivesIt)
    {
        TemporaryFolder folder;
        const auto go = folder.getChildFile ("go");
        XdgOpenLauncher lasting (makeFailingProgram (folder, go, "no method", 3).getFullPathName());
        juce::StringArray reports, runReports;
        lasting.setNothingOpenedReport ([&] (const juce::String& line) { reports.add (line); });

        {
            ForwardingOpener run (lasting);
            run.setNothingOpenedReport ([&] (const juce::String& line) { runReports.add (line); });
            ASSERT_TRUE (run.openUrl (juce::URL ("https://site.test/report.html")));
        }

        // Creating go only after the block has ended makes sure that run is already destroyed when
        // the program fails.
        ASSERT_TRUE (go.create());
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! reports.isEmpty(); }, 30000));
        EXPECT_EQ (reports, juce::StringArray ("could not open https://site.test/report.html: no method"));
        EXPECT_TRUE (runReports.isEmpty());
    }

    TEST (DesktopOpener, NoReportReachesAnOwnerOnceTheOpenerIsGone)
    {
        juce::StringArray reports;
        auto opener = std::make_unique<testing_support::RecordingOpener>();
        opener->nothingOpens = "no method";
        opener->setNothingOpenedReport ([&] (const juce::String& line) { reports.add (line); });
        opener->openPath (juce::File ("/data/output"));
        // The message loop does not run between openPath and this line, so a report posted as a
        // message is still waiting when the opener goes.
        opener.reset();

        // Messages are handled in order: once this one has run, so has the report.
        bool passed = false;
        juce::MessageManager::callAsync ([&] { passed = true; });
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return passed; }));
        EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
    }

    TEST (XdgOpenLauncher, LaunchesTheProgramWithTheTarget)
    {
        TemporaryFolder folder;
        const auto output = folder.getChildFile ("args.txt");
        XdgOpenLauncher launcher (makeRecordingProgram (folder, output).getFullPathName());

        const auto file = folder.getChildFile ("a folder/log.txt");
        ASSERT_TRUE (launcher.revealFile (file));
        EXPECT_EQ (waitForLines (output), juce::StringArray (folder.getChildFile ("a folder").getFullPathName()));

        // Without this, waitForLines would find the file of the launch before and return its lines
        // at once.
        output.deleteFile();
        ASSERT_TRUE (launcher.openPath (folder.getChildFile ("a folder")));
        EXPECT_EQ (waitForLines (output), juce::StringArray (folder.getChildFile ("a folder").getFullPathName()));

        output.deleteFile();
        ASSERT_TRUE (launcher.openUrl (juce::URL ("https://site.test/recipes/")));
        EXPECT_EQ (waitForLines (output), juce::StringArray ("https://site.test/recipes/"));

        EXPECT_FALSE (launcher.openUrl (juce::URL ("ftp://site.test/")));
    }
}
