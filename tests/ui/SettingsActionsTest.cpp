// The settings view's actions: every prompt answered through the recording
// prompts, every effect read back from the real store files.

#include "SettingsTestSupport.h"

#include <sys/stat.h>

namespace
{
    using namespace settings_testing;
    using Icon = juce::MessageBoxIconType;

    // Writes a file with its execute bits set, the mark the app search goes by. Parent folders are
    // made first, so a nested path such as bin/sub/gamma can be passed directly. A failed ASSERT
    // leaves this helper alone and not the calling test, which goes on with the failure recorded.
    void makeExecutable (const juce::File& file, const juce::String& text = "#!/bin/sh\n")
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0755), 0);
    }

    // One row of the name table. The store decides how the row goes on after the name prompt:
    // folders and apps lead to a chooser, a global variable does not.
    struct NameCase
    {
        const char* action;
        const char* typed;
        const char* store;
        const char* storedName;     // nullptr: nothing stored, no chooser
    };

    // Runs the table through one view and one set of stores, so entries pile up from row to row
    // and each check has to allow for what earlier rows stored.
    TEST_F (SettingsView, AddFolderAppAndVariableCleanTheName)
    {
        // Cleaning takes out inner spaces as well as outer ones: "  my folder " becomes "myfolder"
        // and " a b " becomes "ab". Four spaces clean down to nothing and are handled like an
        // empty field.
        const NameCase cases[] =
        {
            { "add new folder",          "  my folder ", "allowed_folders", "myfolder" },
            { "add new app",             "tool one",     "allowed_apps",    "toolone" },
            { "add new global variable", " a b ",        "global_var",      "ab" },
            { "add new folder",          "    ",         "allowed_folders", nullptr },
            { "add new global variable", "",             "global_var",      nullptr },
        };

        const auto tool = files.getChildFile ("tool");
        makeExecutable (tool);
        // The view has ticked once before the first action. The later ticks, one after each stored
        // entry, must then leave the build count at 1.
        view.timerCallback();

        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.action) + " / '" + c.typed + "'");
            // Counted afresh for each row, since the store may already hold entries: by the fourth
            // row allowed_folders contains "myfolder" from the first, and the blank name must
            // leave that count as it was.
            const auto before = entries (c.store).size();
            view.handleSettingsAction (c.action);
            // The prompt has to be inspected before it is answered, because answering takes it off
            // the pending list.
            EXPECT_EQ (prompts.front ("text").fields.at (0).name, "VarName");
            EXPECT_EQ (prompts.front ("text").fields.at (0).label, "Name:");
            prompts.answerText (Answer::ok, { c.typed });

            if (c.storedName == nullptr)
            {
                // OK on no name at all is told, not taken as a cancel.
                EXPECT_TRUE (prompts.pending.empty());
                EXPECT_EQ (entries (c.store).size(), before);
                ASSERT_FALSE (prompts.messages.empty());
                EXPECT_EQ (prompts.getMessageTexts().joinIntoString ("\n"), "korvantix.app: Enter a name: nothing was added.");
                // Emptied so that the next nameless row finds its own message alone in the exact
                // comparison above.
                prompts.messages.clear();
                continue;
            }

            const juce::String storeName (c.store);

            // A variable is stored as soon as its name is accepted. A folder or an app still needs
            // a path, so its entry waits for the chooser's answer.
            if (storeName != "global_var")
            {
                const auto folder = storeName == "allowed_folders";
                EXPECT_EQ (prompts.front ("file").pattern, "*");
                EXPECT_EQ (prompts.front ("file").folders, folder);
                EXPECT_EQ (prompts.front ("file").title, folder ? "Please select a folder..." : "Please select an app...");
                prompts.answerFile (folder ? files.getFolder() : tool);
            }

            const auto expected = storeName == "global_var" ? juce::String()
                                : storeName == "allowed_folders" ? files.getFolder().getFullPathName()
                                                             : tool.getFullPathName();
            EXPECT_TRUE (entries (c.store).contains (c.storedName));
            EXPECT_EQ (store (c.store, c.storedName), expected);
            EXPECT_TRUE (prompts.pending.empty());

            // The new entry shows at the next tick, in a row of its own.
            view.timerCallback();
            EXPECT_NE (findOfType<juce::PropertyComponent> (view, c.storedName), nullptr);
        }

        EXPECT_EQ (view.getNumBuilds(), 1) << "an added entry rebuilds its section, not the view";
    }

    // The work folders the settings name are made and emptied by the
    // program: the view cannot point one at the program's own data either.
    // The user's own folders only grant a recipe access (the boundary keeps
    // the data folder inside them): the home folder is the natural choice.
    TEST_F (SettingsView, AWorkFolderIntoTheProgramsDataIsNotStored)
    {
        const auto data = home.getDataFolder();
        // The folder must really exist, so that the refusal below is due to where it lies and not
        // to a path that leads nowhere.
        ASSERT_TRUE (data.getChildFile ("recipes").createDirectory().wasOk());

        struct Case { const char* name; juce::File chosen; bool stored; };
        // The name decides, not the path alone: "content" is refused for a folder inside the data
        // folder, while "myfolder" may be given the data folder itself.
        const Case cases[] {
            { "content", data.getChildFile ("recipes"), false },
            { "myfolder", data, true },
            { "music", home.getHome(), true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Drops what the row before has logged. Without this the refusal of "content" would
            // still be in the log when "myfolder" expects it empty.
            app.clearCalls();
            view.handleSettingsAction ("add new folder");
            prompts.answerText (Answer::ok, { c.name });
            prompts.answerFile (c.chosen);

            EXPECT_EQ (entries ("allowed_folders").contains (c.name), c.stored);
            const auto log = app.getLogLines();

            if (c.stored)
            {
                EXPECT_TRUE (log.isEmpty()) << log.joinIntoString ("\n");
                continue;
            }

            // Stops the test unless there is exactly one line, as log[0] is read next. Only the
            // start of the line is compared, which leaves its wording after the path free.
            ASSERT_EQ (log.size(), 1);
            EXPECT_TRUE (log[0].startsWith ("folder setting \"" + juce::String (c.name) + "\" refused: " + c.chosen.getFullPathName()))
                << log[0];
        }
    }

    // Backs out at each stage: at the name prompt, at the chooser after a good name, at the spice
    // prompt and at the search folder chooser. A default-constructed file is the chooser's answer
    // for a cancel.
    TEST_F (SettingsView, CancelledPromptsAndChoosersWriteNothing)
    {
        view.handleSettingsAction ("add new folder");
        prompts.answerText (Answer::cancel);
        EXPECT_TRUE (prompts.pending.empty());

        view.handleSettingsAction ("add new app");
        prompts.answerText (Answer::ok, { "tool" });
        prompts.answerFile ({});

        view.handleSettingsAction ("add new spice");
        prompts.answerText (Answer::cancel);

        view.handleSettingsAction ("find installed apps");
        prompts.answerFile ({});

        EXPECT_EQ (app.countCallsOf ("setStoreValue"), 0);
        EXPECT_TRUE (prompts.pending.empty());
        EXPECT_TRUE (prompts.messages.empty());
        // Goes further than the count of writes: not even an empty store file may be left behind
        // by a cancelled action.
        EXPECT_FALSE (home.getDataFolder().getChildFile ("allowed_apps.json").exists());
    }

    TEST_F (SettingsView, ExistingNamesAreRefusedOrReplacedOnlyAfterAsking)
    {
        // The value is put straight into the stores, so the name is taken before the view asks for
        // one.
        app.stores.setValue ("global_var", "taken", "kept value");
        view.handleSettingsAction ("add new global variable");
        prompts.answerText (Answer::ok, { "taken" });
        EXPECT_EQ (store ("global_var", "taken"), "kept value");
        // For a variable a taken name ends the action with a warning and no offer to replace. A
        // folder, below, gets a question instead.
        EXPECT_EQ (prompts.getMessageTexts(), juce::StringArray ("korvantix.app: Name already in use!"));
        EXPECT_EQ (prompts.messages.at (0).icon, Icon::WarningIcon);

        const auto first = files.getChildFile ("first");
        const auto second = files.getChildFile ("second");
        ASSERT_TRUE (first.createDirectory() && second.createDirectory());
        app.stores.setValue ("allowed_folders", "media", first.getFullPathName());

        // The order matters: declining first leaves the first path in place for the second pass to
        // replace. The other way round, the declined pass would find the second path stored and
        // fail.
        for (bool replace : { false, true })
        {
            view.handleSettingsAction ("add new folder");
            prompts.answerText (Answer::ok, { "media" });
            EXPECT_EQ (prompts.front ("okCancel").message, "'media' is in use already. Replace it?");
            prompts.answerOkCancel (replace);

            // The chooser opens only after the replacement is agreed to. In the declined pass
            // nothing may be left pending, which the check below covers.
            if (replace)
                prompts.answerFile (second);

            EXPECT_TRUE (prompts.pending.empty());
            EXPECT_EQ (store ("allowed_folders", "media"), (replace ? second : first).getFullPathName());
        }
    }

    TEST_F (SettingsView, AddSpiceTrimsChecksAndWarnsBeforeReplacing)
    {
        const juce::String key ("AQAB:mBNtT8Z3Kx0=");
        const juce::String otherKey ("AQAB:cYkpRbzIMD2u");

        struct SpiceCase
        {
            juce::String chef, spice;
            const char* message;        // nullptr: stored
        };

        // The first row carries a trailing space that must be gone from the stored key. The blank
        // chef comes with a good key, so the name alone causes that message. Among the bad keys
        // are one without a colon, one with nothing after it, one with a '!' and one with a second
        // colon.
        const SpiceCase cases[] =
        {
            { "testchef",  key + " ",      nullptr },
            { "   ",       key,            "Enter the chef's name." },
            { "bad",       "AQAB",         "This spice is not a valid key: nothing was added." },
            { "bad",       "AQAB:",        "This spice is not a valid key: nothing was added." },
            { "bad",       "AQ!B:abcd",    "This spice is not a valid key: nothing was added." },
            { "bad",       "AQAB:ab:cd",   "This spice is not a valid key: nothing was added." },
            { "bad",       "AAAA:AAAA",    "This spice is not a valid key: nothing was added." },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.chef + " / " + c.spice);
            prompts.messages.clear();
            view.handleSettingsAction ("add new spice");
            EXPECT_EQ (prompts.front ("text").message, "Enter spice details");
            EXPECT_EQ (prompts.front ("text").notes.size(), 2);
            prompts.answerText (Answer::ok, { c.chef, c.spice });

            if (c.message == nullptr)
                EXPECT_TRUE (prompts.messages.empty());
            else
                EXPECT_EQ (prompts.getMessageTexts(), juce::StringArray (juce::String ("korvantix.app: ") + c.message));
        }

        // The entry's name is the chef's with "-pub" added. A count of one afterwards shows that
        // none of the rejected rows left anything under "bad".
        EXPECT_EQ (store ("spices", "testchef-pub"), key);
        EXPECT_EQ (entries ("spices").size(), 1);

        // Another key of the same chef: the recipe installer's warning first.
        for (bool replace : { false, true })
        {
            view.handleSettingsAction ("add new spice");
            prompts.answerText (Answer::ok, { "testchef", otherKey });
            EXPECT_TRUE (prompts.front ("okCancel").message.startsWith ("WARNING: another key of testchef is trusted already."));
            // Cleared between the two prompts, so that the refresh counted below can only come
            // from the answer to the warning. Declining keeps the old key and must not refresh the
            // cookbook.
            app.clearCalls();
            prompts.answerOkCancel (replace);
            EXPECT_EQ (store ("spices", "testchef-pub"), replace ? otherKey : key);
            EXPECT_EQ (app.countCallsOf ("refreshCookbook"), replace ? 1 : 0);
        }
    }

    TEST_F (SettingsView, ProgramCommandsAndUnknownActions)
    {
        const std::pair<const char*, const char*> commands[] =
        {
            { "show help",             "showHelp" },
            { "toggle system control", "toggleMonitor" },
            { "clean korvantix",       "clearItemCache" },
            { "about",                 "showAbout" },
        };

        for (auto& [action, call] : commands)
        {
            app.clearCalls();
            view.handleSettingsAction (action);
            // Compares the whole list of calls, so an extra call fails the test just as a wrong
            // one does.
            EXPECT_EQ (actionCalls(), juce::StringArray (juce::String (call) + "()")) << action;
        }

        // Button rows name their action by the row, not by the button text.
        app.clearCalls();
        // This row is made outside the view, so the view has to be added as its listener by hand
        // before the click. Its text, "show about", differs from its name, "about", and only the
        // name leads to showAbout.
        SettingsButtonPropertyComponent aboutRow ("about", "show about");
        aboutRow.listeners.add (&view);
        aboutRow.buttonClicked();
        EXPECT_EQ (actionCalls(), juce::StringArray ("showAbout()"));

        // Near misses: actions match exactly, so a capital letter, a trailing space or a
        // lower-case "install" after the prefix makes them unknown. Unknown actions are ignored
        // without a prompt.
        for (auto* action : { "", "About", "add new folder ", "INTERNAL_install_sox" })
        {
            app.clearCalls();
            view.handleSettingsAction (action);
            EXPECT_TRUE (actionCalls().isEmpty()) << action;
            EXPECT_TRUE (prompts.pending.empty()) << action;
        }
    }

    TEST_F (SettingsView, InstallerActionsRunTheRegisteredRecipe)
    {
        // The three lists run in parallel, one index for one installer. For curl, index 1 in the
        // tools must lead to index 1 in the files, "/r/install-curl.recipe".
        app.installerFiles = { "/r/install-sox.recipe", "/r/install-curl.recipe" };
        app.installerTools = { "sox", "curl" };
        app.installerTitles = { "Install SoX", "Install curl" };

        // The word after the prefix picks the recipe function and the rest names the tool:
        // "INTERNAL_Update_curl" runs korvantix_update from curl's recipe.
        const std::pair<const char*, const char*> actions[] =
        {
            { "INTERNAL_Install_curl",  "korvantix_install" },
            { "INTERNAL_Uninstall_sox", "korvantix_uninstall" },
            { "INTERNAL_Update_curl",   "korvantix_update" },
        };

        view.timerCallback();

        for (auto& [action, function] : actions)
        {
            app.clearCalls();
            view.handleSettingsAction (action);
            const auto file = juce::String (action).endsWith ("sox") ? "/r/install-sox.recipe" : "/r/install-curl.recipe";
            // Beside the user's recipe: neither the selection nor the view changes.
            EXPECT_EQ (actionCalls(), juce::StringArray ("runInstallerFunction(" + juce::String (file) + ", " + function + ")")) << action;
        }

        // No installer provides the tool (the name differs in case): nothing runs.
        for (auto* action : { "INTERNAL_Install_Sox", "INTERNAL_Install_" })
        {
            app.clearCalls();
            prompts.messages.clear();
            // Read before the action, as the failed lookup is what calls for the rebuild. The next
            // tick must add exactly one section build while the view's own count stays at 1.
            const auto sectionBuilds = view.getNumSectionBuilds();
            view.handleSettingsAction (action);
            EXPECT_TRUE (actionCalls().isEmpty()) << action;
            ASSERT_EQ (prompts.messages.size(), 1u);
            EXPECT_EQ (prompts.messages[0].title, "Tool installers");
            EXPECT_TRUE (prompts.messages[0].message.startsWith ("No installer provides '"));

            // The installer rows are made again from the stores at the next tick.
            view.timerCallback();
            EXPECT_EQ (view.getNumSectionBuilds(), sectionBuilds + 1);
            EXPECT_EQ (view.getNumBuilds(), 1);
        }

        // While a job runs nothing else is started.
        app.jobRunning = true;
        app.clearCalls();
        view.handleSettingsAction ("INTERNAL_Install_sox");
        EXPECT_EQ (app.countCallsOf ("runInstallerFunction"), 0);
    }

    // Walks one search from chooser to summary. Each answer brings up the next prompt, so the
    // answers must come in the order in which the search finds the files.
    TEST_F (SettingsView, FindInstalledAppsAsksForEachNewExecutable)
    {
        const auto bin = files.getChildFile ("bin");
        makeExecutable (bin.getChildFile ("Alpha Tool.sh"));
        makeExecutable (bin.getChildFile ("beta"));
        makeExecutable (bin.getChildFile ("known"));
        makeExecutable (bin.getChildFile ("sub/gamma"));
        ASSERT_TRUE (bin.getChildFile ("notes.txt").replaceWithText ("not a tool"));
        // The link is created at the path given as the argument and points to the file it is
        // called on: sub/loop leads back up to bin, and a search that followed it without limit
        // would never end.
        ASSERT_TRUE (bin.createSymbolicLink (bin.getChildFile ("sub/loop"), true));        // a cycle
        ASSERT_TRUE (bin.getChildFile ("beta").createSymbolicLink (bin.getChildFile ("link-to-beta"), true));

        app.stores.setValue ("allowed_folders", "bin", bin.getFullPathName());
        app.stores.setValue ("allowed_apps", "beta", bin.getChildFile ("beta").getFullPathName());
        // Stored under "k", not "known": whether a tool is allowed already is judged by its path,
        // not by the name it was given.
        app.stores.setValue ("allowed_apps", "k", bin.getChildFile ("known").getFullPathName());
        app.stores.setValue ("allowed_apps", "other", bin.getChildFile ("Known").getFullPathName());

        view.handleSettingsAction ("find installed apps");
        EXPECT_EQ (prompts.front ("file").title, "Select a folder to search in...");
        EXPECT_EQ (prompts.front ("file").startFolder, bin);
        EXPECT_TRUE (prompts.front ("file").folders);
        prompts.answerFile (bin);

        // In name order; beta and known are allowed already (exact paths).
        EXPECT_EQ (prompts.front ("text").message, "Name the app (no whitespaces)\n\nAlpha Tool.sh");
        // The suggested name comes from the file name: "Alpha Tool.sh" loses its extension, its
        // space and its capitals.
        EXPECT_EQ (prompts.front ("text").fields.at (0).text, "alphatool");
        EXPECT_TRUE (prompts.front ("text").offerStop);
        prompts.answerText (Answer::ok, { "alphatool" });

        // The link to an allowed tool is a path of its own; its name is taken.
        EXPECT_EQ (prompts.front ("text").message, "Name the app (no whitespaces)\n\nlink-to-beta");
        // "beta" belongs to the allowed tool, so the same file is asked about again. The new
        // suggestion is built from the file name plus "-2", not from what was typed.
        prompts.answerText (Answer::ok, { "beta" });
        EXPECT_EQ (prompts.front ("text").message, "Name already in use!\nName the app (no whitespaces)\n\nlink-to-beta");
        EXPECT_EQ (prompts.front ("text").fields.at (0).text, "link-to-beta-2");
        prompts.answerText (Answer::ok, { "alphatool" });     // taken by this run
        // Accepted as "beta2" once its spaces are taken out, which ends the third round for this
        // file.
        prompts.answerText (Answer::ok, { " beta 2 " });

        // gamma comes after link-to-beta although g sorts before l: it lies in sub, whose contents
        // come up after the files of bin itself.
        EXPECT_EQ (prompts.front ("text").message, "Name the app (no whitespaces)\n\ngamma");
        prompts.answerText (Answer::ok, { "   " });           // skips gamma

        // The loop through sub/loop is entered once only, so the search ends here.
        EXPECT_TRUE (prompts.pending.empty());
        EXPECT_EQ (store ("allowed_apps", "alphatool"), bin.getChildFile ("Alpha Tool.sh").getFullPathName());
        EXPECT_EQ (store ("allowed_apps", "beta2"), bin.getChildFile ("link-to-beta").getFullPathName());
        EXPECT_FALSE (entries ("allowed_apps").contains ("gamma"));
        // Two names were stored, "alphatool" and "beta2". The skipped gamma is not counted and
        // causes no message of its own, unlike a blank name in the add actions.
        EXPECT_EQ (prompts.getMessageTexts(), juce::StringArray ("App Whitelist: Added 2 new app(s)"));
        EXPECT_EQ (prompts.messages.at (0).icon, Icon::InfoIcon);
    }

    TEST_F (SettingsView, FindInstalledAppsCanBeStoppedAndReportsHonestly)
    {
        const auto bin = files.getChildFile ("bin");

        for (int i = 0; i < 5; ++i)
            makeExecutable (bin.getChildFile ("tool" + juce::String (i)));

        view.handleSettingsAction ("find installed apps");
        prompts.answerFile (bin);
        prompts.answerText (Answer::ok, { "first" });
        // Stopping ends the whole search, not just this file: of five tools one is stored, the
        // second prompt is stopped and the other three are never asked about. What was added
        // before the stop is kept and reported.
        prompts.answerText (Answer::stop);
        EXPECT_TRUE (prompts.pending.empty());
        EXPECT_EQ (entries ("allowed_apps").size(), 1);
        EXPECT_EQ (prompts.getMessageTexts(), juce::StringArray ("App Whitelist: Added 1 new app(s)"));

        // Already allowed: nothing asked, nothing said.
        prompts.messages.clear();
        const auto single = files.getChildFile ("single");
        makeExecutable (single.getChildFile ("only"));
        app.stores.setValue ("allowed_apps", "only", single.getChildFile ("only").getFullPathName());
        view.handleSettingsAction ("find installed apps");
        prompts.answerFile (single);
        // Tools that are all allowed already end the search in silence, whereas a folder without
        // any executable, next, gets a warning.
        EXPECT_TRUE (prompts.pending.empty());
        EXPECT_TRUE (prompts.messages.empty());

        // No executables at all.
        const auto empty = files.getChildFile ("empty");
        ASSERT_TRUE (empty.createDirectory());
        // A file without execute bits, so the folder has content and still yields no app.
        ASSERT_TRUE (empty.getChildFile ("readme").replaceWithText ("x"));
        view.handleSettingsAction ("find installed apps");
        prompts.answerFile (empty);
        EXPECT_EQ (prompts.getMessageTexts(), juce::StringArray ("App Whitelist: No apps found"));
        EXPECT_EQ (prompts.messages.at (0).icon, Icon::WarningIcon);

        // A store that refuses the write: nothing is counted as added.
        prompts.messages.clear();
        const auto refused = files.getChildFile ("refused");
        makeExecutable (refused.getChildFile ("tool"));
        app.refuseWrites = true;
        // The write of "first" was recorded earlier in this test and would otherwise be counted
        // along with the refused one.
        app.clearCalls();
        view.handleSettingsAction ("find installed apps");
        prompts.answerFile (refused);
        prompts.answerText (Answer::ok, { "newname" });
        // The write was tried once and turned down. With nothing added, neither a count nor "No
        // apps found" may be shown.
        EXPECT_EQ (app.getCallsOf ("setStoreValue").size(), 1);
        EXPECT_FALSE (entries ("allowed_apps").contains ("newname"));
        EXPECT_TRUE (prompts.messages.empty()) << prompts.getMessageTexts().joinIntoString ("\n");
    }
}
