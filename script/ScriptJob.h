#pragma once

#include "app/AppListener.h"
#include "script/CoreJSListener.h"
#include "script/ScriptThreadStack.h"

#include <atomic>

/** What the application's job list needs of a script job: a pool job that
    remembers that its run began, says whether it runs an installer, offers its
    way back into the script and can be detached from the application.
    CoreJS is the real one; tests use small fakes.

    Threads: the pool's worker runs the job and sets the started flag first;
    the job list reads it and isRunning on the message thread, and detaches and
    deletes the job there.
*/
class ScriptJob : public juce::ThreadPoolJob
{
public:
    explicit ScriptJob (const juce::String& jobName) : juce::ThreadPoolJob (jobName) {}

    bool hasStarted() const noexcept   { return started.load(); }

    /** Started and no longer run by the pool: safe to delete. */
    bool isFinished() const noexcept   { return hasStarted() && ! isRunning(); }

    /** The listener the dialog view delivers events to. */
    virtual CoreJSListener* getScriptListener() noexcept = 0;

    /** Removes the listener from every AppListener array of the job, once no
        call of the job's thread is inside it; false when such a call was
        still running after timeoutMs (the listener then stays). */
    virtual bool removeAppListener (AppListener* listener, int timeoutMs) = 0;

    /** Set by the starter after construction when the recipe's "type" is "installer". */
    bool isInstaller = false;

    /** Set by the starter for an installer run beside the current recipe (not
        made current for the run): its end leaves the selection as it is. */
    bool besideSelection = false;

protected:
    /** The first step of every run. */
    void markStarted() noexcept        { started.exchange (true); }

private:
    std::atomic<bool> started { false };
};
