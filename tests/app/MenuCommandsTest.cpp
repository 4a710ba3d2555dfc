/*
 * Runs menu commands by number through MenuCommandHandler::perform and checks what they touched.
 * Everything the handler works with is replaced by a recorder: the application, the view, the file
 * chooser, the desktop opener and three action callbacks. Input comes from the fakes as well, as
 * stored settings, folder entries, the current recipe path and the chooser's answer. Effects can
 * be read as soon as perform returns, except for the log line about a target that would not open,
 * which needs the message loop.
 */
#include <gtest/gtest.h>

#include "app/DataFolder.h"
#include "app/MenuCommands.h"
#include "support/FakeAppListener.h"
#include "support/FakeViews.h"
#include "support/RecordingOpener.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

namespace
{
    using testing_support::FakeAppListener;
    using testing_support::FakeInterfaceUserListener;
    using testing_support::ScopedEnvironment;
    using testing_support::TemporaryFolder;
    using testing_support::TemporaryHome;
    using testing_support::runMessageLoopUntil;

    // Answers at once instead of showing a dialog. An empty answer, the initial state, stands for
    // a chooser that was closed without a choice.
    class FakeChooser : public FileChooserPrompt
    {
    public:
        juce::Array<juce::File> chooseFilesAndFolders (const juce::String& title, const juce::File& startFolder,
                                                       const juce::String& pattern) override
        {
            // Title, start folder and pattern become one line, so a test can compare a whole
            // request at once.
            requests.add (title + " | " + startFolder.getFullPathName() + " | " + pattern);
            return answer;
        }

        juce::StringArray requests;
        juce::Array<juce::File> answer;
    };

    using FakeOpener = testing_support::RecordingOpener;

    class MenuCommandsTest : public testing::Test
    {
    protected:
        MenuCommandsTest()
        {
            // The application holds the same folder that locateDataFolder() finds through the
            // environment, so expected paths can be built from either. The test of the log's
            // location sets the two apart.
            application.dataFolder = home.getDataFolder().getFullPathName();
            // The handler was constructed while this array was still empty, so it reaches the view
            // only by looking at the array when a command runs.
            views.add (&view);
        }

        /** Everything the command touched, in one list: the application's calls,
            the view's, the opener's and the actions'. */
        juce::StringArray effects() const
        {
            // The list is grouped by source, not by time: it shows what each recorder saw in
            // order, but not which of two recorders was reached first.
            juce::StringArray all;

            for (auto& call : application.getCalls())
                all.add ("app " + call);

            for (auto& call : view.getCalls())
                all.add ("view " + call);

            // The opener's lines already begin with "url", "open" or "reveal", so they need no
            // prefix.
            all.addArray (opener.opened);
            all.addArray (actionCalls);
            return all;
        }

        // Declared first, so the temporary home is in place before the other members are built and
        // outlasts them.
        TemporaryHome home;
        ScopedEnvironment site { "KORVANTIX_WEB_SITE", juce::String ("https://site.test") };
        FakeAppListener application;
        FakeInterfaceUserListener view;
        ListenerArray<InterfaceUserListener> views;
        FakeChooser chooser;
        FakeOpener opener;
        juce::StringArray actionCalls;
        // Declared last because it is constructed from the members above. The callbacks capture
        // this and write to actionCalls.
        MenuCommandHandler handler { application, views, chooser, opener,
                                     { [this] { actionCalls.add ("quit"); },
                                       [this] (bool on) { actionCalls.add (juce::String ("debugMode ") + (on ? "on" : "off")); },
                                       [this] { actionCalls.add ("deleteCurrentRecipe"); } } };
    };

    // An empty effects list is an expectation too: the command must touch nothing that is
    // recorded.
    struct CommandCase
    {
        int id;
        std::vector<const char*> effects;   // "@" stands for the data folder
    };

    // Commands 3, 8 and 15 depend on more state and have tests of their own below. 0, 21 and 1000
    // are no commands and must do nothing; 14 is one, yet leaves no trace in the recorders.
    const CommandCase commandCases[] = {
        { 1,  { "quit" } },
        { 2,  { "app selectAllFiles()" } },
        { 4,  { "app removeSelectedFiles()" } },
        { 5,  { "app removeAllFiles()" } },
        { 6,  { "app clearItemCache()" } },
        { 7,  { "deleteCurrentRecipe" } },
        { 9,  { "view setViewState(1, true)" } },
        { 10, { "app runAboutFunction()" } },
        { 11, { "app runConfigFunction()" } },
        { 12, { "url https://site.test/support/" } },
        { 13, { "view showAbout()" } },
        { 14, {} },
        { 16, { "view openCookbook()" } },
        { 17, { "app showAbout()" } },
        { 18, { "view clearGroupOfSelected()" } },
        { 19, { "url https://site.test/recipes/" } },
        { 20, { "app getDataFolder()", "reveal @/log.txt" } },
        { 0,  {} },
        { 21, {} },
        { 1000, {} },
    };

    TEST_F (MenuCommandsTest, EachCommandReachesItsTarget)
    {
        for (auto& command : commandCases)
        {
            SCOPED_TRACE (command.id);
            // The recorders live for the whole loop, so all four are emptied before each command;
            // otherwise effects() would still hold the previous one's.
            application.clearCalls();
            view.clearCalls();
            opener.opened.clear();
            actionCalls.clear();

            handler.perform (command.id);

            juce::StringArray expected;

            for (auto* effect : command.effects)
                expected.add (juce::String (effect).replace ("@", locateDataFolder().getFullPathName()));

            EXPECT_EQ (effects(), expected);
        }
    }

    TEST_F (MenuCommandsTest, TheLogShownIsInTheApplicationsOwnDataFolder)
    {
        // The environment names a data folder as well (the temporary home's):
        // only the one the application holds counts, and without it there is
        // no log to show.
        TemporaryFolder elsewhere;
        // An absolute folder is used, while an empty or relative one reveals nothing and does not
        // fall back to the folder in the environment.
        const struct { juce::String named; juce::StringArray revealed; } cases[] {
            { elsewhere.getFolder().getFullPathName(), { "reveal " + elsewhere.getChildFile ("log.txt").getFullPathName() } },
            { {}, {} },
            { "relative/data", {} },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.named);
            application.dataFolder = c.named;
            opener.opened.clear();

            handler.perform (20);

            EXPECT_EQ (opener.opened, c.revealed);
        }
    }

    // No alert for a browser or file manager that cannot open, but the log
    // names the target and the desktop's reason once the desktop answered.
    TEST_F (MenuCommandsTest, WhatTheDesktopCouldNotOpenIsLogged)
    {
        TemporaryFolder output;
        application.setStoreEntry ("allowed_folders", "output", output.getFolder().getFullPathName());
        application.currentRecipePath = "/recipes/report.recipe";
        // From here on the opener reports this reason for the three kinds of target below: a file,
        // a folder and a web page.
        opener.nothingOpens = "xdg-open: no method available";

        // For 15 the target is the recipe's own folder: "report.recipe" under the output folder
        // gives output/report.
        const struct { int id; juce::String target; } cases[] = {
            { 20, locateDataFolder().getChildFile ("log.txt").getFullPathName() },
            { 15, output.getChildFile ("report").getFullPathName() },
            { 12, "https://site.test/support/" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.id);
            application.clearCalls();

            handler.perform (c.id);

            const auto expected = "could not open " + c.target + ": xdg-open: no method available";
            // The log line comes after perform has returned, so the loop has to run until it is
            // there. A failure prints the lines that did arrive.
            EXPECT_TRUE (runMessageLoopUntil ([&] { return application.getLogLines().contains (expected); }))
                << application.getLogLines().joinIntoString ("\n");
        }
    }

    TEST_F (MenuCommandsTest, AddFilesStartsInTheDocumentsFolderWhenTheLastOneIsGone)
    {
        TemporaryFolder folder;
        // This folder was not created, so the chooser has to fall back to the documents folder.
        handler.lastOpenFolder = folder.getChildFile ("deleted");
        // Neither file exists. The handler passes the chosen paths on as they are.
        chooser.answer = { folder.getChildFile ("sub/a.wav"), folder.getChildFile ("b.wav") };

        handler.perform (3);

        const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        EXPECT_EQ (chooser.requests, juce::StringArray ("Select file/folders... | " + documents.getFullPathName() + " | *"));
        EXPECT_EQ (application.getCalls(), juce::StringArray ("addFiles(" + folder.getChildFile ("sub/a.wav").getFullPathName()
                                                              + ", " + folder.getChildFile ("b.wav").getFullPathName() + ")"));

        // The next chooser starts where the first chosen item was.
        folder.getChildFile ("sub").createDirectory();
        // The start folder is the parent of the first item, sub/a.wav, and not of b.wav. It was
        // created just before, since a folder that does not exist would be replaced by the
        // documents folder again.
        EXPECT_EQ (handler.lastOpenFolder, folder.getChildFile ("sub"));

        // An empty choice must add no files and leave the remembered folder alone.
        chooser.answer.clear();
        application.clearCalls();
        handler.perform (3);

        EXPECT_EQ (chooser.requests[1], "Select file/folders... | " + folder.getChildFile ("sub").getFullPathName() + " | *");
        EXPECT_TRUE (application.getCalls().isEmpty());
        EXPECT_EQ (handler.lastOpenFolder, folder.getChildFile ("sub"));
    }

    TEST_F (MenuCommandsTest, MonitorFlipsTheDebugMode)
    {
        // The stored number counts as on above 0, and the command writes the opposite: "4" turns
        // to "0", while "-2" and an absent setting turn to "1".
        const std::pair<const char*, bool> cases[] = { { nullptr, true }, { "0", true }, { "1", false }, { "4", false }, { "-2", true } };

        for (auto [stored, on] : cases)
        {
            SCOPED_TRACE (stored != nullptr ? stored : "absent");
            application.clearCalls();
            view.clearCalls();
            actionCalls.clear();

            // The absent case must stay first in the list, because a setting stored by one round
            // is still there in the next.
            if (stored != nullptr)
                application.setSettingValue ("debugModeOn", stored);

            handler.perform (8);

            // The new mode has to reach three places and agree in them: the stored setting, the
            // action callback and the view.
            EXPECT_EQ (application.getCallsOf ("setSetting"), juce::StringArray (juce::String ("debugModeOn, ") + (on ? "1" : "0")));
            EXPECT_EQ (actionCalls, juce::StringArray (juce::String ("debugMode ") + (on ? "on" : "off")));
            EXPECT_EQ (view.getCalls(), juce::StringArray (juce::String ("setMonitorMode(") + (on ? "true" : "false") + ")"));
        }
    }

    TEST_F (MenuCommandsTest, ShowOutputFolderOpensTheRecipesFolderItself)
    {
        TemporaryFolder output;
        application.setStoreEntry ("allowed_folders", "output", output.getFolder().getFullPathName());
        application.currentRecipePath = "/recipes/Loud.Mix.v2.recipe";
        const auto folder = output.getChildFile ("Loud.Mix.v2");

        // Empty (made on the way) and with something in it alike: the folder, not its parent.
        handler.perform (15);
        // Nothing had created this folder before, so the command itself must have made it.
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (opener.opened, juce::StringArray ("open " + folder.getFullPathName()));

        folder.getChildFile ("result.wav").replaceWithText ("x");
        opener.opened.clear();
        handler.perform (15);
        EXPECT_EQ (opener.opened, juce::StringArray ("open " + folder.getFullPathName()));

        // A file where the folder should be is shown where it lies.
        ASSERT_TRUE (folder.deleteRecursively());
        folder.replaceWithText ("x");
        opener.opened.clear();
        handler.perform (15);
        EXPECT_EQ (opener.opened, juce::StringArray ("reveal " + folder.getFullPathName()));
    }

    // Tried with no output entry and then with a relative one; neither names a folder that could
    // be shown.
    TEST_F (MenuCommandsTest, ShowOutputFolderWithoutAnOutputFolderRevealsNothing)
    {
        application.currentRecipePath = "/recipes/a.recipe";
        handler.perform (15);

        application.setStoreEntry ("allowed_folders", "output", "relative/output");
        handler.perform (15);

        EXPECT_TRUE (opener.opened.isEmpty());
    }

    // The recipe's name is cut at its last dot, so "a.b.c.recipe" gives "a.b.c". Cut plainly,
    // "...recipe" would leave "..", "..recipe" would leave "." and ".recipe" nothing, which name
    // the parent or the output folder itself. For those three the test requires a direct child and
    // leaves its name open.
    TEST (RecipeOutputFolder, IsNamedAfterTheRecipeFileUpToItsLastDot)
    {
        const struct { const char* recipePath; const char* expected; } cases[] = {
            { "/r/normalise.recipe",  "/out/normalise" },
            { "/r/a.b.c.recipe",      "/out/a.b.c" },
            { "/r/noextension",       "/out/noextension" },
            { "",                     "/out" },                // no recipe: the whole folder
            { "/r/~.recipe",          "/out/~" },              // not the home folder
            { "/r/~nobody.recipe",    "/out/~nobody" },
        };

        for (auto& c : cases)
            EXPECT_EQ (MenuCommandHandler::getRecipeOutputFolder ("/out", c.recipePath).getFullPathName(), c.expected) << c.recipePath;

        // A folder of the recipe's own, never the whole one.
        for (auto* recipePath : { "/r/...recipe", "/r/.recipe", "/r/..recipe" })
            EXPECT_EQ (MenuCommandHandler::getRecipeOutputFolder ("/out", recipePath).getParentDirectory(), juce::File ("/out"))
                << recipePath;
        EXPECT_EQ (MenuCommandHandler::getRecipeOutputFolder ("~/out", "/r/a.recipe"), juce::File()) << "\"~\" names no folder";

        // With no output folder the result is the empty File, not a path made from the recipe's
        // name alone.
        EXPECT_EQ (MenuCommandHandler::getRecipeOutputFolder ("", "/r/a.recipe"), juce::File());
    }
}
