/*
 * Runs the script job list against a real thread pool with fake jobs, listeners and views. A job
 * is registered as a script listener and handed to the list, runs on the pool's single thread, and
 * stays in the list after it has ended until a clean-up call detaches and deletes it. The tests
 * pump the message loop until a job reaches a wanted state, then call the clean-up or the stop
 * directly, as the timer or a key press would. Flags copied from a job beforehand tell whether it
 * was deleted, since the job itself may be gone by then.
 */
#include <gtest/gtest.h>

#include "app/ScriptJobList.h"
#include "FakeScriptJob.h"
#include "support/FakeAppListener.h"
#include "support/FakeViews.h"
#include "support/TestEnvironment.h"

#include <memory>

namespace
{
    using testing_support::FakeAppListener;
    using testing_support::FakeDialogComponentListener;
    using testing_support::FakeInterfaceUserListener;
    using testing_support::runMessageLoopUntil;
    using testing_support::FakeScriptJob;

    class ScriptJobListTest : public testing::Test
    {
    protected:
        // The members, the list among them, are already built when this body runs; the views, the
        // pool and the script listeners are connected here, before a test adds its first job.
        ScriptJobListTest()
        {
            mainViews.add (&mainView);
            dialogViews.add (&dialogView);
            jobs.setPool (&pool);
            jobs.setDialogScriptListeners (&scriptListeners);
        }

        // Sets the job up completely before handing it over, because the pool may start it at once
        // on its own thread. The returned reference is valid only until a clean-up deletes the
        // job, so tests that look further copy its deleted flag first.
        FakeScriptJob& add (FakeScriptJob::Behaviour behaviour, bool installer = false)
        {
            auto job = std::make_unique<FakeScriptJob> (behaviour, application);
            job->isInstaller = installer;
            scriptListeners.add (job.get());

            // Taken before the move, which leaves the unique_ptr empty.
            auto& added = *job;
            jobs.addJob (std::move (job));
            return added;
        }

        // An empty pool does not mean an empty list: ended jobs leave the pool by themselves but
        // stay in the list until a clean-up.
        bool waitForPoolToEmpty()       { return runMessageLoopUntil ([this] { return pool.getNumJobs() == 0; }); }

        // One thread, so a job that keeps running holds back those queued behind it; several tests
        // rely on that to keep a job waiting. Declared first and so destroyed last, after the list
        // that works with it.
        juce::ThreadPool pool { 1 };
        FakeAppListener application;
        FakeInterfaceUserListener mainView;
        FakeDialogComponentListener dialogView;
        ListenerArray<InterfaceUserListener> mainViews;
        ListenerArray<DialogComponentListener> dialogViews;
        ListenerArray<CoreJSListener> scriptListeners;
        std::unique_ptr<ScriptJobList> list = std::make_unique<ScriptJobList> (application, mainViews, dialogViews);
        // A short name for the list. It dangles once a test resets the pointer, so nothing may use
        // it after that.
        ScriptJobList& jobs = *list;
    };

    TEST_F (ScriptJobListTest, EachTickRemovesOneFinishedJob)
    {
        auto& first = add (FakeScriptJob::Behaviour::endAtOnce);
        auto& second = add (FakeScriptJob::Behaviour::endAtOnce);
        const auto firstDeleted = first.deleted, secondDeleted = second.deleted;
        // Both must have ended before the tick; otherwise the second could stay merely because it
        // was still running.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return first.isFinished() && second.isFinished(); }));

        jobs.cleanupFinishedJobs (false);

        EXPECT_TRUE (firstDeleted->load());
        EXPECT_FALSE (secondDeleted->load());
        ASSERT_EQ (jobs.size(), 1);
        // The job added first goes first.
        EXPECT_EQ (jobs.getJob (0), &second);
        EXPECT_EQ (scriptListeners.size(), 1);

        // The job lets go of the application before it goes.
        EXPECT_EQ (second.appListeners.size(), 1);

        jobs.cleanupFinishedJobs (false);

        EXPECT_TRUE (secondDeleted->load());
        EXPECT_TRUE (jobs.isEmpty());
        EXPECT_TRUE (scriptListeners.isEmpty());
    }

    TEST_F (ScriptJobListTest, TheTickLeavesJobsThatHaveNotFinished)
    {
        auto& running = add (FakeScriptJob::Behaviour::runUntilStopped);
        auto& waiting = add (FakeScriptJob::Behaviour::endAtOnce);
        const auto runningDeleted = running.deleted, waitingDeleted = waiting.deleted;
        // Once the first job runs, the only thread is taken and the second cannot start.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return running.hasStarted(); }));

        jobs.cleanupFinishedJobs (false);

        EXPECT_EQ (jobs.size(), 2);
        EXPECT_FALSE (waiting.hasStarted());
        EXPECT_FALSE (runningDeleted->load() || waitingDeleted->load());

        // The forced clean-up stops the running one and takes the waiting one out of the pool unrun.
        jobs.cleanupFinishedJobs (true);

        EXPECT_TRUE (jobs.isEmpty());
        EXPECT_TRUE (runningDeleted->load());
        EXPECT_TRUE (waitingDeleted->load());
        EXPECT_EQ (pool.getNumJobs(), 0);
        EXPECT_TRUE (scriptListeners.isEmpty());
        EXPECT_EQ (jobs.getNumAbandonedJobs(), 0);
    }

    TEST_F (ScriptJobListTest, AJobStoppedWhileWaitingIsCleanedUpAndDoesNotBlockTheNext)
    {
        // The pool drops a waiting job whose stop flag is set without ever
        // running it; the tick must still take it away, or every job behind
        // it stays in the list for good.
        auto& running = add (FakeScriptJob::Behaviour::runUntilReleased);
        auto& waiting = add (FakeScriptJob::Behaviour::endAtOnce, true);
        const auto runningDeleted = running.deleted, waitingDeleted = waiting.deleted;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return running.hasStarted(); }));

        // The flag has to be set while the first job still holds the thread. Released first, it
        // could make room for the waiting job to start.
        jobs.stopAllJobs();
        running.released = true;
        ASSERT_TRUE (waitForPoolToEmpty());
        ASSERT_FALSE (waiting.hasStarted());

        // Joins the list as the third entry, behind the job that ended and the one that was
        // dropped.
        auto& later = add (FakeScriptJob::Behaviour::endAtOnce);
        const auto laterDeleted = later.deleted;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return later.isFinished(); }));

        application.clearCalls();

        // One job goes per tick, so three ticks are just enough for three jobs; a tick spent
        // without a removal would leave one behind.
        for (int tick = 0; tick < 3; ++tick)
            jobs.cleanupFinishedJobs (false);

        EXPECT_TRUE (runningDeleted->load());
        EXPECT_TRUE (waitingDeleted->load());
        EXPECT_TRUE (laterDeleted->load());
        EXPECT_TRUE (jobs.isEmpty());
        EXPECT_TRUE (scriptListeners.isEmpty());

        // An installer that never ran installed nothing: no cookbook rebuild.
        EXPECT_EQ (application.countCallsOf ("refreshCookbook"), 0);
    }

    TEST_F (ScriptJobListTest, RunningAndExistingFollowThePoolsFirstJob)
    {
        EXPECT_FALSE (jobs.isJobRunning());
        EXPECT_FALSE (jobs.hasJobs());

        // A job of the pool's own keeps its thread busy, so ours waits at the front.
        std::atomic<bool> releaseBlocker { false }, blockerRuns { false };
        // Added straight to the pool, so the list does not know it. The lambda refers to local
        // flags and must have ended before the test returns; releasing it below sees to that.
        pool.addJob ([&] { blockerRuns = true; while (! releaseBlocker) juce::Thread::sleep (1); });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return blockerRuns.load(); }));

        auto& job = add (FakeScriptJob::Behaviour::runUntilStopped);
        // The waiting job now stands before the running blocker in the pool's order, but cannot
        // start while the thread is busy. That gives a first job that exists and does not run:
        // hasJobs is true, isJobRunning false.
        pool.moveJobToFront (&job);

        EXPECT_FALSE (jobs.isJobRunning());
        EXPECT_TRUE (jobs.hasJobs());

        releaseBlocker = true;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return job.hasStarted(); }));

        EXPECT_TRUE (jobs.isJobRunning());
        EXPECT_TRUE (jobs.hasJobs());

        jobs.stopAllJobs();
        ASSERT_TRUE (waitForPoolToEmpty());

        // Both answers follow the pool, which is empty now, while size still counts the ended job
        // in the list.
        EXPECT_FALSE (jobs.isJobRunning());
        EXPECT_FALSE (jobs.hasJobs());
        EXPECT_EQ (jobs.size(), 1);      // the tick removes it, not the stop

        jobs.cleanupFinishedJobs (false);
        EXPECT_TRUE (jobs.isEmpty());
    }

    TEST_F (ScriptJobListTest, StopAllJobsSignalsEveryJobAndClosesDialogs)
    {
        // Stopping closes the dialogs even with no job present. This call is the first of the two
        // counted at the end.
        jobs.stopAllJobs();
        EXPECT_EQ (dialogView.getCalls(), juce::StringArray ("closeDialog()"));

        auto& first = add (FakeScriptJob::Behaviour::runUntilStopped);
        auto& second = add (FakeScriptJob::Behaviour::runUntilStopped);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return first.hasStarted(); }));

        jobs.stopAllJobs();

        // One job is running and the other still waits for the thread; the stop flag reaches both.
        EXPECT_TRUE (first.shouldExit());
        EXPECT_TRUE (second.shouldExit());
        EXPECT_EQ (dialogView.countCallsOf ("closeDialog"), 2);
        // The running job ends on its flag and the waiting one is dropped, so no thread is busy
        // when the fixture is torn down.
        ASSERT_TRUE (waitForPoolToEmpty());
    }

    TEST_F (ScriptJobListTest, ASecondStopAbortsAJobThatIgnoresTheFirst)
    {
        // This fake does not end on the stop flag, so the first press leaves it running and the
        // second has something to abort.
        auto& job = add (FakeScriptJob::Behaviour::runUntilAborted);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return job.hasStarted(); }));

        jobs.stopAllJobs();
        EXPECT_TRUE (job.shouldExit());
        EXPECT_FALSE (job.aborted.load()) << "the first press only asks";

        jobs.stopAllJobs();
        EXPECT_TRUE (job.aborted.load());
        // The reason tells this abort from the one of the forced clean-up, which gives
        // shutdownAbortReason.
        EXPECT_EQ (job.abortReason, ScriptJobList::cancelAbortReason);
        ASSERT_TRUE (waitForPoolToEmpty());

        // A job that has ended is not aborted by a later press.
        auto& stopped = add (FakeScriptJob::Behaviour::runUntilStopped);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return stopped.hasStarted(); }));
        jobs.stopAllJobs();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! stopped.isRunning(); }));
        // The job still carries the stop flag from the press before and is still in the list, as
        // no clean-up has run; having ended is what spares it from the abort.
        jobs.stopAllJobs();
        EXPECT_FALSE (stopped.aborted.load());
        ASSERT_TRUE (waitForPoolToEmpty());
    }

    TEST_F (ScriptJobListTest, AFinishedInstallerRefreshesTheCookbookOnceTheMessageLoopGetsThere)
    {
        auto& installer = add (FakeScriptJob::Behaviour::endAtOnce, true);
        auto& other = add (FakeScriptJob::Behaviour::runUntilStopped);
        const auto installerDeleted = installer.deleted;
        // The second job can start only when the installer has given up the thread, so the
        // installer is done and a job remains beside it.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return installer.isFinished() && other.hasStarted(); }));

        // What follows may ask questions in modal loops: none of it runs
        // inside the clean-up, which has let go of the job by then.
        jobs.cleanupFinishedJobs (false);

        EXPECT_TRUE (installerDeleted->load());
        EXPECT_TRUE (application.getCalls().isEmpty());

        // Another job is still there: the cookbook is rebuilt, the selection stays.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return application.countCallsOf ("refreshCookbook") > 0; }));
        EXPECT_EQ (application.getCalls(), juce::StringArray ("refreshCookbook()"));
        // The view is asked to select again only when the list has become empty, and the other job
        // is still in it.
        EXPECT_EQ (mainView.countCallsOf ("reselectRecipe"), 0);

        // Queued behind the job that still runs; it gets the thread once that one is told to exit
        // on the next line.
        auto& lastInstaller = add (FakeScriptJob::Behaviour::endAtOnce, true);
        other.signalJobShouldExit();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return lastInstaller.isFinished(); }));

        application.clearCalls();
        jobs.cleanupFinishedJobs (false);   // the stopped job, not an installer
        EXPECT_TRUE (application.getCalls().isEmpty());

        // The last job: the selection is cleared and the remembered row acted on again.
        jobs.cleanupFinishedJobs (false);
        EXPECT_TRUE (jobs.isEmpty());
        EXPECT_TRUE (mainView.getCalls().isEmpty());

        // The view's call is waited for, not the refresh, because both calls to the application
        // must have been recorded by the time it is seen.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return mainView.countCallsOf ("reselectRecipe") > 0; }));
        EXPECT_EQ (application.getCalls(), juce::StringArray ({ "refreshCookbook()", "selectRecipe(, true)" }));
        EXPECT_EQ (mainView.getCalls(), juce::StringArray ("reselectRecipe()"));
    }

    // The settings view runs an installer beside the user's recipe: its end
    // rebuilds the cookbook and leaves the selection and what it showed.
    TEST_F (ScriptJobListTest, AnInstallerRunBesideTheSelectionLeavesItAlone)
    {
        auto& beside = add (FakeScriptJob::Behaviour::endAtOnce, true);
        // The job may already have ended here. What counts is that the flag is set before the
        // clean-up, which decides what follows from the job's end.
        beside.besideSelection = true;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return beside.isFinished(); }));

        // The list becomes empty here, which after an ordinary installer would clear the
        // selection; the flag keeps that from happening.
        jobs.cleanupFinishedJobs (false);
        EXPECT_TRUE (jobs.isEmpty());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return application.countCallsOf ("refreshCookbook") > 0; }));

        // A selected installer after it still clears the selection: the flag
        // is the finished job's own.
        auto& selected = add (FakeScriptJob::Behaviour::endAtOnce, true);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return selected.isFinished(); }));
        jobs.cleanupFinishedJobs (false);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return mainView.countCallsOf ("reselectRecipe") > 0; }));

        // The first refresh belongs to the job run beside the selection, the second refresh and
        // the selectRecipe to the selected one.
        EXPECT_EQ (application.getCalls(), juce::StringArray ({ "refreshCookbook()", "refreshCookbook()", "selectRecipe(, true)" }));
        EXPECT_EQ (mainView.getCalls(), juce::StringArray ("reselectRecipe()"));
    }

    TEST_F (ScriptJobListTest, ACleanUpCalledWhileOneRunsLeavesEveryJobAlone)
    {
        // The timer fires in any modal loop a listener runs during the clean-up.
        auto& installer = add (FakeScriptJob::Behaviour::endAtOnce, true);
        auto& next = add (FakeScriptJob::Behaviour::runUntilStopped);
        const auto installerDeleted = installer.deleted, nextDeleted = next.deleted;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return installer.isFinished() && next.hasStarted(); }));

        int detaches = 0;
        // Called while the clean-up takes the job out. Only the first call goes back into the
        // clean-up, so a failing guard shows as a count above one and not as endless recursion.
        installer.onDetach = [&]
        {
            if (++detaches == 1)
            {
                // Both forms are tried from inside: the plain one could take the same finished job
                // a second time, the forced one could also stop the job that still runs.
                jobs.cleanupFinishedJobs (false);
                jobs.cleanupFinishedJobs (true);
            }
        };

        jobs.cleanupFinishedJobs (false);

        EXPECT_EQ (detaches, 1) << "the job was detached again from inside its own clean-up";
        EXPECT_TRUE (installerDeleted->load());
        EXPECT_FALSE (nextDeleted->load());
        EXPECT_FALSE (next.shouldExit()) << "the inner forced clean-up stopped the next job";
        ASSERT_EQ (jobs.size(), 1);
        EXPECT_EQ (jobs.getJob (0), &next);

        // The inner calls left this job running, so it is ended by its own flag and then removed
        // by an ordinary tick, which also shows that the clean-up works again after the nested
        // calls.
        next.signalJobShouldExit();
        ASSERT_TRUE (waitForPoolToEmpty());
        jobs.cleanupFinishedJobs (false);
        EXPECT_TRUE (jobs.isEmpty());
        EXPECT_TRUE (nextDeleted->load());
    }

    TEST_F (ScriptJobListTest, AJobThatIgnoresItsStopFlagIsAborted)
    {
        // Set before the forced clean-up, which would otherwise use the list's own bounds.
        jobs.setForcedStopBounds (100, 2000);
        auto& job = add (FakeScriptJob::Behaviour::runUntilAborted);
        const auto deleted = job.deleted;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return job.hasStarted(); }));

        // One forced call goes through both steps, the stop flag and then the abort, where
        // stopAllJobs needs two presses. The job obeys the abort, so it is deleted and does not
        // count as abandoned.
        jobs.cleanupFinishedJobs (true);

        EXPECT_TRUE (deleted->load());
        EXPECT_TRUE (jobs.isEmpty());
        EXPECT_EQ (jobs.getNumAbandonedJobs(), 0);
    }

    TEST_F (ScriptJobListTest, AJobThatIgnoresEverythingIsLeftUndeletedButDetached)
    {
        jobs.setForcedStopBounds (100, 100);
        auto& job = add (FakeScriptJob::Behaviour::runUntilReleased);
        job.reportsWhileRunning = true;
        const auto deleted = job.deleted;
        // The first report proves that the job runs and is connected to the application, so the
        // silence checked later means something.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return application.countCallsOf ("setProgress") > 0; }));

        // The job never ends by itself: a wait that did not give up hangs
        // here until ctest's time-out.
        jobs.cleanupFinishedJobs (true);

        EXPECT_TRUE (job.aborted.load());
        EXPECT_EQ (job.abortReason, ScriptJobList::shutdownAbortReason);
        // The worker is still executing in this object, so deleting it would pull it from under
        // the thread. It leaves the list and is counted as abandoned.
        EXPECT_FALSE (deleted->load());
        EXPECT_TRUE (jobs.isEmpty());
        EXPECT_EQ (jobs.getNumAbandonedJobs(), 1);
        // Detached on both sides: the job has no application to call, and the script listeners no
        // longer hold the job.
        EXPECT_TRUE (job.appListeners.isEmpty());
        EXPECT_FALSE (scriptListeners.contains (&job));

        // Its thread goes on without reaching the application.
        const auto reported = application.countCallsOf ("setProgress");
        const auto loops = job.loops.load();
        // Gives the job more than ten further rounds in which to report; from a count of 40 the
        // wait ends at 51. Only then does an unchanged number of setProgress calls prove anything.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return job.loops.load() > loops + 10; }));
        EXPECT_EQ (application.countCallsOf ("setProgress"), reported);

        // Once it has stopped at last, the list's end deletes it.
        job.released = true;
        ASSERT_TRUE (waitForPoolToEmpty());
        // The job must no longer be running before the list's end may delete it.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! job.isRunning(); }));

        // Destroys the list here rather than with the fixture, so that the deletion can be
        // checked. The copied flag is read afterwards, not the job.
        list.reset();
        EXPECT_TRUE (deleted->load());
    }

    TEST_F (ScriptJobListTest, AnAbandonedJobCaughtInsideACallKeepsItsListenerAndIsLogged)
    {
        // The worker is inside a call to the application that does not return:
        // taking the listener out now would leave that call running in it.
        std::atomic<bool> inside { false }, letGo { false };
        // Runs on the job's thread and holds it inside its first setProgress until letGo is set;
        // calls after that pass straight through. The flags are atomic because the test reads and
        // sets them from its own thread.
        application.onCall = [&] (const juce::String& call)
        {
            if (call.startsWith ("setProgress") && ! letGo.load())
            {
                inside = true;
                while (! letGo.load())
                    juce::Thread::sleep (1);
            }
        };

        jobs.setForcedStopBounds (100, 100);
        auto& job = add (FakeScriptJob::Behaviour::runUntilReleased);
        job.reportsWhileRunning = true;
        // Only the worker sets this flag, so the job is certainly inside the call when the
        // clean-up begins.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return inside.load(); }));

        jobs.cleanupFinishedJobs (true);

        EXPECT_EQ (jobs.getNumAbandonedJobs(), 1);
        // Unlike the abandoned job of the test before, this one stays connected, and the log line
        // below records that it can still reach the program.
        EXPECT_TRUE (job.appListeners.contains (&application));
        EXPECT_TRUE (application.getLogLines().contains ("a recipe run that ignores its stop still reports to the program"));

        // Has to be set as well as released: while the worker is held in the call it cannot get
        // back to the point where it sees its release.
        letGo = true;
        job.released = true;
        // The callback refers to locals of this test, so the worker must be done with it before
        // they go out of scope.
        ASSERT_TRUE (waitForPoolToEmpty());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! job.isRunning(); }));
    }
}
