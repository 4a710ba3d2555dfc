#include <gtest/gtest.h>

#include "platform/DesktopOpener.h"
#include "platform/ProcessSpawn.h"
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
        program.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                 + output.getFullPathName() + ".part' && mv '" + output.getFullPathName() + ".part' '"
                                 + output.getFullPathName() + "'\n", false, false, "\n");
        ::chmod (program.getFullPathName().toRawUTF8(), 0700);
        return program;
    }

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

        const juce::StringArray arguments { program.getFullPathName(), "a b", "", "$(touch pwned)", "'quoted' \"twice\"", "; rm -rf /" };
        ASSERT_TRUE (spawnDetached (arguments));

        EXPECT_EQ (waitForLines (output), juce::StringArray ({ "a b", "", "$(touch pwned)", "'quoted' \"twice\"", "; rm -rf /" }));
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
        program.replaceWithText ("#!/bin/sh\ngrep SigIgn /proc/$$/status > '" + output.getFullPathName() + ".part' && mv '"
                                 + output.getFullPathName() + ".part' '" + output.getFullPathName() + "'\n", false, false, "\n");
        ::chmod (program.getFullPathName().toRawUTF8(), 0700);

        const auto before = std::signal (SIGPIPE, SIG_IGN);
        ASSERT_TRUE (spawnDetached ({ program.getFullPathName() }));
        std::signal (SIGPIPE, before);

        const auto lines = waitForLines (output);
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        const auto ignored = lines[0].fromFirstOccurrenceOf (":", false, false).trim().getHexValue64();
        EXPECT_EQ ((ignored >> (SIGPIPE - 1)) & 1, 0) << lines[0];
    }

    TEST (ProcessSpawn, ReportsAProgramThatCannotStart)
    {
        EXPECT_FALSE (spawnDetached ({ "/nonexistent/program" }));
        EXPECT_FALSE (spawnDetached ({ "kx-no-such-program-anywhere" }));
        EXPECT_FALSE (spawnDetached ({}));
    }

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

    TEST (XdgOpenLauncher, RevealsAFileByOpeningItsFolder)
    {
        XdgOpenLauncher launcher ("opener");

        EXPECT_EQ (launcher.makeRevealArguments (juce::File ("/data/korvantix.app_data/log.txt")),
                   juce::StringArray ({ "opener", "/data/korvantix.app_data" }));
        EXPECT_EQ (launcher.makeRevealArguments (juce::File ("/data/output/empty")), juce::StringArray ({ "opener", "/data/output" }));
        EXPECT_TRUE (launcher.makeRevealArguments (juce::File()).isEmpty());
    }

    TEST (XdgOpenLauncher, LaunchesTheProgramWithTheTarget)
    {
        TemporaryFolder folder;
        const auto output = folder.getChildFile ("args.txt");
        XdgOpenLauncher launcher (makeRecordingProgram (folder, output).getFullPathName());

        const auto file = folder.getChildFile ("a folder/log.txt");
        ASSERT_TRUE (launcher.revealFile (file));
        EXPECT_EQ (waitForLines (output), juce::StringArray (folder.getChildFile ("a folder").getFullPathName()));

        output.deleteFile();
        ASSERT_TRUE (launcher.openPath (folder.getChildFile ("a folder")));
        EXPECT_EQ (waitForLines (output), juce::StringArray (folder.getChildFile ("a folder").getFullPathName()));

        output.deleteFile();
        ASSERT_TRUE (launcher.openUrl (juce::URL ("https://site.test/recipes/")));
        EXPECT_EQ (waitForLines (output), juce::StringArray ("https://site.test/recipes/"));

        EXPECT_FALSE (launcher.openUrl (juce::URL ("ftp://site.test/")));
    }
}
