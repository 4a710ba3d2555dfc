/*
 * Checks the app's menu commands through a real JUCE command manager: registration, default keys,
 * greyed and ticked states, dispatch to listeners, the recipe file scan and the popup's layout.
 * The fixture joins one MainMenuBar to a FakeAppListener; a test changes the fake's fields or
 * settings and then asks the menu bar again, so command state is expected to follow the
 * application at the moment of the question. Commands appear as bare numbers throughout, and
 * commandCases is the key to them. Key presses take effect through messages, so tests that press
 * keys have to run the message loop before they look at the recorded calls.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/CommandMenu.h"
#include "app/MainMenuBar.h"
#include "app/MenuCommandTable.h"
#include "support/FakeAppListener.h"
#include "support/Deadline.h"
#include "support/TestEnvironment.h"

namespace
{
    using testing_support::FakeAppListener;
    using testing_support::TemporaryFolder;

    // Plain int copies of JUCE's modifier flags, so that the key table can join them with | and
    // keep the result in an int field. A 0 in the table means no modifier.
    constexpr int shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier,
                  alt = juce::ModifierKeys::altModifier;

    // The registration test compares the id and both texts, the greying test uses the id and the
    // flag. The flag is the expected state while jobs exist; the state without jobs has no field,
    // because there id 7 alone is the exception.
    struct CommandCase
    {
        int id;
        const char* shortName;
        const char* description;
        bool enabledWhileJobsExist;
    };

    // The id identifies a command, not its name: 13 and 17 are both called "About". Six rows stay
    // enabled while jobs exist: 9, 12, 15, 16, 19 and 20. A new command needs a row here and a
    // higher count in the registration test.
    const CommandCase commandCases[] = {
        { 1,  "Quit",                            "Closes the app",                                   false },
        { 2,  "Select all files",                "Select all files",                                 false },
        { 3,  "Add file/folders",                "Add file/folders",                                 false },
        { 4,  "Remove files",                    "Remove selected files",                            false },
        { 5,  "Remove all files",                "Clear the files",                                  false },
        { 6,  "Clear Items Cache",               "Clear the items cache",                            false },
        { 7,  "Delete recipe",                   "Deletes the current recipe",                       false },
        { 8,  "Monitor",                         "get a dialog for system operations",               false },
        { 9,  "Preferences",                     "App settings",                                     true },
        { 10, "About recipe",                    "Recipe About",                                     false },
        { 11, "Config recipe",                   "Recipe Config",                                    false },
        { 12, "Help",                            "Open online help",                                 true },
        { 13, "About",                           "Show app info",                                    false },
        { 14, "Tools",                           "Show tools install menu",                          false },
        { 15, "Show output folder",              "Reveal the output folder in the OS file explorer", true },
        { 16, "Open cookbook",                   "Opens the cookbook and ready to filter the list",  true },
        { 17, "About",                           "About app",                                        false },
        { 18, "Clear group from selected files", "Clear group number from selected files",           false },
        { 19, "Get new recipes",                 "Browse the official online recipes",               true },
        { 20, "Show log file",                   "Show the log file",                                true },
    };

    // One key press and the id that has to be found for it. An id may come up twice, since delete
    // and backspace both stand for 4, 5 and 18, depending on the modifier.
    struct KeyCase
    {
        int keyCode, modifiers, expectedCommand;
    };

    // Where two commands share a key, the one registered first holds it.
    const KeyCase keyCases[] = {
        { 'q', ctrl, 1 }, { 'a', ctrl, 2 }, { 'a', shift | ctrl, 3 },
        { juce::KeyPress::deleteKey, 0, 4 }, { juce::KeyPress::backspaceKey, 0, 4 },
        { juce::KeyPress::deleteKey, ctrl, 5 }, { juce::KeyPress::backspaceKey, ctrl, 5 },
        { 'i', shift | ctrl, 6 }, { 'r', shift | ctrl, 7 }, { 'd', ctrl | alt, 8 }, { '.', ctrl, 9 },
        { juce::KeyPress::F2Key, 0, 11 }, { juce::KeyPress::F1Key, 0, 12 },
        { 'e', ctrl, 15 }, { 'f', ctrl, 16 }, { 'a', ctrl | alt, 17 },
        { juce::KeyPress::deleteKey, shift, 18 }, { juce::KeyPress::backspaceKey, shift, 18 },
        { 'o', ctrl, 19 }, { 'l', ctrl, 20 },
    };

    // Members are built in the order of their declaration, so the manager exists before the menu
    // bar that is constructed from it.
    class MainMenuBarTest : public testing::Test
    {
    protected:
        MainMenuBarTest()
        {
            // Registering the application also makes the menu bar read the stored debug mode from
            // it. Nothing is stored at this point, so debug mode is off when a test body begins.
            menuBar->addListener (&application);
        }

        ~MainMenuBarTest() override
        {
            // The menu bar goes while the manager and the listener it was connected to are still
            // alive. Reverse member order would give the same result today; doing it here keeps
            // that true if the fields are ever reordered.
            menuBar.reset();
        }

        // Asks the menu bar itself, so the answer is the state at this moment. An id for which
        // nothing is filled in keeps the empty short name and flags of 0 from the constructor, and
        // isEnabled would report such an id as enabled.
        juce::ApplicationCommandInfo infoOf (int id)
        {
            juce::ApplicationCommandInfo info (id);
            menuBar->getCommandInfo (id, info);
            return info;
        }

        // JUCE stores the opposite, a disabled bit, so a command counts as enabled when that bit
        // is clear.
        bool isEnabled (int id)     { return (infoOf (id).flags & juce::ApplicationCommandInfo::isDisabled) == 0; }
        bool isTicked (int id)      { return (infoOf (id).flags & juce::ApplicationCommandInfo::isTicked) != 0; }

        // Hands the press to the manager's key mappings with no originating component. The command
        // runs later, from a message, so a caller has to run the message loop before it checks for
        // an effect.
        void pressKey (int keyCode, int modifiers)
        {
            commandManager.getKeyMappings()->keyPressed (juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), 0), nullptr);
        }

        juce::ApplicationCommandManager commandManager;
        FakeAppListener application;
        // Held by pointer so that a test can destroy the menu bar and build another one on the
        // same manager.
        std::unique_ptr<MainMenuBar> menuBar = std::make_unique<MainMenuBar> (commandManager);
    };

    TEST_F (MainMenuBarTest, RegistersTheTwentyCommandsWithTheirNames)
    {
        // The exact count catches a command that is registered but has no row in the table, which
        // the loop below could not notice.
        EXPECT_EQ (commandManager.getNumCommands(), 20);

        for (auto& command : commandCases)
        {
            SCOPED_TRACE (command.id);
            auto* registered = commandManager.getCommandForID (command.id);
            // This one must stop the test, because the lines after it dereference the pointer.
            ASSERT_NE (registered, nullptr);
            EXPECT_EQ (registered->shortName, command.shortName);
            EXPECT_EQ (registered->description, command.description);
            EXPECT_EQ (registered->categoryName, "File");
        }
    }

    // Looks the keys up in the mappings without pressing them, so no message loop is involved.
    TEST_F (MainMenuBarTest, DefaultKeysReachTheirCommands)
    {
        for (auto& key : keyCases)
        {
            // Names the key in a failure message. The final 0 leaves the press without a text
            // character, so key code and modifiers decide the match.
            SCOPED_TRACE (juce::KeyPress (key.keyCode, juce::ModifierKeys (key.modifiers), 0).getTextDescription().toStdString());
            EXPECT_EQ (commandManager.getKeyMappings()->findCommandForKeyPress (juce::KeyPress (key.keyCode, juce::ModifierKeys (key.modifiers), 0)),
                       key.expectedCommand);
        }

        // Command 13 has the same name as 17 but no key of its own; ctrl+alt+a belongs to 17.
        EXPECT_TRUE (commandManager.getKeyMappings()->getKeyPressesAssignedToCommand (13).isEmpty());
    }

    TEST_F (MainMenuBarTest, CommandsAreGreyedWhileJobsExist)
    {
        application.jobsExist = false;

        // Without jobs just 7 is greyed, because the fixture sets no current recipe file.
        for (auto& command : commandCases)
            EXPECT_EQ (isEnabled (command.id), command.id != 7) << command.id;

        // The menu bar gets no notice of this change, so the second loop passes only if the state
        // is worked out anew for each question.
        application.jobsExist = true;

        for (auto& command : commandCases)
            EXPECT_EQ (isEnabled (command.id), command.enabledWhileJobsExist) << command.id;
    }

    // Changes one condition at a time: a path with no file behind it, then the file, then jobs,
    // then a path that is a folder.
    TEST_F (MainMenuBarTest, DeleteRecipeNeedsTheRecipeFileAndNoJobs)
    {
        TemporaryFolder folder;
        menuBar->currentRecipeFile = folder.getChildFile ("a.recipe");
        EXPECT_FALSE (isEnabled (7));

        // Writing through the same File object creates a.recipe on disk. The path stays as it was,
        // so the file's existence is what enables the command.
        menuBar->currentRecipeFile.replaceWithText ("header={}");
        EXPECT_TRUE (isEnabled (7));

        application.jobsExist = true;
        EXPECT_FALSE (isEnabled (7));

        // Jobs are cleared first, so that the folder is the one remaining reason for the greyed
        // state.
        application.jobsExist = false;
        menuBar->currentRecipeFile = folder.getFolder();
        EXPECT_FALSE (isEnabled (7));
    }

    TEST_F (MainMenuBarTest, MonitorIsTickedWhileDebugModeIsOn)
    {
        EXPECT_FALSE (isTicked (8));

        // The stored text is read as a number and counts as on above 0: "7" is on, "-1" and the
        // empty text are off.
        const std::pair<const char*, bool> cases[] = { { "1", true }, { "0", false }, { "7", true }, { "-1", false }, { "", false } };

        for (auto [value, ticked] : cases)
        {
            application.setSettingValue ("debugModeOn", value);
            EXPECT_EQ (isTicked (8), ticked) << value;
            EXPECT_EQ (menuBar->debugMode, ticked) << value;
        }

        // With debug mode on, command 9 must stay unticked, so the tick belongs to command 8 and
        // is not given to its neighbours.
        application.setSettingValue ("debugModeOn", "1");
        EXPECT_FALSE (isTicked (9));
    }

    TEST_F (MainMenuBarTest, DebugModeIsReadWhenTheApplicationRegisters)
    {
        // The null entry stands for a setting that was not stored at all, which has to act like
        // "0".
        for (auto [stored, on] : { std::pair<const char*, bool> { "1", true }, { "0", false }, { nullptr, false } })
        {
            // Assigning straight away would build the new menu bar while the old one still existed
            // on the same manager; the reset keeps them apart.
            menuBar.reset();
            menuBar = std::make_unique<MainMenuBar> (commandManager);
            // A new menu bar starts with debug mode on. That makes the "0" and absent cases
            // meaningful, since there the value has to change when the listener is added.
            EXPECT_TRUE (menuBar->debugMode);

            FakeAppListener listener;

            if (stored != nullptr)
                listener.setSettingValue ("debugModeOn", stored);

            menuBar->addListener (&listener);
            EXPECT_EQ (menuBar->debugMode, on) << (stored != nullptr ? stored : "absent");
            // The listener is local to this round, so the menu bar that knows it is destroyed
            // first. After the last round the pointer stays null, which the fixture's destructor
            // accepts.
            menuBar.reset();
        }
    }

    TEST_F (MainMenuBarTest, KeysPerformTheirCommandUnlessTheyAreGreyed)
    {
        // Commands are invoked by messages, in the order of the keys: F1's
        // arrives last, so once it is there any earlier one would be too.
        pressKey ('i', shift | ctrl);
        pressKey (juce::KeyPress::F1Key, 0);
        // The limit matters to a failing run alone; otherwise the loop ends as soon as command 12
        // arrives.
        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return application.getCallsOf ("performMenuCommand").contains ("12, false"); }, 20000));
        // The whole list is compared, so a wrong order or a command performed twice fails as well.
        EXPECT_EQ (application.getCallsOf ("performMenuCommand"), juce::StringArray ({ "6, false", "12, false" }));

        // Without this the next wait would find the "12, false" of the first round and end before
        // the new messages were handled.
        application.clearCalls();
        application.jobsExist = true;
        // Command 1 is greyed while jobs exist and 12 is not, so the F1 press that follows again
        // marks the end of the queue.
        pressKey ('q', ctrl);
        pressKey (juce::KeyPress::F1Key, 0);
        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return application.getCallsOf ("performMenuCommand").contains ("12, false"); }, 20000));
        EXPECT_EQ (application.getCallsOf ("performMenuCommand"), juce::StringArray ("12, false"));
    }

    TEST_F (MainMenuBarTest, PerformReachesEveryListenerLastAddedFirst)
    {
        juce::StringArray order;

        // Appends its name and the id to a list shared by both recorders, with "!" when the flag
        // is set. The expected "b16" therefore also shows that the flag was false.
        struct Recorder : public AppListener
        {
            Recorder (juce::StringArray& o, const char* n) : order (o), name (n) {}
            void performMenuCommand (int id, bool flag) override   { order.add (name + juce::String (id) + (flag ? "!" : "")); }
            juce::StringArray& order;
            juce::String name;
        };

        Recorder a (order, "a"), b (order, "b");
        juce::ApplicationCommandManager otherManager;
        // A bar of its own, on its own manager, keeps the fixture's application out of the
        // listener list. It is declared after the recorders and so is destroyed before them.
        MainMenuBar bar (otherManager);
        bar.addListener (&a);
        bar.addListener (&b);
        // Adding a second time must neither call it twice nor move it to the front, which would
        // give "a16" first. The null added next has to be ignored.
        bar.addListener (&a);
        bar.addListener (nullptr);

        juce::ApplicationCommandTarget::InvocationInfo info (16);
        // Called directly and not through the manager, so the recorders have been reached by the
        // time it returns.
        EXPECT_TRUE (bar.perform (info));
        EXPECT_EQ (order, juce::StringArray ({ "b16", "a16" }));
    }

    TEST_F (MainMenuBarTest, RecipeFilesGetIdsAfterTheCommands)
    {
        TemporaryFolder folder;
        folder.getChildFile ("b.recipe").replaceWithText ("x");
        folder.getChildFile ("A.recipe").replaceWithText ("x");
        folder.getChildFile ("sub").createDirectory();
        // A recipe in a subfolder has to be found too, while notes.txt, beside the first two, must
        // be left out.
        folder.getChildFile ("sub/c.recipe").replaceWithText ("x");
        folder.getChildFile ("notes.txt").replaceWithText ("x");
        application.setStoreEntry ("allowed_folders", "recipes", folder.getFolder().getFullPathName());

        juce::Array<juce::CommandID> ids;
        // This call does the scan: the folder setting was stored after the menu bar had been
        // built, and recipeFiles is checked right afterwards.
        menuBar->getAllCommands (ids);

        // The twenty commands come in the menu bar's own order, not sorted by number, and the
        // recipes follow from 1000 upwards, one id for each file found.
        juce::Array<juce::CommandID> expected { 2, 3, 4, 5, 6, 1, 12, 14, 13, 10, 17, 20, 9, 18, 15, 19, 16, 8, 11, 7, 1000, 1001, 1002 };
        EXPECT_EQ (ids, expected);
        ASSERT_EQ (menuBar->recipeFiles.size(), 3);
        EXPECT_EQ (menuBar->recipeFiles[0].getFileName(), "A.recipe");
        EXPECT_EQ (menuBar->recipeFiles[1].getFileName(), "b.recipe");
        EXPECT_EQ (menuBar->recipeFiles[2].getFileName(), "c.recipe");

        // The recipe ids carry no information.
        EXPECT_TRUE (infoOf (1000).shortName.isEmpty());
        // 21 is the first number past the commands, an id that belongs to nothing.
        EXPECT_TRUE (infoOf (21).shortName.isEmpty());
    }

    TEST_F (MainMenuBarTest, LinksBackToTheRecipesFoldersParentEndTheScan)
    {
        TemporaryFolder folder;
        // The recipes folder lies one level down, so that its parent, where the links lead, is
        // still inside the temporary folder.
        const auto recipes = folder.getChildFile ("recipes");
        ASSERT_TRUE (recipes.getChildFile ("sub").createDirectory().wasOk());
        recipes.getChildFile ("a.recipe").replaceWithText ("x");
        recipes.getChildFile ("sub/b.recipe").replaceWithText ("x");

        // A relative target is resolved from the folder that holds the link. loop-a and loop-b
        // lead to the temporary folder, which contains recipes again, and sub/up leads to recipes
        // itself.
        for (auto* name : { "loop-a", "loop-b", "sub/up" })
            ASSERT_EQ (::symlink ("..", recipes.getChildFile (name).getFullPathName().toRawUTF8()), 0);

        application.setStoreEntry ("allowed_folders", "recipes", recipes.getFullPathName());

        // JUCE's own search took each link again inside the other, without end.
        EXPECT_TRUE (testing_support::finishesWithin (20000, [&]
        {
            juce::Array<juce::CommandID> ids;
            menuBar->getAllCommands (ids);
            // There are two files on disk, though the links offer many paths to each of them.
            return menuBar->recipeFiles.size() == 2;
        })) << "each recipe once, within seconds";
    }

    TEST_F (MainMenuBarTest, ThePopupListsTheCommandsInItsOrder)
    {
        application.jobsExist = true;
        juce::PopupMenu menu;
        buildCommandMenu (menu, commandManager);

        juce::StringArray lines;

        // Has to be a std::function, since the lambda calls itself by name for submenus. The
        // indent grows by two spaces a level and is what shows the nesting in the flat list.
        const std::function<void (const juce::PopupMenu&, const juce::String&)> describe = [&] (const juce::PopupMenu& popup, const juce::String& indent)
        {
            for (juce::PopupMenu::MenuItemIterator it (popup); it.next();)
            {
                auto& item = it.getItem();

                // Separators and submenus are sorted out first; what remains is a command line
                // with its id, its text and a mark when greyed.
                if (item.isSeparator)
                    lines.add (indent + "---");
                else if (item.subMenu != nullptr)
                {
                    lines.add (indent + item.text + ":");
                    describe (*item.subMenu, indent + "  ");
                }
                else
                    lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " (greyed)"));
            }
        };

        describe (menu, {});

        // Jobs exist here, so the marks must agree with commandCases: 15, 19, 16 and 9 carry none.
        EXPECT_EQ (lines, juce::StringArray ({ "3 Add file/folders (greyed)", "4 Remove files (greyed)", "5 Remove all files (greyed)",
                                               "18 Clear group from selected files (greyed)", "---", "Recipe options:",
                                               "  11 Config recipe (greyed)", "  10 About recipe (greyed)", "  7 Delete recipe (greyed)",
                                               "  15 Show output folder", "  19 Get new recipes", "  16 Open cookbook",
                                               "---", "9 Preferences" }));

        EXPECT_EQ (menuBar->getMenuBarNames(), juce::StringArray ("File"));
        // getNumItems leaves out separators and counts a submenu as one, so this compares the six
        // top-level entries and not their texts.
        EXPECT_EQ (menuBar->getMenuForIndex (0, "File").getNumItems(), menu.getNumItems());
    }
}
