#pragma once

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "platform/FileBoundary.h"
#include "platform/Landlock.h"
#include "script/CoreJSListener.h"
#include "script/NativeArguments.h"
#include "script/ScriptPermissions.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>

class DesktopOpener;

class CoreJS;

/** The native-call state of one script job: the job's online flag, its own
    listener, the application listeners the natives report to, the run's
    permission state and its work folders (the file boundary). Its dispatch
    answers every name of the native table.

    Threads: the starter fills appListeners before the job is queued and the
    job list removes its listener after the job has finished, or while the
    thread of a job it gave up on still runs (message thread; the array is
    locked for that).
    Natives run on the thread that runs the calling script code: the pool
    worker, or the message thread while the dialog view evaluates a callback
    and the worker waits inside "dialog"; the two never overlap.
*/
class CoreJS_Api
{
public:
    CoreJS_Api (CoreJS& owner, int permissionPreset, bool debugDialogs, bool trustedFlavour,
                const juce::String& recipeTitle);
    ~CoreJS_Api();

    /** Runs the native when one of the table's names matches (ignoring case)
        and returns true with its value in result; false leaves result alone. */
    bool dispatch (const NativeArguments& args, juce::var& result);

    /** Whether the maker's service server answered "/time/" when the run
        started (set on the worker before the script runs). */
    bool online = false;

    /** The job's own listener; "abort" calls it. */
    ListenerArray<CoreJSListener> jobListeners;

    /** The listeners the natives report to, last added first; locked like
        the job's own. */
    LockedListenerArray<AppListener> appListeners;

    /** What "quit" asks for after its log line; the application's quit request
        unless a test replaces it. */
    std::function<void()> requestQuit;

    /** Where documents, folders and web addresses go; xdg-open unless the
        application hands on its own or a test replaces it. */
    std::unique_ptr<DesktopOpener> desktopOpener;

    /** The job's tool fingerprint table, full path to fingerprint: loaded when
        the script is assembled, changed and saved only by the tool runner. */
    std::map<juce::String, juce::String> commandHashes;

    /** False when the table file was there but could not be read: no tool is
        then known, and each one is treated as changed. */
    bool commandHashesRead = true;

    /** The run's "temp" folder, where a tool works when its own folder is not writable. */
    juce::String tempFolder;

    /** The Landlock ABI the run's tools are confined with (0: the kernel
        cannot confine them); the kernel's unless a test replaces it. */
    std::function<int()> confinementAbi = Landlock::kernelAbi;

    /** Whether the log has said that this run's tools cannot be confined. */
    bool toldToolsUnconfined = false;

    /** The places the log has said this run's tools may not write in, as the
        kernel's ruleset did not take them. */
    juce::StringArray toldUngrantedPlaces;

    /** The keys of the run's folders object that name the folders a recipe
        works in, and also the data folder's sub-folders of those names. */
    static const juce::StringArray& getWorkFolderKeys();

    /** Takes the run's temp folder and its work folders from the folders
        object the run was made with. */
    void setRunFolders (const juce::var& folders);

    //==============================================================================
    // For the natives.

    /** AppListener::addLogLine on every application listener. */
    void logLine (const juce::String& text);

    /** The program's data folder as the application tells it
        (askDataFolder); juce::File() when no listener answers. */
    juce::File applicationDataFolder();

    /** The boundary of this run's changes on disk (FolderSettings::areasForRun
        of the run's folders and the folder settings as they are): resolved
        at the first call and again only after a folder setting changed.
        Every native that writes, moves, creates or deletes asks it (see
        FileBoundary). */
    std::shared_ptr<const FileBoundary::Check> getFileBoundary();

    /** The areas the boundary above was made of. */
    const FileBoundary::Areas& getBoundaryAreas()       { getFileBoundary(); return boundaryAreas; }

    /** The run's folder settings that only grant access ("home" and the
        user's own keys), as the run was started with them. */
    const juce::Array<juce::File>& getAllowedFolders() const noexcept  { return allowedFolders; }

    /** The boundary for one native's changes: it judges a target and opens
        it for the file layer. Each refusal it gives is logged as
        "<native> refused <path>: <reason>" when the native returns, or
        before any line it logs first. */
    FileBoundary::Guard guardFor (const juce::String& nativeName);

    /** Around every native call, the level engine's too: the paths it reads
        keep the names of the run's own folders (ScopedRunFolderNames), and
        what its guards refused is logged when it returns. */
    class NativeCall
    {
    public:
        explicit NativeCall (CoreJS_Api& state);
        ~NativeCall();

    private:
        CoreJS_Api& state;
        const ScopedRunFolderNames names;

        JUCE_DECLARE_NON_COPYABLE (NativeCall)
    };

    /** fn (AppListener&) on every application listener, last added first. */
    template <typename Callback>
    void callApp (Callback&& fn)                        { appListeners.call (std::forward<Callback> (fn)); }

    /** The job has been told to stop (its pool job's stop flag). */
    bool shouldExit() const;

    /** The run was aborted: blocking natives return at once. */
    bool isAborted() const;

    /** A dialog callback runs on the message thread and has used up its time:
        the natives it calls return as on a stop. */
    bool isCallbackTimeUp() const;

    /** Any of these: what a long or waiting native looks at as it goes. */
    bool shouldStop() const                             { return shouldExit() || isAborted() || isCallbackTimeUp(); }

    /** shouldStop as a check that can be handed on; the state must outlive it. */
    std::function<bool()> stopCheck()                   { return [this] { return shouldStop(); }; }

    ScriptPermissions& getPermissions() noexcept        { return permissions; }

    /** While a callback runs away from the worker: the hi-res millisecond
        counter at which its time is up; 0 otherwise. Set by the job around
        the callback's evaluation. */
    std::atomic<double> callbackDeadline { 0.0 };

    /** CoreJSListener::evaluate of the job, through jobListeners; void when nothing was evaluated. */
    juce::var evaluate (const juce::String& code);

    /** The job's CoreJSListener::abort, through jobListeners. */
    void abortRun (const juce::String& reason);

    /** Asks a prompt form through AppListener::showDialog and returns the
        dialog's result (void when nobody answered). */
    juce::var showPrompt (const juce::var& form);

private:
    CoreJS& job;
    ScriptPermissions permissions;
    void tellRefusals();

    juce::StringPairArray runFolders;    // the folders object's texts of the work folder keys
    juce::StringArray ownFolderNames;    // the run's own folders as named, for the path rule
    juce::Array<juce::File> allowedFolders;
    std::shared_ptr<const FileBoundary::Check> boundary;
    FileBoundary::Areas boundaryAreas;
    const std::shared_ptr<FileBoundary::RefusalRecord> refusals = std::make_shared<FileBoundary::RefusalRecord>();
    unsigned boundaryGeneration = 0;
    const juce::String recipeTitle;

    juce::String lastName;
    const NativeEntry* lastEntry = nullptr;

    JUCE_DECLARE_NON_COPYABLE (CoreJS_Api)
};
