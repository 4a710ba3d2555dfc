#include <gtest/gtest.h>

#include "ProgramProcess.h"
#include "ProgramScreen.h"
#include "recipes/DefaultRecipePackage.h"
#include "support/JucePrinters.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using program_testing::ChildProcess;
    using program_testing::pressKeysUntil;
    using program_testing::runTool;
    using testing_support::LoopbackHttpServer;
    using testing_support::TemporaryFolder;

    using program_testing::waitUntil;

    struct WindowGeometry
    {
        int x = 0, y = 0, width = 0, height = 0;
        juce::Rectangle<int> getBounds() const      { return { x, y, width, height }; }
    };

    /** The program's windows on the display, by the title "korvantix.app". */
    juce::Array<WindowGeometry> findProgramWindows()
    {
        juce::Array<WindowGeometry> windows;
        juce::StringArray lines;
        lines.addLines (runTool ({ "xwininfo", "-root", "-tree" }));

        for (auto& line : lines)
        {
            // 0x20000f "korvantix.app": ("korvantix.app" "korvantix.app")  650x550+340+312  +340+312
            if (! line.contains ("\"korvantix.app\": ("))
                continue;

            const auto geometry = line.fromLastOccurrenceOf (")", false, false).trim();
            const auto size = geometry.upToFirstOccurrenceOf ("+", false, false);
            const auto absolute = geometry.fromLastOccurrenceOf (" ", false, false);

            WindowGeometry window;
            window.width = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
            window.height = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
            window.x = absolute.fromFirstOccurrenceOf ("+", false, false).upToFirstOccurrenceOf ("+", false, false).getIntValue();
            window.y = absolute.fromLastOccurrenceOf ("+", false, false).getIntValue();

            if (window.width > 1 && window.height > 1)
                windows.add (window);
        }

        return windows;
    }

    juce::Image takeScreenshot (const juce::File& file)
    {
        file.deleteFile();
        runTool ({ "import", "-window", "root", file.getFullPathName() });
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** The program, started with its own home and the maker's servers pointed
        at a loopback server. */
    class ProgramTest : public testing::Test
    {
    protected:
        ProgramTest()
        {
            server.addText ("POST", "/time/", "1700000000\n");
            runtime.getFolder().setExecutePermission (true);
            ::chmod (runtime.getFolder().getFullPathName().toRawUTF8(), 0700);
        }

        /** ownNetwork: in a network namespace of its own, as in a container. */
        std::unique_ptr<ChildProcess> startProgram (const juce::StringArray& arguments = {}, bool ownNetwork = false)
        {
            juce::StringArray argv { programPath() };
            argv.addArray (arguments);

            if (ownNetwork)
                argv = program_testing::inNetworkOfItsOwn (argv);

            auto environment = program_testing::makeProgramEnvironment (home.getFolder(), runtime.getFolder(), server.getRoot());
            environment.set ("LANG", "de_DE.UTF-8");
            environment.set ("LC_ALL", ChildProcess::unset);
            environment.set ("LC_MESSAGES", ChildProcess::unset);

            auto process = std::make_unique<ChildProcess> (argv, environment, true);
            EXPECT_TRUE (process->isStarted());
            return process;
        }

        static juce::String programPath()
        {
            auto* path = std::getenv ("KORVANTIX_APP");
            return path != nullptr ? juce::String::fromUTF8 (path) : juce::String();
        }

        juce::File dataFile (const char* name) const
        {
            return home.getFolder().getChildFile (".config/korvantix.app_data").getChildFile (name);
        }

        // The packaged recipe of that name, as a user names it on the command line.
        juce::File packagedRecipe (const char* name)
        {
            juce::ZipFile package (new juce::MemoryInputStream (DefaultRecipePackage::data, DefaultRecipePackage::size, false), true);
            const auto index = package.getIndexOfFileName (name);

            if (index < 0 || package.uncompressEntry (index, scratch.getFolder()).failed())
                return {};

            return scratch.getChildFile (name);
        }

        juce::StringArray logLines() const
        {
            juce::StringArray lines;
            lines.addLines (dataFile ("log.txt").loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }

        /** The texts of the stamped lines, without their date and time. */
        juce::StringArray logTexts() const
        {
            juce::StringArray texts;

            for (auto& line : logLines())
            {
                const auto parts = juce::StringArray::fromTokens (line, " ", {});
                const auto stamped = parts.size() >= 5 && parts[3].containsChar (':') && parts[2].length() == 4;
                texts.add (stamped ? line.fromFirstOccurrenceOf (parts[3] + " ", false, false) : line);
            }

            return texts;
        }

        /** Waits for the program's end and checks that it ended well: exit code
            0 and no failed JUCE assertion, neither in the log nor on its output. */
        void expectCleanExit (ChildProcess& program)
        {
            EXPECT_EQ (program.waitForExit (15000), 0);

            juce::MemoryOutputStream output;
            while (program.readSomeOutput (output, 1000)) {}

            EXPECT_FALSE (output.toString().contains ("Assertion")) << output.toString();
            EXPECT_FALSE (logLines().joinIntoString ("\n").contains ("Assertion")) << logLines().joinIntoString ("\n");
        }

        bool waitForReady()
        {
            return waitUntil ([this] { return logTexts().contains ("ready"); });
        }

        juce::String settingOf (const char* key) const
        {
            if (auto xml = juce::parseXML (dataFile ("settings.xml")))
                if (auto* value = xml->getChildByAttribute ("name", key))
                    return value->getStringAttribute ("val");

            return "<absent>";
        }

        LoopbackHttpServer server;
        TemporaryFolder home, runtime, scratch;
    };

    TEST_F (ProgramTest, StartsUpLogsItsLinesAndEndsOnATerminateSignal)
    {
        ASSERT_TRUE (programPath().isNotEmpty()) << "KORVANTIX_APP is not set";
        auto program = startProgram();
        ASSERT_TRUE (waitForReady()) << logLines().joinIntoString ("\n");

        const auto texts = logTexts();
        const juce::StringArray expectedInOrder {
            "initialized - build date ", "working online", "setting up app environment values",
            "korvantix.app 1.0.317 ", "Linux", "64bit", "UserLanguage de", "DisplayLanguage de-DE", "ready" };

        int at = -1;

        for (auto& expected : expectedInOrder)
        {
            int found = -1;

            for (int i = at + 1; i < texts.size() && found < 0; ++i)
                if (texts[i].startsWith (expected))
                    found = i;

            EXPECT_GT (found, at) << "missing or out of order: " << expected << "\n" << texts.joinIntoString ("\n");
            at = juce::jmax (at, found);
        }

        EXPECT_TRUE (waitUntil ([this] { return server.getRequestsFor ("/time/").size() == 1; }));
        EXPECT_EQ (server.getRequestsFor ("/time/")[0].method, "POST");

        for (auto* folder : { "recipes", "content", "bin", "output", "temp" })
            EXPECT_TRUE (dataFile (folder).isDirectory()) << folder;

        program->sendSignal (SIGTERM);
        expectCleanExit (*program);

        EXPECT_EQ (logTexts().strings.getLast(), "close session");
        EXPECT_NE (settingOf ("lastOpenFolder"), "<absent>");
        EXPECT_NE (settingOf ("userWindowPos"), "<absent>");
    }

    TEST_F (ProgramTest, ShowsADrawnWindow)
    {
        const auto before = takeScreenshot (scratch.getChildFile ("before.png"));
        ASSERT_TRUE (before.isValid()) << "import could not take a screenshot";

        auto program = startProgram();
        ASSERT_TRUE (waitForReady());
        ASSERT_TRUE (waitUntil ([] { return findProgramWindows().size() == 1; }));

        const auto window = findProgramWindows()[0].getBounds().getIntersection (before.getBounds());
        EXPECT_GE (window.getWidth(), 650);
        EXPECT_GE (window.getHeight(), 550);

        // Drawn: most of the window's area changed from what the screen showed
        // before, and it is not black.
        const auto isDrawn = [&]
        {
            const auto after = takeScreenshot (scratch.getChildFile ("after.png"));

            if (! after.isValid() || after.getBounds() != before.getBounds())
                return false;

            int changed = 0, light = 0, total = 0;

            for (int y = window.getY(); y < window.getBottom(); y += 4)
            {
                for (int x = window.getX(); x < window.getRight(); x += 4)
                {
                    const auto colour = after.getPixelAt (x, y);
                    changed += colour != before.getPixelAt (x, y) ? 1 : 0;
                    light += colour.getBrightness() > 0.5f ? 1 : 0;
                    ++total;
                }
            }

            return changed > total / 2 && light > total / 4;
        };

        EXPECT_TRUE (waitUntil (isDrawn, 10000));
        program->sendSignal (SIGTERM);
        expectCleanExit (*program);
    }

    // The header's tooltips with a recipe selected, when nothing else makes
    // the view paint itself: one that gives way to another, and then goes,
    // leaves the view beneath it as it was.
    TEST_F (ProgramTest, ATooltipOfTheMainViewThatMovesOrGoesLeavesTheViewAsItWas)
    {
        auto program = startProgram ({ packagedRecipe ("audio-gain.recipe").getFullPathName() });
        ASSERT_TRUE (waitForReady());

        // The recipe is selected once its help button is drawn in the header.
        std::optional<juce::Rectangle<int>> window;
        juce::Rectangle<int> help;
        ASSERT_TRUE (waitUntil ([&]
        {
            window = program_testing::findMainWindow();

            if (! window.has_value())
                return false;

            help = { window->getRight() - 90, window->getY() + (InterfaceUser::headerHeight - 30) / 2, 30, 30 };
            const auto shot = takeScreenshot (scratch.getChildFile ("header.png"));
            const auto fill = shot.getPixelAt (window->getX() + 3, window->getY() + 3);
            int drawn = 0;

            for (int y = help.getY(); y < help.getBottom(); ++y)
                for (int x = help.getX(); x < help.getRight(); ++x)
                    drawn += shot.getPixelAt (x, y) != fill ? 1 : 0;

            return drawn > 20;
        }, 30000)) << "the recipe's help button never showed";

        const auto menu = help.translated (32, 0);
        const auto traces = program_testing::traceTooltips ({ window->getX() + 10, window->getBottom() - 10 }, menu.getCentre(),
                                                            help.getCentre(), help, scratch.getFolder());
        ASSERT_TRUE (traces.failure.isEmpty()) << traces.failure;
        EXPECT_EQ (traces.afterChange, 0) << "pixels of the first tip stayed beside the second";
        EXPECT_EQ (traces.afterHiding, 0) << "pixels of the tip stayed after it went";

        program->sendSignal (SIGTERM);
        expectCleanExit (*program);
    }

    TEST_F (ProgramTest, ASecondStartHandsItsCommandLineOverAndEndsWithoutAWindow)
    {
        auto first = startProgram();
        ASSERT_TRUE (waitForReady());
        ASSERT_TRUE (waitUntil ([] { return findProgramWindows().size() == 1; }));

        // The first start installs the default recipes on a timer tick of its
        // own; its log lines must not land among the second start's.
        juce::ZipFile package (new juce::MemoryInputStream (DefaultRecipePackage::data, DefaultRecipePackage::size, false), true);
        ASSERT_TRUE (waitUntil ([&]
        {
            int installed = 0;

            for (const auto& text : logTexts())
                installed += text.startsWith ("Add recipe ok ") ? 1 : 0;

            return installed == package.getNumEntries();
        }, 60000)) << logTexts().joinIntoString ("\n");

        const auto file = scratch.getChildFile ("a song.wav");
        file.replaceWithText ("x");

        // Without "-run": a run without a selected recipe opens an alert window
        // of the first program (the hand-off of runs is in RecipeRunProgramTest).
        const auto sessionsClosed = [this]
        {
            const auto texts = logTexts();
            return (int) std::count (texts.begin(), texts.end(), juce::String ("close session"));
        };
        const auto closedBefore = sessionsClosed();

        auto second = startProgram ({ file.getFullPathName() });
        expectCleanExit (*second);

        EXPECT_TRUE (first->isRunning());
        EXPECT_EQ (findProgramWindows().size(), 1);

        // The second start wrote its own construction lines and its end to the
        // shared log, an end that is not the running session's; the first
        // one's workers (the online catalogue) may log around them, so the
        // lines are counted rather than expected last.
        const auto texts = logTexts();
        EXPECT_EQ (sessionsClosed(), closedBefore) << texts.joinIntoString ("\n");
        EXPECT_EQ (std::count (texts.begin(), texts.end(),
                               juce::String ("a later start handed its command line over to the running instance and ends")), 1)
            << texts.joinIntoString ("\n");
        EXPECT_FALSE (texts.joinIntoString ("\n").contains ("did not take the command line"));

        int welcomes = 0;
        for (auto& text : texts)
            welcomes += text.startsWith ("initialized - build date ") ? 1 : 0;
        EXPECT_EQ (welcomes, 2);

        first->sendSignal (SIGTERM);
        expectCleanExit (*first);
    }

    // One of the two starts in a network namespace of its own (a container,
    // a sandbox), where the other's socket is not: only the data folder's
    // lock is shared.
    TEST_F (ProgramTest, StartsThatCannotMeetAtTheSocketStillShareNoDataFolder)
    {
        if (program_testing::inNetworkOfItsOwn ({ "true" }).isEmpty())
            GTEST_SKIP() << "no network namespace of its own can be made here";

        const auto count = [this] (const juce::String& prefix)
        {
            int n = 0;

            for (const auto& text : logTexts())
                n += text.startsWith (prefix) ? 1 : 0;

            return n;
        };

        const auto expectRefused = [&] (ChildProcess& later, const char* why)
        {
            EXPECT_EQ (later.waitForExit (15000), 1);

            juce::MemoryOutputStream output;
            while (later.readSomeOutput (output, 1000)) {}

            EXPECT_TRUE (output.toString().contains ("korvantix.app: the running instance did not take the command line: ")) << output.toString();
            EXPECT_TRUE (output.toString().contains (why)) << output.toString();
            EXPECT_EQ (count ("the running instance did not take the command line: "), 1) << logTexts().joinIntoString ("\n");
        };

        for (const bool firstApart : { false, true })
        {
            SCOPED_TRACE (firstApart ? "the first start is in a network of its own" : "the later start is in a network of its own");
            home.getFolder().deleteRecursively();
            home.getFolder().createDirectory();

            auto first = startProgram ({}, firstApart);
            ASSERT_TRUE (waitForReady()) << logTexts().joinIntoString ("\n");
            ASSERT_TRUE (waitUntil ([] { return findProgramWindows().size() == 1; }));
            EXPECT_EQ (count ("later starts cannot hand their command lines over: "), 0);

            // The first start's own work with the stores (the default recipes) is done.
            juce::ZipFile package (new juce::MemoryInputStream (DefaultRecipePackage::data, DefaultRecipePackage::size, false), true);
            ASSERT_TRUE (waitUntil ([&] { return count ("Add recipe ok ") == package.getNumEntries(); }, 60000))
                << logTexts().joinIntoString ("\n");

            // What the later start must not touch: the stores.
            ASSERT_TRUE (dataFile ("allowed_folders.json").deleteFile());

            const auto file = scratch.getChildFile ("a song.wav");
            file.replaceWithText ("x");
            auto later = startProgram ({ file.getFullPathName() }, ! firstApart);
            expectRefused (*later, "cannot reach the running instance: ");

            EXPECT_FALSE (dataFile ("allowed_folders.json").exists());
            EXPECT_EQ (count ("setting up app environment values"), 1);
            EXPECT_TRUE (first->isRunning());
            EXPECT_EQ (findProgramWindows().size(), 1);

            first->sendSignal (SIGTERM);
            expectCleanExit (*first);
        }
    }

    TEST_F (ProgramTest, LinksBackOutOfTheRecipesFolderDoNotHoldTheStart)
    {
        // Two links to the data folder: JUCE's recursive search went down
        // them without end, and no recipe was ever installed.
        const auto recipes = dataFile ("recipes");
        ASSERT_TRUE (recipes.createDirectory().wasOk());

        for (auto* name : { "loop-a", "loop-b" })
            ASSERT_EQ (::symlink ("..", recipes.getChildFile (name).getFullPathName().toRawUTF8()), 0);

        juce::ZipFile package (new juce::MemoryInputStream (DefaultRecipePackage::data, DefaultRecipePackage::size, false), true);
        auto program = startProgram();
        ASSERT_TRUE (waitForReady()) << logLines().joinIntoString ("\n");

        EXPECT_TRUE (waitUntil ([&]
        {
            return recipes.getNumberOfChildFiles (juce::File::findFiles, "*.recipe") == package.getNumEntries();
        }, 30000)) << logTexts().joinIntoString ("\n");

        program->sendSignal (SIGTERM);
        expectCleanExit (*program);
    }

    // A FIFO held the start in open() before the quit signal was even
    // handled, a store far past any store's size kept the default recipes
    // installing for minutes: none of them is read, each is logged, and the
    // start finishes its work and ends on the signal.
    TEST_F (ProgramTest, StoresAndSettingsThatAreNoPlainFilesOrHugeDoNotHoldTheStart)
    {
        ASSERT_TRUE (programPath().isNotEmpty()) << "KORVANTIX_APP is not set";

        if (! juce::File ("/usr/bin/sox").existsAsFile())
            GTEST_SKIP() << "needs Debian's sox at /usr/bin/sox";

        ASSERT_TRUE (dataFile ("recipes").createDirectory().wasOk());
        ASSERT_EQ (::mkfifo (dataFile ("settings.xml").getFullPathName().toRawUTF8(), 0600), 0);
        ASSERT_EQ (::mkfifo (dataFile ("global_var.json").getFullPathName().toRawUTF8(), 0600), 0);
        {
            juce::FileOutputStream spices (dataFile ("spices.json"));
            ASSERT_TRUE (spices.openedOk());
            // Past the stores' cap (what no write of the program makes).
            spices << "{\"big\": \"" << juce::String::repeatedString ("x", 65 * 1024 * 1024) << "\"}";
        }

        // A recipe run from the command line: its run environment reads the stores.
        const auto installer = packagedRecipe ("install-sox.recipe");
        ASSERT_TRUE (installer.existsAsFile());
        juce::ZipFile package (new juce::MemoryInputStream (DefaultRecipePackage::data, DefaultRecipePackage::size, false), true);

        auto program = startProgram ({ installer.getFullPathName(), "-run" });
        ASSERT_TRUE (waitUntil ([this] { return logTexts().contains ("recipe finished"); }, 30000)) << logTexts().joinIntoString ("\n");
        EXPECT_TRUE (waitUntil ([&]
        {
            return dataFile ("recipes").getNumberOfChildFiles (juce::File::findFiles, "*.recipe") == package.getNumEntries();
        }, 60000)) << logTexts().joinIntoString ("\n");

        program->sendSignal (SIGTERM);
        expectCleanExit (*program);

        const auto text = logTexts().joinIntoString ("\n");
        EXPECT_TRUE (text.contains ("store file " + dataFile ("global_var.json").getFullPathName() + " is not a regular file")) << text;
        EXPECT_TRUE (text.contains ("store file " + dataFile ("spices.json").getFullPathName() + " is larger than")) << text;
        EXPECT_TRUE (text.contains ("settings file " + dataFile ("settings.xml").getFullPathName() + " is not a regular file")) << text;

        struct stat info {};
        ASSERT_EQ (::lstat (dataFile ("settings.xml").getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "nothing saved over it";
    }

    TEST_F (ProgramTest, TheQuitKeyEndsTheSessionAndTheWindowPlaceIsKept)
    {
        dataFile ("settings.xml").getParentDirectory().createDirectory();
        dataFile ("settings.xml").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                    "  <VALUE name=\"userWindowPos\" val=\"100 120 700 600\"/>\n</PROPERTIES>\n");

        auto program = startProgram();
        ASSERT_TRUE (waitForReady());
        ASSERT_TRUE (waitUntil ([] { return findProgramWindows().size() == 1; }));

        const auto window = findProgramWindows()[0];
        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (100, 120, 700, 600));

        ASSERT_TRUE (pressKeysUntil ("ctrl+q", [&] { return ! program->isRunning(); })) << "the quit key never arrived";
        expectCleanExit (*program);

        EXPECT_EQ (logTexts().strings.getLast(), "close session");
        EXPECT_EQ (settingOf ("userWindowPos"), "100 120 700 600");
    }

    TEST_F (ProgramTest, AnInstallerNamedWithRunInstallsItsToolAsksNothingAndEndsCleanly)
    {
        ASSERT_TRUE (programPath().isNotEmpty()) << "KORVANTIX_APP is not set";

        if (! juce::File ("/usr/bin/sox").existsAsFile())
            GTEST_SKIP() << "needs Debian's sox at /usr/bin/sox";

        const auto installer = packagedRecipe ("install-sox.recipe");
        ASSERT_TRUE (installer.existsAsFile());

        auto program = startProgram ({ installer.getFullPathName(), "-run" });
        ASSERT_TRUE (waitUntil ([this] { return logTexts().contains ("recipe finished"); }, 30000)) << logTexts().joinIntoString ("\n");

        const auto texts = logTexts();
        EXPECT_TRUE (texts.contains ("an installer has no main: running korvantix_install")) << texts.joinIntoString ("\n");
        EXPECT_TRUE (texts.joinIntoString ("\n").contains ("\nsox is ready: /usr/bin/sox (")) << texts.joinIntoString ("\n");
        EXPECT_FALSE (texts.contains ("main does not exist"));
        EXPECT_TRUE (dataFile ("allowed_apps.json").loadFileAsString().contains ("/usr/bin/sox"));

        // The run's end acts on no cookbook row nobody chose: no question
        // comes up over the window (it would within a tick or two).
        ASSERT_TRUE (waitUntil ([] { return findProgramWindows().size() >= 1; }));
        EXPECT_FALSE (waitUntil ([] { return findProgramWindows().size() > 1; }, 3000)) << "a question came up";

        program->sendSignal (SIGTERM);
        expectCleanExit (*program);
        EXPECT_EQ (logTexts().strings.getLast(), "close session");
    }
}
