// The settings view while a recipe writes the stores: a changed entry shows
// in its own row, an added or removed one remakes its own section, a job that
// starts or ends remakes the installer rows, and none of it reads a large
// store again on the message thread; a view that is not shown does no work.

#include "SettingsTestSupport.h"

#include "script/CoreJS.h"

#include <thread>

namespace
{
    using namespace settings_testing;

    const char* const storeRecipe =
        "header={\n\"title\": \"store writer\"\n};\r\n"
        "function sg(k, v) { return setGlobalVar(k, v); }\r\n"
        "function rg(k) { return removeGlobalVar(k); }\r\n"
        "function main() { }\r\n";

    /** The view open over real store files that a recipe changes from a
        thread of its own, as the pool's worker runs recipe code. */
    struct SettingsWhileARecipeRuns : SettingsView
    {
        SettingsWhileARecipeRuns()
        {
            job.appListeners.add (&app);
            job.apiState.appListeners.add (&app);
            job.runJob();

            // A store of megabytes: reading it again on every change is what
            // held the window for seconds.
            app.stores.setValue ("global_var", "big", juce::String::repeatedString ("0123456789", 300'000));
        }

        bool run (const juce::String& code)
        {
            juce::var result;
            std::thread worker ([&] { job.evaluate (code, result); });
            worker.join();
            return (int) result == 1;
        }

        /** One tick of the view's timer, and what it cost the stores. */
        NamedStores::Work tick()
        {
            const auto before = app.stores.getWork();
            view.timerCallback();
            const auto after = app.stores.getWork();
            return { after.parses - before.parses, after.bytesParsed - before.bytesParsed, after.bytesRead - before.bytesRead };
        }

        juce::StringArray rowNamesOf (const juce::String& title)
        {
            juce::StringArray names;

            if (auto* section = findOfType<juce::Component> (panel(), title))
                for (auto* child : section->getChildren())
                    names.add (child->getName());

            return names;
        }

        CoreJS job { storeRecipe, "{}", "{}", R"({"flavour": true})", 0, false, "main" };
    };

    TEST_F (SettingsWhileARecipeRuns, AChangedVariableShowsInItsOwnRow)
    {
        app.stores.setValue ("global_var", "counter", "0");
        app.stores.setValue ("spices", "chef-pub", "AQAB:abc");
        view.timerCallback();
        panel().setSectionOpen (sectionTitles.indexOf ("Global variables"), true);

        auto* counter = &row<VarPropertyComponent> ("counter");
        auto* big = &row<VarPropertyComponent> ("big");
        auto* spice = &row<VarPropertyComponent> ("chef-pub");

        for (int i = 1; i <= 3; ++i)
        {
            SCOPED_TRACE (i);
            ASSERT_TRUE (run ("sg('counter', '" + juce::String (i) + "')"));
            const auto work = tick();

            EXPECT_EQ (work.parses, 0);
            EXPECT_EQ (work.bytesRead, 0);
            EXPECT_EQ (&row<VarPropertyComponent> ("counter"), counter) << "the row itself shows the change";
            EXPECT_EQ (counter->getText(), juce::String (i));
        }

        EXPECT_EQ (&row<VarPropertyComponent> ("big"), big);
        EXPECT_EQ (&row<VarPropertyComponent> ("chef-pub"), spice);
        EXPECT_EQ (view.getNumBuilds(), 1);
        EXPECT_EQ (openSections(), (juce::StringArray { "Korvantix", "Global variables" }));
    }

    TEST_F (SettingsWhileARecipeRuns, AnAddedOrRemovedVariableRemakesOnlyItsSection)
    {
        app.stores.setValue ("global_var", "other", "x");
        app.stores.setValue ("allowed_folders", "media", files.getFolder().getFullPathName());
        registerSoxInstaller();
        view.setSize (700, 4000);
        view.timerCallback();

        for (int i = 0; i < sectionTitles.size(); ++i)
            panel().setSectionOpen (i, true);

        auto* folderRow = &row<FilenamePropertyComponent> ("media");
        auto* installer = &row<InstallerPropertyComponent> ("Install SoX");

        ASSERT_TRUE (run ("sg('added', 'new')"));
        ASSERT_TRUE (run ("rg('other')"));
        ASSERT_TRUE (run ("sg('more', 'text')"));
        const auto work = tick();

        EXPECT_EQ (work.parses, 0);
        EXPECT_EQ (work.bytesRead, 0);
        EXPECT_EQ (rowNamesOf ("Global variables"), (juce::StringArray { "big", "added", "more", "add new global variable" }));
        EXPECT_EQ (row<VarPropertyComponent> ("added").getText(), "new");
        EXPECT_EQ (row<VarPropertyComponent> ("big").getText().length(), 3'000'000);
        EXPECT_EQ (&row<FilenamePropertyComponent> ("media"), folderRow);
        EXPECT_EQ (&row<InstallerPropertyComponent> ("Install SoX"), installer);
        EXPECT_EQ (view.getNumBuilds(), 1);
        EXPECT_EQ (openSections(), sectionTitles);
        EXPECT_GE (panel().getHeight(), panel().getTotalContentHeight()) << "the panel grows with its rows";

        // A tool written on a recipe's thread: its installer row shows it
        // installed, from the small store of tools alone.
        std::thread ([this] { app.setStoreValue ("allowed_apps", "sox", "/usr/bin/sox"); }).join();
        const auto tools = tick();

        EXPECT_EQ (tools.bytesRead, home.getDataFolder().getChildFile ("allowed_apps.json").getSize());
        EXPECT_TRUE (row<InstallerPropertyComponent> ("Install SoX").getUninstallButton().isEnabled());
        EXPECT_NE (findOfType<FilenamePropertyComponent> (view, "sox"), nullptr);
        EXPECT_EQ (&row<FilenamePropertyComponent> ("media"), folderRow);
        EXPECT_EQ (view.getNumBuilds(), 1);
    }

    TEST_F (SettingsWhileARecipeRuns, AJobStartingOrEndingRemakesOnlyTheInstallerRows)
    {
        registerSoxInstaller();
        view.timerCallback();
        auto* big = &row<VarPropertyComponent> ("big");

        for (const bool running : { true, false })
        {
            SCOPED_TRACE (running);
            app.jobRunning = running;
            const auto work = tick();

            EXPECT_EQ (work.bytesParsed, 0) << "no store but the tools, which has no file here";
            EXPECT_EQ (row<InstallerPropertyComponent> ("Install SoX").getInstallButton().isEnabled(), ! running);
            EXPECT_EQ (&row<VarPropertyComponent> ("big"), big);
        }

        EXPECT_EQ (view.getNumBuilds(), 1);
    }

    TEST_F (SettingsWhileARecipeRuns, AViewThatIsNotShownDoesNoWork)
    {
        app.stores.setValue ("global_var", "counter", "0");
        juce::Component mainView;
        mainView.addAndMakeVisible (view);
        mainView.setVisible (true);

        // The main view hides the settings in its other states; a window
        // that is hidden hides them too.
        struct Case { const char* name; juce::Component* hidden; };
        const Case cases[] { { "the view hidden", &view }, { "its parent hidden", &mainView } };
        int builds = view.getNumBuilds();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            view.timerCallback();
            builds = view.getNumBuilds();
            auto* counter = &row<VarPropertyComponent> ("counter");
            const auto before = counter->getText();

            c.hidden->setVisible (false);
            app.clearCalls();
            ASSERT_TRUE (run ("sg('counter', '" + before + "1')"));
            ASSERT_TRUE (run ("sg('added', '" + juce::String (c.name) + "')"));
            view.buildSettingsSections (true);     // as an action asks

            for (int i = 0; i < 3; ++i)
            {
                const auto work = tick();
                EXPECT_EQ (work.bytesRead, 0);
                EXPECT_EQ (work.parses, 0);
            }

            EXPECT_EQ (view.getNumBuilds(), builds);
            EXPECT_EQ (&row<VarPropertyComponent> ("counter"), counter);
            EXPECT_EQ (counter->getText(), before);
            EXPECT_EQ (app.countCallsOf ("isJobRunning"), 0) << "not even the job is looked at";

            // Shown again, all that waited is applied at the next tick.
            c.hidden->setVisible (true);
            view.timerCallback();
            EXPECT_EQ (view.getNumBuilds(), builds + 1);
            EXPECT_EQ (row<VarPropertyComponent> ("counter").getText(), before + "1");
            EXPECT_EQ (row<VarPropertyComponent> ("added").getText(), c.name);
        }

        mainView.removeChildComponent (&view);
    }
}
