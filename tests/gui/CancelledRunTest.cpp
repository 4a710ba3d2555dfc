// The program's application object with its window under Xvfb, running
// the packaged recipes, and the footer's Cancel pressed with a real click:
// what a stopped run leaves on the folder's row and in the footer. The stop
// must come at one step of the run, which a run passes in a moment: a probe
// among the main views, which the run calls on its worker, holds the run
// there until the click has reached it.

#include <gtest/gtest.h>

#include "app/KorvantixApplication.h"
#include "app/NamedStores.h"
#include "app/UserWindow.h"
#include "support/FakePrompts.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"
#include "ui/RunStateButton.h"
#include "ui/StatusLabel.h"

#include "GuiTestSupport.h"
#include "ui/UiTestSupport.h"

#include <atomic>

namespace
{
    using testing_support::runMessageLoopUntil;

    /** Sees what the application tells its main views. The step it is given
        (a call the run makes, as a text) holds the run's worker until the run
        has been told to stop. */
    struct StopProbe : public InterfaceUserListener
    {
        /** Set before the run starts; read on the run's worker. */
        std::function<bool (const juce::String& call)> isTheStep;

        void removeFileProperty (const juce::String& path, int index, const juce::String& key) override
        {
            holdAt ("removeFileProperty " + path + " " + juce::String (index) + " " + key);
        }

        void setMainMessage (const juce::String& text) override    { holdAt ("setMainMessage " + text); }
        void dialogOpened() override                                { ++dialogs; }

        void addLogLine (const juce::String& text) override
        {
            if (text.endsWith ("recipe finished"))
                ++finished;
        }

        std::atomic<int> dialogs { 0 }, finished { 0 };
        std::atomic<bool> reached { false }, stopSeen { false };
        juce::String step;     // the call that reached it, written before reached is set

    private:
        void holdAt (const juce::String& call)
        {
            if (reached.load() || isTheStep == nullptr || ! isTheStep (call))
                return;

            step = call;
            reached = true;
            auto* run = juce::ThreadPoolJob::getCurrentThreadPoolJob();
            const auto end = juce::Time::getMillisecondCounter() + 60000;

            while (run != nullptr && ! run->shouldExit() && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (5);

            stopSeen = run != nullptr && run->shouldExit();
        }
    };

    /** The whole application in a home of its own, as a first start makes
        it: the default package installed, ffmpeg allowed (the recipes
        declare it), servers that do not answer. */
    class CancelledRun : public testing::Test
    {
    protected:
        void SetUp() override
        {
            const auto data = home.getDataFolder();
            ASSERT_TRUE (data.createDirectory());
            NamedStores stores ([data] { return data; }, {});
            ASSERT_TRUE (stores.setValue ("allowed_apps", "ffmpeg", "/usr/bin/ffmpeg"));

            if (outputFolder != juce::File())
            {
                ASSERT_TRUE (stores.setValue ("allowed_folders", "output", outputFolder.getFullPathName()));
            }

            // An alert would wait for an answer that never comes: the fake's answers are "no".
            app = std::make_unique<KorvantixApplication>();
            app->setAlertPrompt (prompts);
            app->initialise ({});
            app->mainViews.add (&probe);

            ASSERT_TRUE (runMessageLoopUntil ([this]
            {
                juce::String hash;
                app->getSetting ("recipe_package_hash", hash);
                return hash.isNotEmpty() && recipes().getChildFile ("loudness-report.recipe").existsAsFile();
            }, 120000)) << "the default package was not installed\n" << log();

            ASSERT_NE (app->getMainWindow(), nullptr);
            ASSERT_TRUE (gui_testing::waitUntilWindowIsReady (*app->getMainWindow()));
        }

        void TearDown() override
        {
            if (app == nullptr)
                return;

            app->mainViews.remove (&probe);
            app->shutdown();
            app.reset();
        }

        juce::File recipes() const      { return home.getDataFolder().getChildFile ("recipes"); }
        juce::String log() const        { return home.getDataFolder().getChildFile ("log.txt").loadFileAsString(); }

        juce::Component* view (const char* name)
        {
            return ui_testing::findChild (*app->getMainWindow()->getMainView(), name);
        }

        /** Runs the packaged recipe on the path, as Run does. */
        bool startRun (const char* recipe, const juce::File& item)
        {
            const auto path = recipes().getChildFile (recipe).getFullPathName();
            app->addFiles (juce::StringArray (item.getFullPathName()));
            app->selectRecipe (path, true);

            if (! runMessageLoopUntil ([&] { juce::String selected; app->getCurrentRecipePath (selected); return selected == path; }, 30000))
                return false;

            app->runMainFunction();
            return true;
        }

        /** Presses Cancel once the probe holds the run: the press is made
            after the button's settling time, counted from when the view
            showed it, so that it counts. True once the run knows of it. */
        bool cancelAtTheStep()
        {
            auto* cancel = view ("cancelButton");

            if (cancel == nullptr || ! runMessageLoopUntil ([&] { return cancel->isShowing(); }, 30000))
                return false;

            testing_support::runMessageLoopFor (RunStateButton::settlingMs + 100);

            if (! runMessageLoopUntil ([this] { return probe.reached.load(); }, 60000))
                return false;

            gui_testing::MouseEventWatcher watcher (*cancel);
            return gui_testing::clickAt (watcher, cancel->getScreenBounds().getCentre())
                && runMessageLoopUntil ([this] { return probe.stopSeen.load(); }, 30000);
        }

        testing_support::TemporaryHome home;
        testing_support::TemporaryFolder scratch;
        testing_support::ScopedEnvironment service { "KORVANTIX_SERVICE_SERVER", juce::String ("http://127.0.0.1:9") };
        testing_support::ScopedEnvironment site { "KORVANTIX_WEB_SITE", juce::String ("http://127.0.0.1:9") };
        gui_testing::ProgramStandIn standIn;
        testing_support::FakeAlertPrompt prompts;
        juce::File outputFolder;    // the default one unless a test names one before SetUp
        StopProbe probe;
        std::unique_ptr<KorvantixApplication> app;
    };

    // A stop that comes as the run is about to look into a folder that holds
    // media files: the look it cuts short says nothing of the folder, and
    // the row says the run was cancelled.
    TEST_F (CancelledRun, TheRowOfAFolderWhoseSearchAStopCutShortSaysCancelled)
    {
        const auto folder = scratch.getChildFile ("takes");
        ASSERT_TRUE (folder.getChildFile ("day one/take one.wav").create());
        ASSERT_TRUE (folder.getChildFile ("take two.wav").replaceWithText ("x"));

        // The last thing the run does to the folder's row before it searches it.
        probe.isTheStep = [folder] (const juce::String& call)
        {
            return call.startsWith ("removeFileProperty " + folder.getFullPathName() + " ") && call.endsWith (" file_tooltip");
        };

        ASSERT_TRUE (startRun ("loudness-report.recipe", folder)) << log();
        ASSERT_TRUE (cancelAtTheStep()) << "the run was not held and stopped at its search\n" << log();
        ASSERT_TRUE (runMessageLoopUntil ([this] { return probe.finished.load() > 0; }, 60000)) << log();

        const auto index = probe.step.upToLastOccurrenceOf (" ", false, false).fromLastOccurrenceOf (" ", false, false).getIntValue();
        juce::String status;
        EXPECT_TRUE (runMessageLoopUntil ([&]
        {
            status = {};
            app->getFileProperty (folder.getFullPathName(), index, "file_status", status);
            return status.isNotEmpty();
        }, 30000)) << log();

        EXPECT_EQ (status, "cancelled") << log();
        EXPECT_FALSE (log().contains ("no media files")) << log();

        // The footer says only that: the run found nothing to measure because it was stopped.
        auto* footer = dynamic_cast<juce::Label*> (view ("statusTextLabel"));
        ASSERT_NE (footer, nullptr);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return footer->getText() == "Cancelled"; }, 30000)) << footer->getText();
    }

    class CancelledRunWithALongOutputPath : public CancelledRun
    {
    protected:
        CancelledRunWithALongOutputPath()
        {
            outputFolder = scratch.getFolder();

            for (const auto* name : { "the delivery of the second season", "every episode mixed again for streaming",
                                      "loudness corrected copies for the broadcaster" })
                outputFolder = outputFolder.getChildFile (name);

            outputFolder.createDirectory();
        }
    };

    // Stopped while it writes corrected copies, the check says in the footer
    // where it wrote them and that it was cancelled. The output path takes
    // more than the footer's two lines: its middle gives way, and
    // "(cancelled)" is read whole.
    TEST_F (CancelledRunWithALongOutputPath, TheFooterKeepsCancelledWholeAndShortensThePath)
    {
        // A tone about 2 LU above -23 LUFS: outside the target, and correctable.
        const auto take = scratch.getChildFile ("take one.wav");
        ASSERT_TRUE (gui_testing::writeTone (take));

        probe.isTheStep = [] (const juce::String& call) { return call.startsWith ("setMainMessage Writing a corrected copy of "); };
        ASSERT_TRUE (startRun ("ebu-r128.recipe", take)) << log();

        // The check asks whether to write copies: Return says yes. A key that
        // the window got before the question was built is ignored, so it is
        // sent again until the run goes on to write.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return probe.dialogs.load() > 0; }, 120000)) << log();

        for (int tries = 0; tries < 10 && ! probe.reached.load(); ++tries)
        {
            gui_testing::runProgram (gui_testing::xdotool ({ "key", "Return" }));
            runMessageLoopUntil ([this] { return probe.reached.load(); }, 3000);
        }

        ASSERT_TRUE (cancelAtTheStep()) << "the run was not held and stopped as it wrote\n" << log();
        ASSERT_TRUE (runMessageLoopUntil ([this] { return probe.finished.load() > 0; }, 60000)) << log();

        auto* status = dynamic_cast<StatusLabel*> (view ("statusTextLabel"));
        ASSERT_NE (status, nullptr);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return status->getText().endsWith (" (cancelled)"); }, 30000))
            << status->getText() << "\n" << log();
        EXPECT_TRUE (status->getText().contains (outputFolder.getFullPathName())) << status->getText();

        const auto fitted = status->fittedText();
        const auto shown = fitted.lines.joinIntoString (" ");
        ASSERT_FALSE (fitted.complete) << "the text fits whole: the case shows nothing\n" << shown;
        EXPECT_TRUE (shown.endsWith ("(cancelled)")) << shown << "\nof: " << status->getText();
        EXPECT_TRUE (shown.contains (juce::String ("/") + juce::String::charToString (0x2026) + "/")) << shown;
        EXPECT_TRUE (shown.startsWith (status->getText().upToFirstOccurrenceOf (" written to ", true, false))) << shown;
    }
}
