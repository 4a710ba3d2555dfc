// The program's own window under Xvfb, with the application object behind it.

#include <gtest/gtest.h>

#include "app/KorvantixApplication.h"
#include "app/UserWindow.h"
#include "script/CoreJS.h"
#include "script/ScriptThreadStack.h"
#include "support/FakePrompts.h"
#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"

#include "GuiTestSupport.h"
#include "ui/UiTestSupport.h"

namespace
{
    using testing_support::TemporaryHome;

    /** The application object without the framework's start-up, in a home of its own. */
    struct UserWindow : public testing::Test
    {
        UserWindow()    { app.setAlertPrompt (prompts); }

        /** Runs the recipe's main on the job list's pool, reporting to the
            application and to the window's dialog view as a run does. */
        CoreJS& startRun (KorvantixApplication::UserWindow& window, const juce::String& mainBody)
        {
            app.getJobList().setPool (&pool);
            auto job = std::make_unique<CoreJS> ("header={\n\"title\": \"Window test\",\n\"functions\": \"main\"\n};\n"
                                                 "function main() {\n" + mainBody + "\n}\n",
                                                 R"({"home": "/home/user"})", "{}", R"({"flavour": true})", 0, false, "main");
            job->appListeners.add (&app);
            job->apiState.appListeners.add (&app);
            window.getMainView()->getDialogView().scriptListeners.add (job->getScriptListener());
            auto* running = job.get();
            app.getJobList().addJob (std::move (job));
            return *running;
        }

        juce::String log() const    { return home.getDataFolder().getChildFile ("log.txt").loadFileAsString(); }

        /** Stops what still runs and lets go of the window's views. */
        void endRunsAndWindow (std::unique_ptr<KorvantixApplication::UserWindow>& window)
        {
            app.getJobList().cleanupFinishedJobs (true);
            app.getJobList().setPool (nullptr);
            window.reset();
            app.mainViews.clear();
            app.dialogViews.clear();
        }

        gui_testing::ProgramStandIn standIn;
        TemporaryHome home;
        testing_support::FakeAlertPrompt prompts;
        KorvantixApplication app;
        juce::ThreadPool pool { 1, scriptJobThreadStackSize };
    };

    TEST_F (UserWindow, TheFocusComingBackWhileTheMainViewGoesReachesNothingOfIt)
    {
        {
            // When the child that had the keyboard goes, the focus comes back
            // to the window while the main view takes its children down, after
            // its dialog view is gone; the view's listeners hear of its
            // deletion at that same stage, so one stands in for the focus.
            struct FocusOnTheWayOut : juce::ComponentListener
            {
                explicit FocusOnTheWayOut (KorvantixApplication::UserWindow& w) : window (w) {}

                void componentBeingDeleted (juce::Component&) override
                {
                    // Its members are gone by now: the window must not hand it out.
                    EXPECT_EQ (window.getMainView(), nullptr);
                    window.focusGained (juce::Component::focusChangedDirectly);
                    ++calls;
                }

                KorvantixApplication::UserWindow& window;
                int calls = 0;
            };

            auto window = std::make_unique<KorvantixApplication::UserWindow> ("korvantix.app", app);
            ASSERT_NE (window->getMainView(), nullptr);
            FocusOnTheWayOut listener (*window);
            window->getMainView()->addComponentListener (&listener);

            window.reset();
            app.mainViews.clear();
            app.dialogViews.clear();
            EXPECT_EQ (listener.calls, 1);
        }
    }

    // The quit ends the open dialog at once, before the quit message: the
    // recipe waiting in it must know by then that its run is stopped, or it
    // goes on (a busy machine gives it all the time it needs) and asks again.
    TEST_F (UserWindow, AQuitEndsTheOpenDialogOnlyOnceTheRunKnowsItIsStopped)
    {
        auto window = std::make_unique<KorvantixApplication::UserWindow> ("korvantix.app", app);
        auto& dialogView = window->getMainView()->getDialogView();

        startRun (*window, R"JS(
    var r = dialog({ "ok": { "type": "button", "label": "okay", "returns": 1 } });
    echo(isCanceled() ? "the stop was seen" : "the stop was not seen");
)JS");

        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return dialogView.isDialogActive(); }, 20000));

        // Nothing stops the run from now on but the quit.
        window->closeDialogForQuit();

        // The application's own clean-up deletes a finished job at its next
        // tick: the pool, not the job, says when the run is over.
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! app.getJobList().hasJobs(); }, 20000));
        EXPECT_TRUE (log().contains ("the stop was seen")) << log();

        endRunsAndWindow (window);
    }

    // Quit is greyed while a recipe runs, and its key does nothing: the
    // footer says why.
    TEST_F (UserWindow, TheQuitKeyWhileARecipeRunsSaysWhyInTheFooter)
    {
        auto window = std::make_unique<KorvantixApplication::UserWindow> ("korvantix.app", app);
        window->addListener (&app);     // the commands ask the application whether jobs exist
        ASSERT_TRUE (gui_testing::waitUntilWindowIsReady (*window));

        auto& run = startRun (*window, "while (!isCanceled()) sleepMs(20);");
        bool jobsExist = false;
        app.hasJobs (jobsExist);
        ASSERT_TRUE (jobsExist);

        auto* status = dynamic_cast<juce::Label*> (ui_testing::findChild (*window->getMainView(), "statusTextLabel"));
        ASSERT_NE (status, nullptr);
        const juce::String expected ("a recipe is running: press Cancel first");

        // A key sent before the server gave the window the keyboard is lost: it is sent again.
        bool said = false;

        for (int tries = 0; tries < 6 && ! said; ++tries)
        {
            gui_testing::runProgram (gui_testing::xdotool ({ "key", "ctrl+q" }));
            said = testing_support::runMessageLoopUntil ([&] { return status->getText() == expected; }, 5000);
        }

        EXPECT_TRUE (said) << "the status line reads: " << status->getText();
        EXPECT_FALSE (run.isFinished());

        endRunsAndWindow (window);
    }
}
