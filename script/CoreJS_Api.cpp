/*
 * Answers a script's native calls: the name is looked up in the native table, then the argument
 * count and the permission are checked before the entry's function runs. The natives come back
 * here for logging, prompts, stop checks and the file boundary, which is cached until the run
 * folders or the folder settings change. Refusals collect in a record shared with the guards and
 * are logged ahead of the next line, or when the NativeCall scope ends.
 */
#include "script/CoreJS_Api.h"

#include "script/CoreJS.h"

#include "app/DataFolder.h"
#include "app/FolderSettings.h"
#include "platform/FileOperations.h"
#include "script/NativeHelpers.h"
#include "platform/DesktopOpener.h"
#include "ui/DialogComponentListener.h"

#include <juce_events/juce_events.h>

CoreJS_Api::CoreJS_Api (CoreJS& owner, int permissionPreset, bool debugDialogs, bool trustedFlavour,
                        const juce::String& title)
    : requestQuit ([] { juce::JUCEApplicationBase::quit(); }),
      desktopOpener (std::make_unique<XdgOpenLauncher>()),
      job (owner),
      permissions (permissionPreset, debugDialogs, trustedFlavour),
      recipeTitle (title)
{
    // The report belongs to this launcher object; one put in its place later needs its own.
    desktopOpener->setNothingOpenedReport ([this] (const juce::String& line) { logLine (line); });
}

// Defined here because the header only forward declares DesktopOpener, and unique_ptr needs the
// complete type to delete it.
CoreJS_Api::~CoreJS_Api() = default;

bool CoreJS_Api::dispatch (const NativeArguments& args, juce::var& result)
{
    const auto name = native::nameOf (args);

    // A script mostly calls the same natives over and over with the very same
    // name text; the last one found is kept (with its text, so that the
    // comparison by address cannot meet a reused address).
    if (name.getCharPointer().getAddress() != lastName.getCharPointer().getAddress())
    {
        // A name that is not in the table is remembered too, as a null entry. Equal text at
        // another address only costs one more lookup.
        lastEntry = NativeTable::find (name);
        lastName = name;
    }

    const auto* entry = lastEntry;

    if (entry == nullptr)
        return false;

    // Runs for every name found in the table, even when the call then ends for lack of arguments
    // or needs no permission.
    const auto consent = permissions.takeConsent();

    // Checked before the guard, so a call with too few arguments never raises a question. It still
    // returns true, because the name was answered.
    if (native::countArguments (args) < entry->needs)
    {
        result = NativeTable::valueOf (entry->tooFew);
        return true;
    }

    if (entry->guard != PermissionGuard::none)
    {
        const auto subject = entry->promptSubject != nullptr ? juce::String (entry->promptSubject) : recipeTitle;

        if (! permissions.allows (entry->guard, subject, entry->question (args), consent,
                                  [this] (const juce::var& form) { return showPrompt (form); },
                                  [this] (const juce::String& line) { logLine (line); }))
        {
            result = NativeTable::valueOf (entry->refused);
            return true;
        }
    }

    result = entry->function (*this, args);
    return true;
}

void CoreJS_Api::logLine (const juce::String& text)
{
    // A refusal a native met comes before whatever it says afterwards.
    tellRefusals();
    appListeners.call ([&] (AppListener& l) { l.addLogLine (text); });
}

const juce::StringArray& CoreJS_Api::getWorkFolderKeys()
{
    return FileBoundary::dataWorkFolderNames();
}

void CoreJS_Api::setRunFolders (const juce::var& folders)
{
    tempFolder = folders["temp"].toString();
    runFolders.clear();

    // A key the folders object lacks is stored as empty text.
    for (const auto& key : FolderSettings::getWorkFolderKeys())
        runFolders.set (key, folders[juce::Identifier (key)].toString());

    allowedFolders.clearQuick();

    if (auto* object = folders.getDynamicObject())
        for (const auto& entry : object->getProperties())
            if (! FolderSettings::getWorkFolderKeys().contains (entry.name.toString()))
                if (const auto folder = FolderSettings::folderOf (entry.value.toString()); folder != juce::File())
                    allowedFolders.add (folder);

    ownFolderNames.clearQuick();

    // Reads runFolders, so it has to follow the loop that fills it.
    for (const auto& key : getWorkFolderKeys())
        if (const auto folder = FolderSettings::folderOf (runFolders[key]); folder != juce::File())
            ownFolderNames.add (folder.getFullPathName());

    // Without this, getFileBoundary would go on returning areas made from the previous folders
    // while the settings generation stays the same.
    boundary.reset();
}

juce::File CoreJS_Api::applicationDataFolder()
{
    return askDataFolder (appListeners);
}

std::shared_ptr<const FileBoundary::Check> CoreJS_Api::getFileBoundary()
{
    // Resolving the areas walks every folder of their paths: once per run,
    // not once per call. Only a folder setting can change what they are.
    const auto generation = FileBoundary::folderSettingsGeneration();

    if (boundary == nullptr || generation != boundaryGeneration)
    {
        // The number was read before the settings, so a change made while they are being resolved
        // leaves it outdated and the next call resolves again.
        boundaryGeneration = generation;
        const auto dataFolder = dataFolderToKeep (applicationDataFolder());
        juce::StringPairArray settings;

        for (const auto& key : FolderSettings::getWorkFolderKeys())
        {
            juce::String value;
            // The first listener to give a non-empty value wins; the others are not asked.
            appListeners.call ([&] (AppListener& l) { if (value.isEmpty()) l.getStoreValue ("allowed_folders", key, value); });
            settings.set (key, value);
        }

        const auto run = FolderSettings::areasForRun (dataFolder, runFolders, settings);

        for (const auto& note : run.notes)
            logLine (note);

        boundary = std::make_shared<const FileBoundary::Check> (run.areas);
        boundaryAreas = run.areas;
    }

    return boundary;
}

FileBoundary::Guard CoreJS_Api::guardFor (const juce::String& nativeName)
{
    return FileBoundary::Guard (getFileBoundary(), refusals, nativeName);
}

CoreJS_Api::NativeCall::NativeCall (CoreJS_Api& stateToUse)
    : state (stateToUse), names (state.ownFolderNames)
{
}

CoreJS_Api::NativeCall::~NativeCall()
{
    // This body runs before the member names is destroyed, so the refusals are logged while the
    // run's folder names still apply.
    state.tellRefusals();
}

void CoreJS_Api::tellRefusals()
{
    for (const auto& refused : refusals->take())
    {
        const auto line = refused.who + " refused " + refused.path + ": " + refused.reason;
        // Sent to the listeners directly, since logLine calls this method first and the two would
        // recurse.
        appListeners.call ([&] (AppListener& l) { l.addLogLine (line); });
    }
}

bool CoreJS_Api::shouldExit() const
{
    return job.shouldExit();
}

bool CoreJS_Api::isAborted() const
{
    return job.hasAborted();
}

bool CoreJS_Api::isCallbackTimeUp() const
{
    // Loaded once so that both tests see the same value: if the deadline were reset to 0 between
    // two loads, the time would seem to be up. With a deadline of 5000, a counter of 4999.5 gives
    // false and 5000 gives true.
    const auto deadline = callbackDeadline.load();
    return deadline > 0.0 && juce::Time::getMillisecondCounterHiRes() >= deadline;
}

juce::var CoreJS_Api::evaluate (const juce::String& code)
{
    juce::var result;
    jobListeners.call ([&] (CoreJSListener& l) { l.evaluate (code, result); });
    return result;
}

void CoreJS_Api::abortRun (const juce::String& reason)
{
    jobListeners.call ([&] (CoreJSListener& l) { l.abort (reason); });
}

juce::var CoreJS_Api::showPrompt (const juce::var& form)
{
    juce::var result;
    // An answer has to be written before showDialog returns, as result is a local variable.
    appListeners.call ([&] (AppListener& l) { l.showDialog ({}, {}, {}, form, DialogComponentListener::promptCallbackName, &result); });
    return result;
}
