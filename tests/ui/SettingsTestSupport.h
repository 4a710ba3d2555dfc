/*
 * Puts the settings view on top of stores and gives the tests helpers that look up its rows by
 * type and name. A write to the stores reaches the view through the onStoreChanged callback set in
 * the constructor, and shows once a test calls timerCallback. panel() throws until the sections
 * are built, so a test calls build() or ticks the view first. store() and entries() read what the
 * stores hold, apart from what the rows show.
 */
#pragma once

// The settings view's test fixture: the view over real store files in a
// temporary home, with recording prompts and opener, and the timer driven by
// the tests.

#include "UiTestSupport.h"
#include "support/FakeSettingsPrompts.h"
#include "support/RecordingOpener.h"
#include "support/StoreBackedApp.h"
#include "support/TestEnvironment.h"
#include "ui/SettingsComponent.h"
#include "ui/SettingsPropertyComponents.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace settings_testing
{
    using namespace ui_testing;
    using testing_support::FakeSettingsPrompts;
    using testing_support::RecordingOpener;
    using testing_support::StoreBackedApp;
    using testing_support::TemporaryFolder;
    using testing_support::TemporaryHome;
    using Answer = SettingsPrompts::Answer;

    // The order counts: tests turn a title into the panel's section index with indexOf, so "Global
    // variables" must stay at 5.
    const juce::StringArray sectionTitles { "Korvantix", "Tool installers", "Spices", "Folder access",
                                            "Whitelisted tools", "Global variables", "Advanced options" };

    // Searches depth first, testing a child before its own children, and leaves out the parent
    // itself. An empty name matches the first component of the type, whatever it is called.
    template <typename Type>
    Type* findOfType (juce::Component& parent, const juce::String& name)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && (name.isEmpty() || child->getName() == name))
                return typed;

            if (auto* found = findOfType<Type> (*child, name))
                return found;
        }

        return nullptr;
    }

    // A match is searched too, so nested components of the type are listed, each after the one
    // that holds it.
    template <typename Type>
    juce::Array<Type*> findAllOfType (juce::Component& parent)
    {
        juce::Array<Type*> found;

        for (auto* child : parent.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (child))
                found.add (typed);

            found.addArray (findAllOfType<Type> (*child));
        }

        return found;
    }

    struct SettingsView : public ::testing::Test
    {
        SettingsView()
        {
            home.getDataFolder().createDirectory();
            // click() runs the message loop, where a live timer would fire as well and could
            // change the rows between a test's steps.
            view.stopTimer();   // ticks are driven by the tests
            view.listeners.add (&app);
            view.setPrompts (prompts);
            view.setDesktopOpener (opener);
            view.setSize (700, 900);
            view.setVisible (true);     // open, as the main view shows it in its settings state
            app.onStoreChanged = [this] (const NamedStores::Change& change) { view.storeEntryChanged (change); };
        }

        juce::PropertyPanel& panel()
        {
            auto* found = view.getPropertyPanel();

            if (found == nullptr)
                throw std::runtime_error ("the sections are not built");

            return *found;
        }

        juce::StringArray openSections()
        {
            juce::StringArray open;
            const auto names = panel().getSectionNames();

            for (int i = 0; i < names.size(); ++i)
                if (panel().isSectionOpen (i))
                    open.add (names[i]);

            return open;
        }

        // Returns the live component, so a test can compare addresses to see whether a change kept
        // the row or remade it.
        template <typename Type>
        Type& row (const juce::String& name)
        {
            auto* found = findOfType<Type> (view, name);

            // The test stops here; gtest reports the exception as its failure.
            if (found == nullptr)
                throw std::runtime_error ("no row named " + name.toStdString());

            return *found;
        }

        /** Clicks as the framework delivers it: through the message loop. */
        static void click (juce::Button& button)
        {
            struct Counter : juce::Button::Listener
            {
                void buttonClicked (juce::Button*) override { ++clicks; }
                int clicks = 0;
            } counter;

            // triggerClick only posts the click, so the loop must run until the counter sees it.
            // The counter lives on this stack frame and has to come off the button before the
            // return.
            button.addListener (&counter);
            button.triggerClick();
            EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return counter.clicks > 0; }, 10000));
            button.removeListener (&counter);
        }

        /** The recorded calls that do something: the reads are left out. */
        juce::StringArray actionCalls() const
        {
            juce::StringArray calls;

            for (auto& call : app.getCalls())
                if (! call.startsWith ("get") && ! call.startsWith ("isJobRunning"))
                    calls.add (call);

            return calls;
        }

        /** One installer recipe in the registry, for the tool "sox". */
        void registerSoxInstaller()
        {
            // The three lists run in parallel: index 0 of each describes the same installer.
            app.installerFiles = { "/r/install-sox.recipe" };
            app.installerTools = { "sox" };
            app.installerTitles = { "Install SoX" };
        }

        void build()
        {
            // The request alone can leave the work waiting; the tick carries it out.
            view.buildSettingsSections (true);
            view.timerCallback();
        }

        juce::String store (const juce::String& name, const juce::String& key)
        {
            juce::String value;
            app.stores.getValue (name, key, value);
            return value;
        }

        juce::NamedValueSet entries (const juce::String& name)
        {
            juce::NamedValueSet set;
            app.stores.getEntries (name, set);
            return set;
        }

        // The order matters: app needs home's folder when it is built, and view comes last so that
        // it is destroyed first, while the look and feel, prompts and opener it was given still
        // exist.
        TemporaryHome home;
        TemporaryFolder files;
        ScopedTNLookAndFeel lookAndFeel;
        StoreBackedApp app { home.getDataFolder() };
        FakeSettingsPrompts prompts;
        RecordingOpener opener;
        SettingsComponent view;
    };
}
