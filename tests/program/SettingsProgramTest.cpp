// The settings view in the real program under Xvfb: opened with its key, an
// allowed folder removed through its button and the real confirmation, a
// global variable edited by typing, and the store bytes checked on disk.
//
// Where to click comes from a copy of the view built in this process over the
// program's own store files, at the program's window size, with the same look
// and feel: the same code lays both out alike.

#include <gtest/gtest.h>

#include "ProgramProcess.h"
#include "ProgramScreen.h"
#include "app/NamedStores.h"
#include "support/FakeAppListener.h"
#include "support/JucePrinters.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"
#include "ui/SettingsComponent.h"
#include "ui/SettingsPropertyComponents.h"
#include "ui/TNLookAndFeel.h"

#include <csignal>
#include <stdexcept>
#include <sys/stat.h>

namespace
{
    using program_testing::ChildProcess;
    using program_testing::runTool;
    using testing_support::TemporaryFolder;

    using program_testing::waitUntil;

    juce::StringArray findWindowIds()
    {
        auto ids = juce::StringArray::fromLines (runTool ({ "xdotool", "search", "--onlyvisible", "--name", "^korvantix\\.app$" }).trim());
        ids.removeEmptyStrings();
        return ids;
    }

    juce::Rectangle<int> windowBounds (const juce::String& id)
    {
        // "X=..\nY=..\nWIDTH=..\nHEIGHT=.." from --shell.
        juce::StringPairArray values;

        for (auto& line : juce::StringArray::fromLines (runTool ({ "xdotool", "getwindowgeometry", "--shell", id })))
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

        return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
    }

    juce::Image takeScreenshot (const juce::File& file)
    {
        file.deleteFile();
        runTool ({ "import", "-window", "root", file.getFullPathName() });

        if (auto* folder = std::getenv ("KORVANTIX_SCREENSHOT_DIR"))
            file.copyFileTo (juce::File (juce::String::fromUTF8 (folder)).getChildFile (file.getFileName()));

        return juce::ImageFileFormat::loadFrom (file);
    }

    bool isReddish (juce::Colour c)
    {
        return c.getRed() > c.getGreen() + 40 && c.getRed() > c.getBlue() + 40;
    }

    /** Reads the program's stores as the program's own settings view does. */
    class StoreReader : public testing_support::FakeAppListener
    {
    public:
        explicit StoreReader (const juce::File& folder) : stores ([folder] { return folder; }, {}) {}

        void getStoreValue (const juce::String& store, const juce::String& key, juce::String& out) override
        {
            stores.getValue (store, key, out);
        }

        void getStoreEntries (const juce::String& store, juce::NamedValueSet& out) override
        {
            stores.getEntries (store, out);
        }

        NamedStores stores;
    };

    class SettingsProgramTest : public testing::Test
    {
    protected:
        SettingsProgramTest()
        {
            server.addText ("POST", "/time/", "1700000000\n");
            ::chmod (runtime.getFolder().getFullPathName().toRawUTF8(), 0700);
            lookAndFeel.applyPalette();
            juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
        }

        ~SettingsProgramTest() override
        {
            replica.reset();
            juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        }

        juce::File dataFolder() const   { return home.getFolder().getChildFile (".config/korvantix.app_data"); }

        /** A command line that names a recipe keeps the cookbook from opening
            over the view at start-up; this one names none that exists, so
            nothing is selected. */
        std::unique_ptr<ChildProcess> startProgram()
        {
            const juce::StringArray argv { juce::String::fromUTF8 (std::getenv ("KORVANTIX_APP")),
                                           scratch.getChildFile ("none.recipe").getFullPathName() };
            auto environment = program_testing::makeProgramEnvironment (home.getFolder(), runtime.getFolder(), server.getRoot());
            auto process = std::make_unique<ChildProcess> (argv, environment, true);
            EXPECT_TRUE (process->isStarted());
            return process;
        }

        bool logHas (const juce::String& text) const
        {
            return dataFolder().getChildFile ("log.txt").loadFileAsString().contains (text);
        }

        /** The copy of the view, rebuilt from the stores as they are now. */
        void rebuildReplica()
        {
            if (replica == nullptr)
            {
                replica = std::make_unique<SettingsComponent>();
                replica->stopTimer();
                replica->setVisible (true);     // as the program's shows
                replica->listeners.add (&reader);
                replica->setBounds (0, 0, window.getWidth(), window.getHeight());
            }

            replica->buildSettingsSections (true);
            replica->timerCallback();
        }

        /** Where a component of the copy lies on the screen, in the program's window. */
        juce::Point<int> screenPoint (juce::Component& c, juce::Point<int> within) const
        {
            return window.getPosition() + replica->getLocalPoint (&c, within);
        }

        template <typename Type>
        static Type* findNamed (juce::Component& parent, const juce::String& name)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && child->getName() == name)
                    return typed;

                if (auto* found = findNamed<Type> (*child, name))
                    return found;
            }

            return nullptr;
        }

        /** A section of the copy; its header is its top 40 pixels. */
        juce::Component& sectionHeader (const juce::String& title)
        {
            if (auto* section = findNamed<juce::Component> (*replica, title))
                return *section;

            throw std::runtime_error ("no section " + title.toStdString());
        }

        /** Clicks in the program and does the same in the copy. */
        void toggleSection (const juce::String& title)
        {
            click (screenPoint (sectionHeader (title), { 20, 20 }));   // the open/close triangle
            auto* panel = replica->getPropertyPanel();
            const auto index = panel->getSectionNames().indexOf (title);
            panel->setSectionOpen (index, ! panel->isSectionOpen (index));
        }

        void click (juce::Point<int> p)
        {
            runTool ({ "xdotool", "mousemove", "--sync", juce::String (p.x), juce::String (p.y), "click", "1" });
        }

        template <typename Row>
        Row& replicaRow (const juce::String& name)
        {
            if (auto* row = findNamed<Row> (*replica, name))
                return *row;

            throw std::runtime_error ("no row " + name.toStdString());
        }

        /** Starts the program, opens the view with its key and waits until it is drawn. */
        void openSettingsView()
        {
            program = startProgram();
            ASSERT_TRUE (waitUntil ([&] { return logHas ("ready") && findWindowIds().size() == 1; }, 60000));
            mainWindowId = findWindowIds()[0];
            window = windowBounds (mainWindowId);
            ASSERT_GT (window.getWidth(), 100);
            rebuildReplica();

            // The key opens the view: its close button shows.
            // Left of the button's text, inside the button.
            const auto closeCentre = screenPoint (*replica, { replica->getWidth() / 2 - 42, replica->getHeight() - 35 });
            bool opened = false;

            for (int attempt = 0; attempt < 12 && ! opened; ++attempt)
            {
                runTool ({ "xdotool", "windowfocus", "--sync", mainWindowId });
                runTool ({ "xdotool", "key", "ctrl+period" });
                opened = waitUntil ([&]
                {
                    const auto shot = takeScreenshot (scratch.getChildFile ("probe.png"));
                    return shot.isValid() && isReddish (shot.getPixelAt (closeCentre.x, closeCentre.y));
                }, 5000);
            }

            ASSERT_TRUE (opened) << "the settings view never showed; window " << window.toString() << ", probe at "
                                 << closeCentre.toString() << " is "
                                 << takeScreenshot (scratch.getChildFile ("probe.png")).getPixelAt (closeCentre.x, closeCentre.y).toDisplayString (true);
            // Every section title is drawn where the copy has its header: text
            // pixels stand out from the page's fill there once the page is painted.
            auto showsEverySection = [&]
            {
                const auto shot = takeScreenshot (scratch.getChildFile ("settings-sections.png"));
                const auto fill = shot.getPixelAt (window.getX() + 3, window.getY() + 3);

                for (auto& title : replica->getPropertyPanel()->getSectionNames())
                {
                    const auto origin = screenPoint (sectionHeader (title), {});
                    int drawn = 0;

                    for (int y = 10; y < 30; ++y)
                        for (int x = 40; x < 160; ++x)
                            drawn += shot.getPixelAt (origin.x + x, origin.y + y) != fill ? 1 : 0;

                    if (drawn < 20)
                        return false;
                }

                return true;
            };

            EXPECT_TRUE (waitUntil (showsEverySection, 20000)) << "the screenshot shows no section titles";
        }

        testing_support::LoopbackHttpServer server;
        TemporaryFolder home, runtime, scratch;
        TNLookAndFeel lookAndFeel;
        StoreReader reader { dataFolder() };
        std::unique_ptr<SettingsComponent> replica;
        juce::Rectangle<int> window;
        std::unique_ptr<ChildProcess> program;
        juce::String mainWindowId;
    };

    TEST_F (SettingsProgramTest, RemovesAFolderAndEditsAVariableThroughTheView)
    {
        const auto media = scratch.getChildFile ("media");
        ASSERT_TRUE (media.createDirectory());
        ASSERT_TRUE (dataFolder().createDirectory());
        ASSERT_TRUE (reader.stores.setValue ("allowed_folders", "media", media.getFullPathName()));
        ASSERT_TRUE (reader.stores.setValue ("global_var", "name", "before"));

        ASSERT_NO_FATAL_FAILURE (openSettingsView());

        // Remove the folder: its button, then OK in the real confirmation.
        toggleSection ("Korvantix");
        toggleSection ("Folder access");
        auto& folderRow = replicaRow<FilenamePropertyComponent> ("media");
        click (screenPoint (folderRow.getRemoveButton(), folderRow.getRemoveButton().getLocalBounds().getCentre()));

        takeScreenshot (scratch.getChildFile ("settings-folder-access.png"));
        juce::String alertId;
        ASSERT_TRUE (waitUntil ([&]
        {
            for (auto& id : findWindowIds())
                if (id != mainWindowId)
                    alertId = id;

            return alertId.isNotEmpty();
        }, 20000)) << "no confirmation came up";

        const auto confirmed = waitUntil ([&]
        {
            runTool ({ "xdotool", "windowfocus", "--sync", alertId });
            runTool ({ "xdotool", "key", "Return" });

            return waitUntil ([&]
            {
                juce::NamedValueSet folders;
                reader.stores.getEntries ("allowed_folders", folders);
                return ! folders.contains ("media");
            }, 3000);
        }, 30000);
        ASSERT_TRUE (confirmed) << "the folder is still allowed";

        // Edit the variable by typing into its row.
        ASSERT_TRUE (waitUntil ([&] { return findWindowIds().size() == 1; }));
        rebuildReplica();
        toggleSection ("Folder access");
        toggleSection ("Global variables");
        auto& variableRow = replicaRow<VarPropertyComponent> ("name");
        click (screenPoint (variableRow.getLabel(), variableRow.getLabel().getLocalBounds().getCentre()));
        runTool ({ "xdotool", "key", "--clearmodifiers", "ctrl+a" });
        runTool ({ "xdotool", "type", "--delay", "20", "typed value" });
        runTool ({ "xdotool", "key", "Return" });

        const auto storeFile = dataFolder().getChildFile ("global_var.json");
        ASSERT_TRUE (waitUntil ([&]
        {
            juce::String value;
            reader.stores.getValue ("global_var", "name", value);
            return value == "typed value";
        })) << storeFile.loadFileAsString();

        juce::MemoryBlock bytes;
        ASSERT_TRUE (storeFile.loadFileAsData (bytes));
        const juce::String expectedText ("{\r\n  \"name\": \"typed value\"\r\n}");
        juce::MemoryBlock expected ("\xff\xfe", 2);

        for (auto c : expectedText)
        {
            const char pair[2] = { (char) c, 0 };
            expected.append (pair, 2);
        }

        EXPECT_EQ (bytes, expected);

        program->sendSignal (SIGTERM);
        EXPECT_EQ (program->waitForExit (15000), 0);
    }

    // A tooltip that gives way to a smaller one, and then goes, leaves the
    // page beneath it as it was: the tips of a Folder access row's buttons.
    TEST_F (SettingsProgramTest, ATooltipThatShrinksOrGoesLeavesThePageAsItWas)
    {
        ASSERT_NO_FATAL_FAILURE (openSettingsView());
        toggleSection ("Korvantix");
        toggleSection ("Folder access");

        auto& row = replicaRow<FilenamePropertyComponent> ("recipes");
        auto& show = row.getShowButton();
        auto* browse = findNamed<juce::Button> (row.getFilenameComponent(), TNLookAndFeel::fileBrowseButtonName);
        ASSERT_NE (browse, nullptr);

        // The section is open once the row's buttons stand where the page was bare.
        const auto showCentre = screenPoint (show, show.getLocalBounds().getCentre());
        ASSERT_TRUE (waitUntil ([&]
        {
            const auto shot = takeScreenshot (scratch.getChildFile ("folder-access.png"));
            return shot.isValid() && shot.getPixelAt (showCentre.x, showCentre.y) != shot.getPixelAt (window.getX() + 3, window.getY() + 3);
        })) << "the Folder access section never opened";

        const auto traces = program_testing::traceTooltips (screenPoint (*replica, { 10, replica->getHeight() - 10 }), showCentre,
                                                            screenPoint (*browse, browse->getLocalBounds().getCentre()),
                                                            { screenPoint (*browse, {}), screenPoint (*browse, { browse->getWidth(), browse->getHeight() }) },
                                                            scratch.getFolder());
        ASSERT_TRUE (traces.failure.isEmpty()) << traces.failure;
        EXPECT_EQ (traces.afterChange, 0) << "pixels of the larger tip stayed beside the smaller one";
        EXPECT_EQ (traces.afterHiding, 0) << "pixels of the tip stayed after it went";

        program->sendSignal (SIGTERM);
        EXPECT_EQ (program->waitForExit (15000), 0);
    }
}
