#pragma once

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "script/ScriptJob.h"
#include "ui/DialogComponentListener.h"
#include "ui/InterfaceUserListener.h"

/** The script jobs the application owns: every run of a recipe function is
    one job, handed to the one-thread job pool, which runs it but never deletes
    it. The list answers whether a job runs or exists, stops jobs, and deletes
    finished ones: one per timer tick while the program runs, all of them at
    shutdown.

    At shutdown a job that ignores its stop flag is waited for only so long;
    then it is aborted through its script listener, waited for a little more,
    and if it still runs it is detached but not deleted (the object stays
    alive so the thread never runs on freed memory; the application then
    keeps the pool and ends the process without stopping the thread). Its application listener is taken out under
    the job's own lock, so the thread never reaches the application again.

    What follows a finished installer (the cookbook rebuild and acting on
    the row that asked for the tool, which may ask questions in modal loops)
    is posted to the message loop: no modal loop runs inside a clean-up, and
    a clean-up called while one runs returns at once.

    Threads: message thread only. The pool's worker runs the jobs; the list
    reads their started and running flags (both atomic) and deletes a job
    only once the pool has let go of it.
*/
class ScriptJobList : private juce::AsyncUpdater
{
public:
    ScriptJobList (AppListener& application,
                   const ListenerArray<InterfaceUserListener>& mainViews,
                   const ListenerArray<DialogComponentListener>& dialogViews);

    /** Deletes every job it still holds or abandoned that no longer runs; a
        job that still runs is left alone. */
    ~ScriptJobList() override;

    /** The pool the jobs run on; nullptr while there is none. */
    void setPool (juce::ThreadPool* pool) noexcept          { jobPool = pool; }

    /** The dialog view's script listeners, from which a deleted job's listener
        is removed; nullptr while there is no dialog view. */
    void setDialogScriptListeners (ListenerArray<CoreJSListener>* listeners) noexcept  { dialogScriptListeners = listeners; }

    /** How long a forced clean-up waits for a job after its stop signal, and
        after the abort that follows. */
    void setForcedStopBounds (int stopWaitMs, int abortWaitMs) noexcept;

    /** Takes the job over and hands it to the pool (which must exist). */
    void addJob (std::unique_ptr<ScriptJob> job);

    int size() const noexcept                               { return jobs.size(); }
    bool isEmpty() const noexcept                           { return jobs.isEmpty(); }
    ScriptJob* getJob (int index) const noexcept            { return jobs[index]; }

    /** The pool's first job exists and runs. */
    bool isJobRunning() const;

    /** The pool holds any job. */
    bool hasJobs() const;

    /** Sets every job's stop flag and nothing more: for an ending session,
        whose clean-up waits for the jobs, so that a run learns of its stop
        before a dialog it waits in ends. */
    void signalAllJobsToStop();

    /** Signals every job to stop and asks every dialog view to close its
        dialog. A job already signalled that still runs is aborted instead
        (cancelAbortReason), so a second Cancel ends a script that ignores
        its stop flag. */
    void stopAllJobs();

    /** Without force: deletes the first job when it has finished (or was
        stopped before it started, which the pool drops unrun). With force:
        every job, stopping the ones that have not finished (see the class
        comment for the bound). A finished installer job makes the cookbook
        rebuild and, with no other job left, the selection clear and the
        cookbook act on its row again, once the message loop gets there. */
    void cleanupFinishedJobs (bool force);

    /** Jobs a forced clean-up had to leave running. */
    int getNumAbandonedJobs() const noexcept                { return abandoned.size(); }

    static constexpr const char* shutdownAbortReason = "stopped: the program is closing";
    static constexpr const char* cancelAbortReason = "stopped: Cancel was pressed again";

private:
    bool isDone (const ScriptJob& job) const;
    void handleAsyncUpdate() override;
    bool detach (ScriptJob& job, int timeoutMs);
    bool waitWhileRunning (const ScriptJob& job, int timeoutMs) const;

    AppListener& application;
    const ListenerArray<InterfaceUserListener>& mainViews;
    const ListenerArray<DialogComponentListener>& dialogViews;
    juce::ThreadPool* jobPool = nullptr;
    ListenerArray<CoreJSListener>* dialogScriptListeners = nullptr;
    int forcedStopWaitMs = 5000, forcedAbortWaitMs = 2000;

    juce::OwnedArray<ScriptJob> jobs;
    juce::Array<ScriptJob*> abandoned;
    bool cleaningUp = false;

    // A finished installer was the current recipe (not run beside it); the
    // message thread only.
    bool installerWasSelected = false;

    JUCE_DECLARE_NON_COPYABLE (ScriptJobList)
};
