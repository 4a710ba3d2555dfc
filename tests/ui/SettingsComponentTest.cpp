// The settings view over real store files in a temporary home: its sections,
// rebuilds that keep openness and scroll and wait for open prompts and edits,
// its rows and its actions, answered through recording prompts.

#include "SettingsTestSupport.h"

#include <memory>
#include <thread>

namespace
{
    using namespace settings_testing;

    //==============================================================================
    TEST_F (SettingsView, BuildsTheSevenSectionsFromTheStoresAtTheFirstTick)
    {
        // Of the two folder entries only "media" exists on disk. "gone" is never created, and its
        // row is expected to show an empty path further down.
        const auto folder = files.getChildFile ("media");
        ASSERT_TRUE (folder.createDirectory());
        app.stores.setValue ("spices", "chef-pub", "AQAB:abc");
        app.stores.setValue ("allowed_folders", "media", folder.getFullPathName());
        app.stores.setValue ("allowed_folders", "gone", files.getChildFile ("gone").getFullPathName());
        app.stores.setValue ("allowed_apps", "ffmpeg", "/usr/bin/ffmpeg");
        app.stores.setValue ("global_var", "tmp", "value");
        app.setSettingValue ("debugModeOn", " 1");
        // The three lists are matched by position and the titles are one short: index 0 gets
        // "FFmpeg", while index 1 has no title and falls back to "Ffmpeg2".
        app.installerFiles = { "/r/ffmpeg.recipe", "/r/sox.recipe" };
        app.installerTools = { "ffmpeg", "Ffmpeg2" };
        app.installerTitles = { "FFmpeg" };

        // Before the first tick there is no panel, only one outstanding rebuild request. The
        // callback is called directly, so the test decides when that request is carried out.
        EXPECT_EQ (view.getPropertyPanel(), nullptr);
        EXPECT_EQ (view.getNumRebuildRequests(), 1);
        view.timerCallback();

        EXPECT_EQ (panel().getName(), "Preferences");
        EXPECT_EQ (panel().getSectionNames(), sectionTitles);
        EXPECT_EQ (openSections(), juce::StringArray ("Korvantix"));

        // The buttons follow the allowed_apps store. "ffmpeg" has an entry, so it can be
        // uninstalled but not installed again; "Ffmpeg2" has none, so install is on and update is
        // off.
        auto& installed = row<InstallerPropertyComponent> ("FFmpeg");
        EXPECT_FALSE (installed.getInstallButton().isEnabled());
        EXPECT_TRUE (installed.getUninstallButton().isEnabled());
        // A registry short of titles: the row is named after its tool.
        const auto installers = findAllOfType<InstallerPropertyComponent> (view);
        ASSERT_EQ (installers.size(), 2);
        EXPECT_EQ (installers[1]->getName(), "Ffmpeg2");
        EXPECT_TRUE (installers[1]->getInstallButton().isEnabled());
        EXPECT_FALSE (installers[1]->getUpdateButton().isEnabled());

        auto& spice = row<VarPropertyComponent> ("chef-pub");
        EXPECT_EQ (spice.getText(), "AQAB:abc");
        EXPECT_FALSE (spice.getLabel().isEditable());
        EXPECT_TRUE (row<VarPropertyComponent> ("tmp").getLabel().isEditable());
        EXPECT_EQ (row<FilenamePropertyComponent> ("media").getFilenameComponent().getCurrentFile(), folder);
        // The stored path is not on disk, so the row stays but its file box is blank.
        EXPECT_EQ (row<FilenamePropertyComponent> ("gone").getFilenameComponent().getCurrentFileText(), "");
        EXPECT_EQ (row<FilenamePropertyComponent> ("media").getShowButton().getTooltip(), "Show in file manager");

        for (auto* name : { "add new spice", "add new folder", "add new app", "add new global variable" })
        {
            auto& add = row<SettingsButtonPropertyComponent> (name);
            EXPECT_EQ (add.getButtonText(), "INTERNAL_PropAddNew");
            // A size is given so that the row lays out its child. At 600 pixels wide the button
            // must keep its own width of 70 rather than fill the row.
            add.setSize (600, 36);
            EXPECT_EQ (add.getChildComponent (0)->getWidth(), 70) << name;
        }

        auto& monitor = row<SettingsButtonPropertyComponent> ("toggle system control");
        EXPECT_EQ (monitor.getButtonText(), "asking for permission");
        monitor.setSize (600, 36);
        EXPECT_EQ (monitor.getChildComponent (0)->getWidth(), 250);
        EXPECT_EQ (monitor.getPreferredHeight(), 36);

        // The mode change has to update the existing row: the reference taken above is read again
        // afterwards, and the build count must still be 1.
        view.setMonitorMode (false);
        EXPECT_EQ (monitor.getButtonText(), "not asking for permission");
        EXPECT_EQ (view.getNumBuilds(), 1);
    }

    TEST_F (SettingsView, EmptyStoresGiveAddRowsOnlyAndOtherSystemsInstallersAreLeftOut)
    {
        // The os field in the recipe header decides whether a row appears. "windows" alone is left
        // out, while "Linux,windows" is kept, so the field is a comma-separated list. These
        // expectations hold when the test runs on Linux.
        const auto windowsOnly = files.getChildFile ("win.recipe");
        ASSERT_TRUE (windowsOnly.replaceWithText ("header={\n\t\"title\": \"W\",\n\t\"os\": \"windows\"\n};\n"));
        const auto linux = files.getChildFile ("lin.recipe");
        ASSERT_TRUE (linux.replaceWithText ("header={\n\t\"title\": \"L\",\n\t\"os\": \"Linux,windows\"\n};\n"));
        app.installerFiles = { windowsOnly.getFullPathName(), linux.getFullPathName() };
        app.installerTools = { "wtool", "ltool" };
        app.installerTitles = { "Windows tool", "Linux tool" };

        view.timerCallback();
        EXPECT_EQ (findOfType<InstallerPropertyComponent> (view, "Windows tool"), nullptr);
        EXPECT_NE (findOfType<InstallerPropertyComponent> (view, "Linux tool"), nullptr);
        // The add rows are SettingsButtonPropertyComponents, so these two lookups can only find
        // rows made for store entries, and there must be none.
        EXPECT_EQ (findOfType<VarPropertyComponent> (view, {}), nullptr);
        EXPECT_EQ (findOfType<FilenamePropertyComponent> (view, {}), nullptr);
    }

    TEST_F (SettingsView, RebuildKeepsOpennessAndScroll)
    {
        for (int i = 0; i < 40; ++i)
            app.stores.setValue ("global_var", "v" + juce::String (i), juce::String (i));

        // Forty rows in a view 300 high make the content taller than the viewport. A viewport
        // limits its position to its content, so without the overflow the scroll to 300 would not
        // hold.
        view.setSize (600, 300);
        view.timerCallback();

        // A whole rebuild, and the rebuild of one section for an added entry.
        struct Case { const char* name; std::function<void()> change; int builds, sectionBuilds; };
        // The cases run in this order on one view and the counts add up. The first tick gives one
        // build, the added entry adds one section build (1, 1), and the whole rebuild then raises
        // only the first number (2, 1).
        const Case cases[] {
            { "an added entry", [this] { app.setStoreValue ("global_var", "added", ""); },   1, 1 },
            { "a whole rebuild", [this] { view.buildSettingsSections (true); },              2, 1 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto& firstPanel = panel();
            // Sections 2 and 5 are "Spices" and "Global variables". Section 0, open by default, is
            // closed so that a rebuild falling back to the default state would be noticed as well.
            firstPanel.setSectionOpen (2, true);
            firstPanel.setSectionOpen (5, true);
            firstPanel.setSectionOpen (0, false);

            auto* viewport = findOfType<juce::Viewport> (firstPanel, {});
            ASSERT_NE (viewport, nullptr);
            viewport->setViewPosition (0, 300);
            // Checked before the change, so that a failure after it means the rebuild lost the
            // position and not that it was never reached.
            ASSERT_EQ (viewport->getViewPositionY(), 300);

            c.change();
            view.timerCallback();

            EXPECT_EQ (view.getNumBuilds(), c.builds);
            EXPECT_EQ (view.getNumSectionBuilds(), c.sectionBuilds);
            EXPECT_EQ (openSections(), (juce::StringArray { "Spices", "Global variables" }));
            // The panel and its viewport are looked up afresh, because a rebuild may have replaced
            // the ones used before the change.
            auto* newViewport = findOfType<juce::Viewport> (panel(), {});
            ASSERT_NE (newViewport, nullptr);
            EXPECT_EQ (newViewport->getViewPositionY(), 300);
            EXPECT_NE (findOfType<VarPropertyComponent> (view, "added"), nullptr);
        }
    }

    TEST_F (SettingsView, WritesWithinOneTickGiveOneRebuildOfTheirSection)
    {
        view.timerCallback();
        ASSERT_EQ (view.getNumBuilds(), 1);

        // Two writes come from this thread and one from a worker. The worker is joined before the
        // count is read, so exactly three changes are waiting.
        app.setStoreValue ("global_var", "a", "1");
        app.setStoreValue ("global_var", "b", "2");
        std::thread worker ([this] { app.setStoreValue ("global_var", "c", "3"); });
        worker.join();
        EXPECT_EQ (view.getNumPendingChanges(), 3);
        EXPECT_EQ (findOfType<VarPropertyComponent> (view, "a"), nullptr) << "nothing shows before the tick";

        view.timerCallback();
        // The second tick finds nothing left to do. If the first had not emptied the queue, the
        // section build count would become 2.
        view.timerCallback();
        EXPECT_EQ (view.getNumBuilds(), 1);
        EXPECT_EQ (view.getNumSectionBuilds(), 1);
        EXPECT_EQ (view.getNumPendingChanges(), 0);

        const auto rows = findAllOfType<VarPropertyComponent> (view);
        ASSERT_EQ (rows.size(), 3);

        for (int i = 0; i < rows.size(); ++i)
        {
            // The rows keep the order of writing: for i = 2 the name is 'c' and the text "3". The
            // cast is needed because 'a' + i is an int.
            EXPECT_EQ (rows[i]->getName(), juce::String::charToString ((juce::juce_wchar) ('a' + i)));
            EXPECT_EQ (rows[i]->getText(), juce::String (i + 1));
        }
    }

    TEST_F (SettingsView, RebuildWaitsWhileAPromptOrAnEditIsOpen)
    {
        app.stores.setValue ("global_var", "tmp", "old");
        view.timerCallback();

        // A rebuild requested while the remove prompt is open does not delete the row.
        auto* rowBefore = &row<VarPropertyComponent> ("tmp");
        click (rowBefore->getRemoveButton());
        ASSERT_EQ (prompts.pending.size(), 1u);
        EXPECT_EQ (prompts.front ("okCancel").message, "Remove 'tmp'?");

        view.buildSettingsSections (true);
        view.timerCallback();
        // The tick came while the prompt was open, so the request is still counted as waiting and
        // no second build has happened.
        EXPECT_EQ (view.getNumBuilds(), 1);
        EXPECT_EQ (view.getNumRebuildRequests(), 1);
        EXPECT_EQ (findOfType<VarPropertyComponent> (view, "tmp"), rowBefore);

        prompts.answerOkCancel (true);
        EXPECT_EQ (store ("global_var", "tmp"), "");
        // A lookup that gives an empty text would also fit an entry set to nothing, so the list of
        // entries is checked to show that it was really removed.
        EXPECT_FALSE (entries ("global_var").contains ("tmp"));
        // With the prompt answered nothing holds the rebuild back, and the request made earlier is
        // carried out on this tick.
        view.timerCallback();
        EXPECT_EQ (view.getNumBuilds(), 2);
        EXPECT_EQ (findOfType<VarPropertyComponent> (view, "tmp"), nullptr);
    }

    TEST_F (SettingsView, AnAnswerAfterTheViewWentDoesNothing)
    {
        app.stores.setValue ("allowed_folders", "media", files.getFolder().getFullPathName());
        // A second view is made because this test has to destroy it while its prompt is open,
        // which the fixture's own view cannot be used for.
        auto other = std::make_unique<SettingsComponent>();
        // With its timer stopped this view ticks only where the test calls the callback.
        other->stopTimer();
        other->setVisible (true);
        other->listeners.add (&app);
        other->setPrompts (prompts);
        other->timerCallback();

        click (findOfType<FilenamePropertyComponent> (*other, "media")->getRemoveButton());
        ASSERT_EQ (prompts.pending.size(), 1u);
        // The prompt outlives the view here. Its answer arrives below, when the row and the view
        // that asked are already deleted, so the callback must not reach into either.
        other.reset();

        // Earlier calls are dropped so that the count of removals covers the late answer alone.
        app.clearCalls();
        prompts.answerOkCancel (true);
        EXPECT_EQ (app.countCallsOf ("removeStoreValue"), 0);
        EXPECT_EQ (store ("allowed_folders", "media"), files.getFolder().getFullPathName());
    }

    TEST_F (SettingsView, TextEditOfAGlobalVariableWritesTheStore)
    {
        app.stores.setValue ("global_var", "tmp", "old");
        app.stores.setValue ("spices", "chef-pub", "AQAB:abc");
        view.timerCallback();

        // What the framework's text row does when an edit is committed.
        auto commit = [this] (VarPropertyComponent& edited, const juce::String& text)
        {
            edited.setText (text);
            view.textPropertyComponentChanged (&edited);
        };

        commit (row<VarPropertyComponent> ("tmp"), "new text");
        EXPECT_EQ (store ("global_var", "tmp"), "new text");

        // A text the store does not take goes back to what it holds, at
        // once: no rebuild comes to put it right.
        app.refuseWrites = true;
        commit (row<VarPropertyComponent> ("tmp"), "refused");
        EXPECT_EQ (row<VarPropertyComponent> ("tmp").getText(), "new text");
        view.timerCallback();
        EXPECT_EQ (row<VarPropertyComponent> ("tmp").getText(), "new text");
        EXPECT_EQ (store ("global_var", "tmp"), "new text");
        // Writes are allowed again before the key row is tried. Were they still refused, the store
        // would stay unchanged whatever the view did, and the last check would prove nothing.
        app.refuseWrites = false;

        // A key row is read-only, and no change of it reaches a store.
        app.clearCalls();
        commit (row<VarPropertyComponent> ("chef-pub"), "changed");
        EXPECT_EQ (app.countCallsOf ("setStoreValue"), 0);
        EXPECT_EQ (store ("spices", "chef-pub"), "AQAB:abc");
    }

    TEST_F (SettingsView, ShowOpensTheFolderOrTheFilesFolderThroughTheOpener)
    {
        const auto tool = files.getChildFile ("tool");
        ASSERT_TRUE (tool.replaceWithText ("x"));
        app.stores.setValue ("allowed_apps", "tool", tool.getFullPathName());
        app.stores.setValue ("allowed_apps", "missing", files.getChildFile ("missing").getFullPathName());
        app.stores.setValue ("allowed_folders", "here", files.getFolder().getFullPathName());
        view.timerCallback();

        // Three clicks give two openings: the existing file is revealed in its folder, the folder
        // is opened itself, and the path that does not exist opens nothing.
        for (auto* name : { "tool", "missing", "here" })
            click (row<FilenamePropertyComponent> (name).getShowButton());

        EXPECT_EQ (opener.opened, (juce::StringArray { juce::String ("reveal ") + tool.getFullPathName(),
                                                       juce::String ("open ") + files.getFolder().getFullPathName() }));
    }

    // No alert for a file manager that cannot open, but the log names the folder.
    TEST_F (SettingsView, AFolderTheFileManagerCouldNotOpenIsNamedInTheLog)
    {
        app.stores.setValue ("allowed_folders", "here", files.getFolder().getFullPathName());
        view.timerCallback();
        // A text set here makes the opener fail with that reason, which is expected at the end of
        // the log line.
        opener.nothingOpens = "xdg-open: no method available";

        click (row<FilenamePropertyComponent> ("here").getShowButton());

        const auto expected = "could not open " + files.getFolder().getFullPathName() + ": xdg-open: no method available";
        // The log line need not be there when the click returns, so the message loop is run until
        // it appears.
        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return app.getLogLines().contains (expected); }))
            << app.getLogLines().joinIntoString ("\n");
        EXPECT_TRUE (prompts.messages.empty());
    }

    TEST_F (SettingsView, InstallerRowsFollowTheStoresAndJobs)
    {
        registerSoxInstaller();
        view.timerCallback();

        auto* installer = &row<InstallerPropertyComponent> ("Install SoX");
        click (installer->getInstallButton());
        EXPECT_EQ (prompts.front ("okCancel").title, "Install SoX");
        EXPECT_EQ (prompts.front ("okCancel").message, "Install 'sox'?");
        // Declining must leave things as they were: the button is usable again and no installer
        // function was called.
        prompts.answerOkCancel (false);
        EXPECT_TRUE (installer->getInstallButton().isEnabled());
        EXPECT_EQ (app.countCallsOf ("runInstallerFunction"), 0);

        click (installer->getInstallButton());
        prompts.answerOkCancel (true);
        // The recorded arguments are the recipe's path followed by the function to run in it,
        // joined with a comma.
        EXPECT_EQ (app.getCallsOf ("runInstallerFunction"), juce::StringArray ("/r/install-sox.recipe, korvantix_install"));

        // Nothing is guessed: all buttons wait, and a running job keeps them disabled.
        for (auto* b : { &installer->getInstallButton(), &installer->getUninstallButton(), &installer->getUpdateButton() })
            EXPECT_FALSE (b->isEnabled());

        app.jobRunning = true;
        view.timerCallback();
        // The row is fetched again after each tick, since a rebuild may have deleted the one the
        // pointer referred to.
        installer = &row<InstallerPropertyComponent> ("Install SoX");
        EXPECT_FALSE (installer->getInstallButton().isEnabled());

        // The installer wrote its tool, the job ended: the row shows the store.
        app.stores.setValue ("allowed_apps", "sox", "/usr/bin/sox");
        // The store entry and the end of the job are both in place before the tick, so the row is
        // judged on the finished state.
        app.jobRunning = false;
        view.timerCallback();
        installer = &row<InstallerPropertyComponent> ("Install SoX");
        EXPECT_FALSE (installer->getInstallButton().isEnabled());
        EXPECT_TRUE (installer->getUninstallButton().isEnabled());
        EXPECT_TRUE (installer->getUpdateButton().isEnabled());

        // A job that failed and wrote nothing still gives the buttons back.
        click (installer->getUpdateButton());
        prompts.answerOkCancel (true);
        app.jobRunning = true;
        // The view is ticked once with the job running and once after it ended, so it sees the
        // job's whole course. The "sox" entry is still in the store, which is why update is the
        // button that returns.
        view.timerCallback();
        app.jobRunning = false;
        view.timerCallback();
        EXPECT_TRUE (row<InstallerPropertyComponent> ("Install SoX").getUpdateButton().isEnabled());
    }
}

namespace
{
    using namespace settings_testing;

    TEST_F (SettingsView, StoreWritesFromAThreadDuringRebuildsAndAnEditLoseNothing)
    {
        app.stores.setValue ("global_var", "edited", "before");
        view.timerCallback();

        // Atomic because the writer thread sets it while the loop below reads it.
        std::atomic<bool> done { false };
        std::thread writer ([&]
        {
            for (int i = 0; i < 200; ++i)
                app.setStoreValue ("global_var", "v" + juce::String (i), "value " + juce::String (i));

            done = true;
        });

        bool committed = false;

        // The flag is read first on purpose. It is set after the last write, so once it is true no
        // more changes can be added, and the zero counts read after it are final. Stopping on the
        // flag alone could leave changes waiting.
        while (! done || view.getNumRebuildRequests() > 0 || view.getNumPendingChanges() > 0)
        {
            view.timerCallback();

            if (! committed)
            {
                // The row is looked up on each pass and used at once, because the next tick may
                // replace it. The edit is made a single time, while the writer may still be
                // running.
                if (auto* row = findOfType<VarPropertyComponent> (view, "edited"))
                {
                    row->setText ("after");
                    view.textPropertyComponentChanged (row);
                    committed = true;
                }
            }
        }

        // Joined before the file is read, so no write can overlap the checks.
        writer.join();
        view.timerCallback();
        EXPECT_TRUE (committed);
        EXPECT_GT (view.getNumSectionBuilds(), 0);

        // The file is read as raw bytes, since loading it as text would hide the byte order mark
        // and the kind of line endings.
        const auto file = home.getDataFolder().getChildFile ("global_var.json");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        ASSERT_GT (bytes.getSize(), 2u);
        // The bytes FF FE are the byte order mark of little-endian UTF-16.
        EXPECT_EQ ((juce::uint8) bytes[0], 0xff);
        EXPECT_EQ ((juce::uint8) bytes[1], 0xfe);

        // The pointer is to 16-bit units, so adding 1 skips the two bytes of the mark. The end is
        // passed explicitly because the block has no terminating zero.
        const auto text = juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) bytes.begin() + 1),
                                        juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) bytes.end()));
        // Removing the full pairs leaves any stray character behind: "a\r\nb\n" would become
        // "ab\n" and fail.
        EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1);
        EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\r'), -1);
        // Without this, a file written on a single line would pass the two checks above.
        EXPECT_TRUE (text.contains ("\r\n"));

        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk());
        ASSERT_NE (parsed.getDynamicObject(), nullptr);
        // The writer's 200 entries plus the edited one make 201, so neither side has overwritten
        // the other's work.
        EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 201);
        EXPECT_EQ (parsed["edited"].toString(), juce::String ("after"));

        for (int i = 0; i < 200; ++i)
            EXPECT_EQ (parsed[juce::Identifier ("v" + juce::String (i))].toString(), "value " + juce::String (i)) << i;

        // Nothing was set aside as broken and no temporary file is left.
        EXPECT_EQ (testing_support::listTree (home.getDataFolder()), juce::StringArray ("global_var.json"));

        view.timerCallback();
        // The view must end with as many rows as the file has entries, so no change was lost on
        // its way to the screen either.
        EXPECT_EQ (findAllOfType<VarPropertyComponent> (view).size(), 201);
    }
}

namespace
{
    using namespace settings_testing;

    // Changes wait for a tick (or for the view to show): past the queue's
    // bound they are read again as a whole instead of being held.
    TEST_F (SettingsView, ChangesBeyondTheQueueBecomeOneWholeRebuild)
    {
        view.timerCallback();
        // This entry is written to the store, while those in the loop are only reported to the
        // view. That difference tells later whether the rows came from the store or from the
        // queue.
        app.stores.setValue ("global_var", "kept", "in the file");

        // The loop includes the bound itself, so it reports one change more than the queue may
        // hold.
        for (int i = 0; i <= SettingsComponent::maxPendingChanges; ++i)
            view.storeEntryChanged ({ "global_var", "v" + juce::String (i), juce::String (i), false });

        // A count below the bound shows that the held changes were given up in favour of the one
        // rebuild request.
        EXPECT_LT (view.getNumPendingChanges(), SettingsComponent::maxPendingChanges);
        EXPECT_EQ (view.getNumRebuildRequests(), 1);

        view.timerCallback();
        // One build from the first tick and one for the overflow; none of the reported changes is
        // applied separately.
        EXPECT_EQ (view.getNumBuilds(), 2);
        EXPECT_EQ (findAllOfType<VarPropertyComponent> (view).size(), 1) << "the rows are what the store holds";
        EXPECT_EQ (row<VarPropertyComponent> ("kept").getText(), "in the file");
    }
}

namespace
{
    using namespace settings_testing;

    // While changes wait (the view hidden, or between ticks), an entry
    // written again and again is held with its last value only, and keeps
    // the place where it was added.
    TEST_F (SettingsView, AnEntryWrittenAgainWhileItWaitsIsHeldOnce)
    {
        // The count outlives the test: the view holds the last value until it goes.
        struct Counted : juce::ReferenceCountedObject
        {
            // Each live instance adds one to the shared count and its destructor takes it away. A
            // juce::var holds such an object by reference count, so the number shows how many
            // values are still kept somewhere.
            explicit Counted (std::shared_ptr<std::atomic<int>> count) : alive (std::move (count))    { ++*alive; }
            ~Counted() override                                                                      { --*alive; }
            std::shared_ptr<std::atomic<int>> alive;
        };

        const auto alive = std::make_shared<std::atomic<int>> (0);
        view.timerCallback();
        // Hidden, the view leaves the changes waiting, so all of the writes below meet in the
        // queue.
        view.setVisible (false);

        // "same" is added before "other" and is then written ten more times. The order of the rows
        // at the end shows that it was replaced in its place and not moved to the back.
        view.storeEntryChanged ({ "global_var", "same", "first", false });
        view.storeEntryChanged ({ "global_var", "other", "x", false });

        for (int i = 0; i < 10; ++i)
            view.storeEntryChanged ({ "global_var", "same", juce::var (new Counted (alive)), false });

        // Each new value must release the one before it. A queue that kept every write would have
        // ten objects alive here.
        EXPECT_EQ (alive->load(), 1);

        // The waiting changes are taken in once the view is shown and ticked: twelve reports
        // become two rows.
        view.setVisible (true);
        view.timerCallback();
        const auto rows = findAllOfType<VarPropertyComponent> (view);
        ASSERT_EQ (rows.size(), 2);
        EXPECT_EQ (rows[0]->getName(), "same");
        EXPECT_EQ (rows[1]->getName(), "other");
        EXPECT_EQ (view.getNumPendingChanges(), 0);
    }
}
