#pragma once

#include "audio/LevelEngine.h"
#include "script/CoreJS_Api.h"
#include "script/ScriptJob.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>

/** One run of one recipe function: joins the recipe with the script header
    and the run environment, runs it in its own interpreter and answers the
    script's native calls.

    Threads: the constructor runs on the thread that starts the run and the
    destructor on the job list's thread (both the message thread). runJob, the
    assembly and the natives run on the pool worker. evaluate is called on the
    worker from inside a native (level-engine progress, tool output) and on the
    message thread by the dialog view while the worker waits inside "dialog"
    (there within callbackTimeLimit): the interpreter never runs on two
    threads at once. abort comes from the
    "abort" native, on the worker or inside a dialog callback on the message
    thread; the alert of the latter is shown by the worker once its "dialog"
    call returns. The started, stop and abort flags are atomic.
*/
class CoreJS : public ScriptJob,
               public CoreJSListener,
               public juce::Thread::Listener
{
public:
    /** The environment texts are JSON; permissionPreset above 0 (a recipe of a
        built-in publisher) starts the run with the system permission given;
        debugDialogs is the monitor state. The caller fills appListeners and
        apiState.appListeners before it hands the job to the pool. */
    CoreJS (const juce::String& script, const juce::String& folders, const juce::String& apps,
            const juce::String& gvar, int permissionPreset, bool debugDialogs,
            const juce::String& entryFunction);
    ~CoreJS() override;

    JobStatus runJob() override;

    /** Evaluates a call of a function the recipe itself declares; anything
        else only logs the name followed by " does not exist", once per name
        and run. After an abort nothing is evaluated. */
    void evaluate (const juce::String& code, juce::var& result) override;

    /** The same for a call whose arguments are handed over as they are. */
    void callFunction (const juce::String& name, const juce::Array<juce::var>& arguments, juce::var& result) override;

    /** Logs, alerts and stops the run for good. */
    void abort (const juce::String& reason) override;

    void exitSignalSent() override {}

    CoreJSListener* getScriptListener() noexcept override  { return this; }
    bool isRunningScript() const override                   { return isRunning(); }
    bool removeAppListener (AppListener* listener, int timeoutMs) override;

    /** AppListener::addLogLine on every entry of appListeners. */
    void logLine (const juce::String& text);

    /** The listeners the job reports its run to. Locked: the job list takes
        the application out on the message thread, also from a job whose
        thread still runs. */
    LockedListenerArray<AppListener> appListeners;

    /** The native-call state; its appListeners receive what the natives report. */
    CoreJS_Api apiState;

    /** How long a callback evaluated on the message thread (a dialog
        callback) may take before the run is aborted. Set before the run
        starts. */
    juce::RelativeTime callbackTimeLimit = juce::RelativeTime::seconds (3.0);

    //==============================================================================
    bool hasAborted() const noexcept                        { return aborted.load(); }

    /** The script as it stands: the recipe text before the run, the assembled
        script with its entry call afterwards. */
    const juce::String& getScriptText() const noexcept      { return scriptText; }

    /** The recipe's function names with their parameter counts. */
    const std::map<juce::String, int>& getRecipeFunctions() const noexcept { return recipeFunctions; }

    /** The function names and parameter counts found on the text's lines. */
    static std::map<juce::String, int> scanRecipeFunctions (const juce::String& text);

private:
    class CoreJS_Interface;
    class ScriptJson;

    void prepareScript();
    juce::String executeScript();
    juce::var evaluateCall (const juce::String& code, juce::String& error);

    /** Runs a call of the named recipe function under the checks every
        callback passes; describe gives its text for a log line. */
    juce::var callRecipeFunction (const juce::String& name, const std::function<juce::var (juce::Result&)>& run,
                                  const std::function<juce::String()>& describe, juce::String& error);

    juce::var apiCall (const NativeArguments& args);
    juce::var dispatchNativeCall (const NativeArguments& args);
    void showAlert (const juce::String& reason);
    void showDeferredAlert();

    juce::String scriptText, foldersText, appsText, gvarText, entryFunction;
    const int permissionPreset;
    const bool debugDialogs;
    std::map<juce::String, int> recipeFunctions;

    // The handle texts written into the script's callptr and apiptr.
    juce::String entryHandle, jobHandle;

    std::atomic<bool> aborted { false };

    // The thread waiting inside a native call, if any: an abort from another
    // thread meanwhile (a dialog callback) leaves its alert to that thread.
    std::atomic<juce::Thread::ThreadID> nativeCallThread { nullptr };

    // The reason of such an abort, until the waiting thread alerts it.
    juce::CriticalSection deferredAlertLock;
    juce::String deferredAlert;

    // Names of callbacks already logged as missing in this run.
    juce::CriticalSection missingFunctionsLock;
    std::set<juce::String> missingFunctionsReported;

    LevelEngine levelEngine;
    std::unique_ptr<juce::JavascriptEngine> engine;

    JUCE_DECLARE_NON_COPYABLE (CoreJS)
};
