#include "app/ScriptJobList.h"

ScriptJobList::ScriptJobList (AppListener& app,
                              const ListenerArray<InterfaceUserListener>& views,
                              const ListenerArray<DialogComponentListener>& dialogs)
    : application (app), mainViews (views), dialogViews (dialogs)
{
}

ScriptJobList::~ScriptJobList()
{
    for (auto* job : jobs)
        if (job != nullptr)
            abandoned.add (job);

    jobs.clear (false);

    for (auto* job : abandoned)
    {
        if (job->isRunning())
            continue;

        // Taking it out under the pool's lock waits for the pool to let go of it.
        if (jobPool != nullptr)
            jobPool->removeJob (job, false, 0);

        delete job;
    }
}

void ScriptJobList::setForcedStopBounds (int stopWaitMs, int abortWaitMs) noexcept
{
    forcedStopWaitMs = juce::jmax (0, stopWaitMs);
    forcedAbortWaitMs = juce::jmax (0, abortWaitMs);
}

void ScriptJobList::addJob (std::unique_ptr<ScriptJob> job)
{
    jassert (jobPool != nullptr && job != nullptr);

    if (jobPool == nullptr || job == nullptr)
        return;

    auto* added = jobs.add (job.release());
    jobPool->addJob (added, false);
}

bool ScriptJobList::isJobRunning() const
{
    if (jobPool == nullptr)
        return false;

    // The pool compares the pointer under its lock, so a job that left the
    // pool in between reads as not running.
    auto* first = jobPool->getJob (0);
    return first != nullptr && jobPool->isJobRunning (first);
}

bool ScriptJobList::hasJobs() const
{
    return jobPool != nullptr && jobPool->getNumJobs() > 0;
}

void ScriptJobList::signalAllJobsToStop()
{
    for (auto* job : jobs)
        if (job != nullptr)
            job->signalJobShouldExit();
}

void ScriptJobList::stopAllJobs()
{
    for (auto* job : jobs)
    {
        if (job == nullptr)
            continue;

        // A script may never look at its stop flag (a busy loop, a long
        // native): asked a second time, the run is aborted as at shutdown,
        // which the interpreter and the natives do notice. The thread is
        // left to end on its own.
        if (job->shouldExit() && job->isRunning())
        {
            if (auto* script = job->getScriptListener())
                script->abort (cancelAbortReason);
        }
        else
        {
            job->signalJobShouldExit();
        }
    }

    dialogViews.call ([] (DialogComponentListener& view) { view.closeDialog(); });
}

bool ScriptJobList::waitWhileRunning (const ScriptJob& job, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (job.isRunning())
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= end)
            return false;

        juce::Time::waitForMillisecondCounter (juce::jmin (now + 100, end));
    }

    return true;
}

bool ScriptJobList::detach (ScriptJob& job, int timeoutMs)
{
    // A finished job's thread has let go of its listeners, so this is at once;
    // an abandoned one may be inside a call to the application right now.
    const bool released = job.removeAppListener (&application, juce::jmax (timeoutMs, 1000));

    if (jobPool != nullptr)
        jobPool->removeJob (&job, true, timeoutMs);

    if (dialogScriptListeners != nullptr)
        dialogScriptListeners->remove (job.getScriptListener());

    return released;
}

bool ScriptJobList::isDone (const ScriptJob& job) const
{
    // The pool drops a waiting job whose stop flag is set without running it:
    // such a job never starts, but it has left the pool for good all the same.
    return job.isFinished() || (! job.hasStarted() && jobPool != nullptr && ! jobPool->contains (&job));
}

void ScriptJobList::handleAsyncUpdate()
{
    // Installed tools changed: the cookbook's rows must be rebuilt, and with no
    // other job left the row that asked for the tool is acted on again.
    application.refreshCookbook();

    // An installer run beside the selection leaves the user's recipe and
    // what it showed as they are.
    const auto selected = std::exchange (installerWasSelected, false);

    if (! jobs.isEmpty() || ! selected)
        return;

    application.selectRecipe ({}, true);
    mainViews.call ([] (InterfaceUserListener& view) { view.reselectRecipe(); });
}

void ScriptJobList::cleanupFinishedJobs (bool force)
{
    // The timer keeps firing in any modal loop a listener runs (an alert, a
    // question): a clean-up inside a clean-up would delete the same job twice.
    if (cleaningUp)
        return;

    const juce::ScopedValueSetter<bool> busy (cleaningUp, true);

    for (int index = 0; index < (force ? jobs.size() : juce::jmin (1, jobs.size())); ++index)
    {
        auto* job = jobs[index];

        if (job == nullptr)
            continue;

        if (isDone (*job))
        {
            // One that never ran installed nothing.
            if (job->isInstaller && job->hasStarted())
            {
                installerWasSelected = installerWasSelected || ! job->besideSelection;
                triggerAsyncUpdate();
            }

            detach (*job, 1000);
            jobs.set (index, nullptr, true);
            continue;
        }

        if (! force)
            continue;

        job->signalJobShouldExit();

        if (! waitWhileRunning (*job, forcedStopWaitMs))
        {
            if (auto* script = job->getScriptListener())
                script->abort (shutdownAbortReason);

            waitWhileRunning (*job, forcedAbortWaitMs);
        }

        if (job->isRunning())
        {
            // Deleting it now would pull the object from under its thread.
            if (! detach (*job, 0))
                application.addLogLine ("a recipe run that ignores its stop still reports to the program");

            jobs.set (index, nullptr, false);
            abandoned.add (job);
            continue;
        }

        detach (*job, 1000);
        jobs.set (index, nullptr, true);
    }

    for (int index = jobs.size(); --index >= 0;)
        if (jobs[index] == nullptr)
            jobs.remove (index);
}
