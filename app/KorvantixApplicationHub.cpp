/*
 * Carries calls from views, the menu bar and script jobs to whatever answers them: the settings
 * file, the named stores, the job list or the registered views. Questions are answered through
 * reference parameters, so several of them leave the caller's value alone when nothing is there to
 * answer. Selecting a recipe sets currentRecipePath and a later run reads it, so the selection has
 * to come before runRecipeFunction. Both kinds of run meet in startRun, which has the request
 * prepared, builds one CoreJS job, wires its listeners and gives it to jobList. From then on the
 * job's own calls come back in through these same operations.
 */
#include "app/KorvantixApplication.h"

#include "app/CommandMenu.h"
#include "app/DataFolder.h"
#include "app/MenuCommandTable.h"
#include "app/UserWindow.h"
#include "recipes/RecipeRunEnvironment.h"
#include "script/CoreJS.h"
#include "ui/InterfaceUser.h"

// The menu bar and the AppListener operations: what the application does
// itself (settings, stores, jobs, commands) and what it hands on to the main
// views and the dialog views. The lifecycle is in KorvantixApplication.cpp.

//==============================================================================
juce::StringArray KorvantixApplication::getMenuBarNames()
{
    return { "File" };
}

// Both arguments are ignored because getMenuBarNames offers a single menu. The menu is built anew
// on each request rather than kept as a member.
juce::PopupMenu KorvantixApplication::getMenuForIndex (int, const juce::String&)
{
    juce::PopupMenu menu;
    buildCommandMenu (menu, commandManager);
    return menu;
}

//==============================================================================
void KorvantixApplication::addLogLine (const juce::String& text)
{
    const auto line = writeStampedLogLine (text);

    // An empty result ends the call here, so no blank line reaches the views. Otherwise they
    // receive the stamped viewLine, not the raw text passed in.
    if (line.isEmpty())
        return;

    mainViews.call ([&] (InterfaceUserListener& view) { view.addLogLine (line.viewLine); });
}

void KorvantixApplication::toggleMainWindow()
{
    // The flag flips even while there is no window, and the window follows the flag rather than
    // its own visibility. Two calls therefore cancel out: false, true, false.
    windowShown = ! windowShown;

    if (mainWindow != nullptr)
        mainWindow->setVisible (windowShown);
}

void KorvantixApplication::setProgress (double percent)
{
    mainViews.call ([=] (InterfaceUserListener& view) { view.setProgress (percent); });
}

void KorvantixApplication::dialogOpened()
{
    mainViews.call ([] (InterfaceUserListener& view) { view.dialogOpened(); });
}

void KorvantixApplication::dialogClosed()
{
    mainViews.call ([] (InterfaceUserListener& view) { view.dialogClosed(); });
}

void KorvantixApplication::getSetting (const juce::String& key, juce::String& out)
{
    // Without a settings file out keeps what the caller put in it, so a caller that needs a
    // default sets it beforehand. isMonitorModeOn relies on this with an empty string.
    if (settingsFile != nullptr)
        out = settingsFile->getValue (key);
}

void KorvantixApplication::setSetting (const juce::String& key, const juce::String& value)
{
    // While there is no settings file the call does nothing; removeSetting keeps the same rule.
    if (settingsFile != nullptr)
        settingsFile->setValue (key, value);
}

void KorvantixApplication::removeSetting (const juce::String& key)
{
    if (settingsFile != nullptr)
        settingsFile->removeValue (key);
}

// Passing nullptr for written means the caller does not want the outcome. When it is given, it is
// filled before the views are called, and a refused write sets it to false and leaves the views
// undisturbed.
void KorvantixApplication::setStoreValue (const juce::String& store, const juce::String& key, const juce::String& value,
                                          bool* written)
{
    NamedStores::Change change;
    const auto ok = stores.setValue (store, key, value, &change);

    if (written != nullptr)
        *written = ok;

    // The views are told what the store took, so that the settings view
    // changes that entry's row and reads nothing again.
    if (ok)
        mainViews.call ([&] (InterfaceUserListener& view) { view.refreshSettings (change); });
}

void KorvantixApplication::getStoreValue (const juce::String& store, const juce::String& key, juce::String& out)
{
    stores.getValue (store, key, out);
}

void KorvantixApplication::getStoreEntries (const juce::String& store, juce::NamedValueSet& out)
{
    stores.getEntries (store, out);
}

// Works in the same order as setStoreValue: change the store, report the outcome, then pass the
// change to the views only if the store accepted it.
void KorvantixApplication::removeStoreValue (const juce::String& store, const juce::String& key, bool* written)
{
    NamedStores::Change change;
    const auto ok = stores.removeValue (store, key, &change);

    if (written != nullptr)
        *written = ok;

    if (ok)
        mainViews.call ([&] (InterfaceUserListener& view) { view.refreshSettings (change); });
}

// Nothing is kept here between calls: the store is asked for its parsed content each time, and the
// result replaces whatever out held.
void KorvantixApplication::getAllowedApps (juce::var& out)
{
    out = stores.readParsed ("allowed_apps");
}

void KorvantixApplication::getDataFolder (juce::String& out)
{
    out = dataFolder.getFullPathName();
}

void KorvantixApplication::getCommandLine (juce::String& out)
{
    out = commandLine.getLastCommandLine();
}

void KorvantixApplication::addFiles (const juce::StringArray& paths)
{
    mainViews.call ([&] (InterfaceUserListener& view) { view.addFiles (paths, -1, -1); });
}

void KorvantixApplication::addFile (const juce::String& path)
{
    mainViews.call ([&] (InterfaceUserListener& view) { view.addFile (path, -1, -1); });
}

void KorvantixApplication::removeFile (const juce::String& path, int index)
{
    mainViews.call ([&] (InterfaceUserListener& view) { view.removeFile (path, index); });
}

void KorvantixApplication::removeAllFiles()
{
    mainViews.call ([] (InterfaceUserListener& view) { view.removeAllFiles(); });
}

void KorvantixApplication::removeSelectedFiles()
{
    mainViews.call ([] (InterfaceUserListener& view) { view.removeSelectedFiles(); });
}

void KorvantixApplication::setViewState (int state, bool force)
{
    mainViews.call ([=] (InterfaceUserListener& view) { view.setViewState (state, force); });
}

void KorvantixApplication::refreshCookbook()
{
    mainViews.call ([] (InterfaceUserListener& view) { view.refreshCookbook(); });
}

//==============================================================================
void KorvantixApplication::selectRecipe (const juce::String& recipePath, bool)
{
    // Remembered before the check: after a failed selection it names the
    // rejected file, which a run then refuses again.
    currentRecipePath = recipePath;

    // The menu bar holds its own note of the selected file, which is updated before the views are
    // asked to show the recipe. Without a window there is no menu bar to tell, but the selection
    // still goes ahead.
    if (mainWindow != nullptr)
    {
        // juce::File expects an absolute path, so any other text becomes an empty File. For
        // example "" (no recipe) gives juce::File(), while "/a/b" is turned into a File for that
        // path.
        mainWindow->getMenuBar().currentRecipeFile = juce::File::isAbsolutePath (recipePath) ? juce::File (recipePath)
                                                                                              : juce::File();
        // Has to follow the assignment above, so that a menu rebuilt in response sees the new
        // file.
        menuItemsChanged();
    }

    recipeSelection.showRecipe (recipePath);
}

void KorvantixApplication::getCurrentRecipePath (juce::String& out)
{
    out = currentRecipePath;
}

void KorvantixApplication::addRecipe (const juce::File& file, bool& handled)
{
    recipeInstaller.addRecipe (file, handled);
}

void KorvantixApplication::deleteCurrentRecipe()
{
    // With no recipe selected, the path handed on is empty.
    recipeInstaller.deleteRecipe (currentRecipePath);
}

// The menu bar's switch decides while a window exists; the stored setting counts only without one.
// The two are not merged, so a setting of "1" has no effect here when the window's debugMode is
// false.
bool KorvantixApplication::isMonitorModeOn()
{
    if (mainWindow != nullptr)
        return mainWindow->getMenuBar().debugMode;

    juce::String value;
    getSetting ("debugModeOn", value);
    // Accepts both a number and a word. "1" and "2" are on by their integer value; "True" has the
    // integer value 0 but matches the word; "0", "yes" and an empty value are off.
    return value.getIntValue() != 0 || value.equalsIgnoreCase ("true");
}

void KorvantixApplication::runRecipeFunction (const juce::String& functionName)
{
    startRun (currentRecipePath, functionName, false);
}

void KorvantixApplication::runInstallerFunction (const juce::String& installerPath, const juce::String& functionName)
{
    // Leaves currentRecipePath untouched, so the user's selection survives the installer's run.
    // The true makes startRun insist that the file really is an installer.
    startRun (installerPath, functionName, true);
}

// Turns a path and a function name into a listed job, or returns without one. The caller gets no
// result, so a run that did not start shows only in what was logged or prompted along the way.
void KorvantixApplication::startRun (const juce::String& recipePath, const juce::String& functionName, bool besideSelection)
{
    // The facts are read once, so the whole preparation works with one monitor mode and one server
    // state even if the start-up worker sets serverOnline meanwhile.
    const RecipeRunFacts facts { isMonitorModeOn(), processorSpeed, serverOnline.load() };
    const auto request = prepareRecipeRun (ownListeners, mainViews, alertRouter, facts, recipePath, functionName);

    // The preparation has already run when the pool is checked, so whatever it told the views or
    // asked the user has happened even if no pool exists.
    if (! request.has_value() || jobPool == nullptr)
        return;

    // Only an installer runs without being made current: nothing else the
    // user did not select starts that way.
    if (besideSelection && ! request->isInstaller)
    {
        addLogLine ("FAILED to load recipe " + recipePath + ": no installer");
        return;
    }

    // Refers into request, which stays alive until the end of this method and so outlasts the
    // constructor call below.
    const auto& environment = request->environment;
    auto job = std::make_unique<CoreJS> (request->recipeText, environment.foldersText, environment.appsText,
                                         environment.gvarText, request->permissionPreset, request->debugDialogs,
                                         request->entryFunction);
    job->isInstaller = request->isInstaller;
    job->besideSelection = besideSelection;

    // The run's openings go through the application's opener: what the
    // desktop answers after the run has ended still reaches the log.
    job->apiState.desktopOpener = std::make_unique<ForwardingOpener> (desktopOpener);
    addLogLine ("loaded recipe");

    // Every live job is listed (the job list takes each out before deleting
    // it); the dialog view gives a dialog's events to the job that opened it.
    if (mainWindow != nullptr)
        if (auto* view = mainWindow->getMainView())
            view->getDialogView().scriptListeners.add (job->getScriptListener());

    // The job and its apiState keep separate listener lists, and this object must be in both
    // before the hand-over, so that the script's first call already finds the application.
    job->appListeners.add (this);
    job->apiState.appListeners.add (this);
    // Ownership passes to the list and job is null afterwards, so all set-up has to be finished
    // above this line.
    jobList.addJob (std::move (job));

    // Only a diagnostic. getNumJobs counts jobs that are waiting or running, so one that has
    // already finished and left the pool is not included.
    if (jobPool->getNumJobs() == 0)
        addLogLine ("threadPool jobs = 0");
}

// These three differ only in the script function they enter, and each acts on the current recipe.
void KorvantixApplication::runAboutFunction()    { runRecipeFunction ("onAbout"); }
void KorvantixApplication::runConfigFunction()   { runRecipeFunction ("onConfig"); }
void KorvantixApplication::runMainFunction()     { runRecipeFunction ("main"); }

void KorvantixApplication::selectAllFiles()
{
    mainViews.call ([] (InterfaceUserListener& view) { view.selectAllFiles(); });
}

void KorvantixApplication::clearItemCache()
{
    mainViews.call ([] (InterfaceUserListener& view) { view.clearItemCache(); });
}

void KorvantixApplication::getItems (juce::var& out)
{
    // Each view is handed the same out, and with no view registered it keeps the caller's value.
    // getFiles works the same way.
    mainViews.call ([&] (InterfaceUserListener& view) { view.getItems (out); });
}

void KorvantixApplication::setItems (const juce::var& items)
{
    mainViews.call ([&] (InterfaceUserListener& view) { view.setItems (items); });
}

void KorvantixApplication::getFiles (juce::var& out)
{
    mainViews.call ([&] (InterfaceUserListener& view) { view.getFiles (out); });
}

void KorvantixApplication::setFiles (const juce::var& files)
{
    mainViews.call ([&] (InterfaceUserListener& view) { view.setFiles (files); });
}

void KorvantixApplication::isJobRunning (bool& out)
{
    out = jobList.isJobRunning();
}

void KorvantixApplication::stopAllJobs()
{
    jobList.stopAllJobs();
}

void KorvantixApplication::performMenuCommand (int commandId, bool)
{
    menuCommands.perform (commandId);
}

void KorvantixApplication::showDialog (const juce::String& title, const juce::String& message, const juce::String& icon,
                                       const juce::var& form, const juce::String& callbackName, juce::var* result)
{
    // Stands in when the caller wants no answer, so the views can be given a valid reference in
    // either case. It lives only until this method returns, so a view must not hold on to it. The
    // four file and folder dialogs below follow the same pattern.
    juce::var unused;
    auto& target = result != nullptr ? *result : unused;
    dialogViews.call ([&] (DialogComponentListener& view) { view.showDialog (title, message, icon, form, callbackName, target); });
}

void KorvantixApplication::openFileDialog (const juce::String& title, const juce::String& startFolder,
                                           const juce::String& extensions, juce::String* result)
{
    juce::String unused;
    auto& target = result != nullptr ? *result : unused;
    dialogViews.call ([&] (DialogComponentListener& view) { view.openFileDialog (title, startFolder, extensions, target); });
}

void KorvantixApplication::saveFileDialog (const juce::String& title, const juce::String& startFolder,
                                           const juce::String& extensions, juce::String* result)
{
    juce::String unused;
    auto& target = result != nullptr ? *result : unused;
    dialogViews.call ([&] (DialogComponentListener& view) { view.saveFileDialog (title, startFolder, extensions, target); });
}

void KorvantixApplication::openFolderDialog (const juce::String& title, const juce::String& startFolder, juce::String* result)
{
    juce::String unused;
    auto& target = result != nullptr ? *result : unused;
    dialogViews.call ([&] (DialogComponentListener& view) { view.openFolderDialog (title, startFolder, target); });
}

void KorvantixApplication::openFilesFoldersDialog (const juce::String& title, const juce::String& startFolder,
                                                   const juce::String& extensions, juce::var* result)
{
    juce::var unused;
    auto& target = result != nullptr ? *result : unused;
    dialogViews.call ([&] (DialogComponentListener& view) { view.openFilesFoldersDialog (title, startFolder, extensions, target); });
}

void KorvantixApplication::showHelp()
{
    // performMenuCommand ignores its flag, so the true has no influence; the same holds for
    // toggleMonitor.
    performMenuCommand (MenuCommandIds::help, true);
}

void KorvantixApplication::toggleMonitor()
{
    performMenuCommand (MenuCommandIds::monitor, true);
}

void KorvantixApplication::showAbout()
{
    mainViews.call ([] (InterfaceUserListener& view) { view.showAbout(); });
}

void KorvantixApplication::setMainMessage (const juce::String& text)
{
    mainViews.call ([&] (InterfaceUserListener& view) { view.setMainMessage (text); });
}

void KorvantixApplication::getFileProperty (const juce::String& path, int index, const juce::String& key, juce::String& out)
{
    // The views answer in a value; one that none of them sets leaves out as it was.
    juce::var value (out);
    mainViews.call ([&] (InterfaceUserListener& view) { view.getFileProperty (value, path, index, key); });
    // Whatever type a view answered with becomes text: the number 12 gives "12" and the boolean
    // true gives "1".
    out = value.toString();
}

void KorvantixApplication::setFileProperty (const juce::String& path, int index, const juce::String& key, const juce::String& value)
{
    mainViews.call ([&] (InterfaceUserListener& view) { view.setFileProperty (path, index, key, value); });
}

void KorvantixApplication::removeFileProperty (const juce::String& path, int index, const juce::String& key)
{
    mainViews.call ([&] (InterfaceUserListener& view) { view.removeFileProperty (path, index, key); });
}

void KorvantixApplication::showTooltip (int x, int y, const juce::String& text)
{
    // An empty text does nothing here; in particular it does not hide a tip already on show. The
    // coordinates are screen positions, as displayTip expects.
    if (text.isNotEmpty())
        tooltipWindow.displayTip ({ x, y }, text);
}

void KorvantixApplication::hasJobs (bool& out)
{
    out = jobList.hasJobs();
}

void KorvantixApplication::getInstallerRegistry (juce::StringArray& files, juce::StringArray& tools, juce::StringArray& titles)
{
    mainViews.call ([&] (InterfaceUserListener& view) { view.getInstallerRegistry (files, tools, titles); });
}

void KorvantixApplication::isOffline (bool& out)
{
    // The leading :: selects the free function. Without it the name would mean this method, which
    // needs an argument, and the line would not compile.
    out = ::isOffline();
}
