#include "app/KorvantixApplication.h"

#include "app/BuildInfo.h"
#include "app/CommandMenu.h"
#include "app/DataFolder.h"
#include "app/FolderSettings.h"
#include "app/MenuCommandTable.h"
#include "app/ServerSettings.h"
#include "app/SystemGuard.h"
#include "app/UpdateCheckWindow.h"
#include "app/UserWindow.h"
#include "platform/DisplayLoss.h"
#include "platform/FileOperations.h"
#include "platform/QuitSignals.h"
#include "platform/UserLanguage.h"
#include "recipes/RecipePackageSync.h"
#include "recipes/RecipeRunEnvironment.h"
#include "script/CoreJS.h"
#include "ui/InterfaceUser.h"

#include <cstdio>
#include <unistd.h>

namespace
{
    // The start's own work on the message thread stops at either: a quit asked
    // through the window or the menu, or a quit signal not yet taken.
    bool isClosing()
    {
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        return isQuitRequestPending() || (messages != nullptr && messages->hasStopMessageBeenSent());
    }
}

KorvantixApplication* getKorvantixApplication()
{
    return dynamic_cast<KorvantixApplication*> (juce::JUCEApplicationBase::getInstance());
}

//==============================================================================
KorvantixApplication::KorvantixApplication (Start start)
    : dataFolder (::getDataFolder()),
      stores ([folder = dataFolder] { return folder; }, [this] (const juce::String& text) { addLogLine (text); },
              [] (const juce::String& text)
              {
                  // Found on any thread; shown on the message thread, by whatever
                  // application is still there by then.
                  juce::MessageManager::callAsync ([text]
                  {
                      if (auto* application = getKorvantixApplication())
                          application->alertRouter.showMessage (AlertPrompt::Icon::warning, application->getApplicationName(), text, {});
                  });
              }),
      jobList (*this, mainViews, dialogViews),
      startup ({ [this] { resetRecipeSelection(); },
                 [this] { runUpdateCheck(); },
                 [this] { openCookbookUnlessRecipeNamed(); },
                 [this] { RecipePackageSync::syncDefaultPackage (ownListeners, recipeInstaller, [] { return isClosing(); }); } }),
      menuCommands (*this, mainViews, fileChooser, desktopOpener,
                    { [] { juce::JUCEApplicationBase::quit(); },
                      [this] (bool on) { if (mainWindow != nullptr) mainWindow->getMenuBar().debugMode = on; },
                      [this] { deleteCurrentRecipe(); } })
{
    setApplicationCommandManager (&commandManager);

    log = std::make_unique<AppLogger> (dataFolder.getChildFile ("log.txt"), "initialized - build date " + getBuildDateText());
    juce::Logger::setCurrentLogger (log.get());

    offline = ::isOffline();

    // A later start goes no further: the running instance owns the settings
    // and the stores.
    if (start == Start::program && ! claimInstance())
        return;

    startupWorker = std::make_unique<StartupWorker> (serverOnline, updateRecord);
    startupWorker->startThread();

    writeLogLine (offline ? "working offline" : "working online");

    const auto systemType = (int) juce::SystemStats::getOperatingSystemType();

    if (isUnsupportedOperatingSystem (systemType))
    {
        alerts.showInformation (getApplicationName(), makeUnsupportedSystemMessage (systemType, ServerSettings::getWebSiteRoot()));
        systemGuardFired = true;
        quit();
        return;
    }

    portable = ::isPortable();

    if (portable)
        writeLogLine ("running portable version");

    writeLogLine ("setting up app environment values");

    createSettingsFile (dataFolder);
    setUpAllowedFolders (dataFolder);
    ownListeners.add (this);

    juce::String lastFolder;
    getSetting ("lastOpenFolder", lastFolder);
    menuCommands.lastOpenFolder = juce::File::isAbsolutePath (lastFolder) ? juce::File (lastFolder) : juce::File();

    processorSpeed = juce::SystemStats::getCpuSpeedInMegahertz();

    resetRecipeSelection();
    startTimer (50);
}

KorvantixApplication::~KorvantixApplication()
{
    stopTimer();

    // Only when shutdown never ran (the object was used without the framework's
    // start-up): the window and the pool go before what they refer to.
    if (mainWindow != nullptr || jobPool != nullptr)
        shutdown();

    // The session ends here, and what follows takes the object apart.
    forgetDisplayLossEnding();
    writeSessionEnd();
    setApplicationCommandManager (nullptr);

    if (leftRunBehind)
    {
        // The framework's teardown would pull the objects of the run's thread
        // from under it.
        endProcessNow();
    }
}

void KorvantixApplication::writeSessionEnd()
{
    if (settingsFile != nullptr)
        settingsFile->setValue ("lastOpenFolder", menuCommands.lastOpenFolder.getFullPathName());

    // A later start that handed its command line over had no session: the
    // running instance's goes on in the same log.
    if (! anotherInstanceRuns)
        writeLogLine ("close session");
    else if (instanceChannel != nullptr && instanceChannel->wasDelivered())
        writeLogLine ("a later start handed its command line over to the running instance and ends");
    else
        writeLogLine ("a later start ends without handing its command line over");

    juce::Logger::setCurrentLogger (nullptr);
}

void KorvantixApplication::endProcessNow()
{
    // The log is written line by line and the stores at each change; the
    // settings and the instance's socket are closed here.
    settingsFile.reset();
    instanceChannel.reset();
    log.reset();
    std::fflush (nullptr);
    ::_exit (0);
}

void KorvantixApplication::endAfterDisplayLoss()
{
    if (auto* application = getKorvantixApplication())
        application->displayConnectionLost();
}

void KorvantixApplication::displayConnectionLost()
{
    // Called from inside libX11 on the message thread, which never returns to
    // the message loop: the quit a signal asks for, without a window. Every X
    // call would fail again, so the window is neither closed nor deleted.
    writeLogLine ("the connection to the display was lost: the program closes");

    // A worker that waits for a view gives up once its timer has stopped.
    if (mainWindow != nullptr)
    {
        if (auto* view = mainWindow->getMainView())
        {
            view->stopTimer();
            view->getDialogView().stopTimer();
        }
    }

    // Stops the run within the same bound as a quit: a stopped run removes its
    // temporary files itself.
    jobList.cleanupFinishedJobs (true);

    if (jobList.getNumAbandonedJobs() > 0)
        writeLogLine ("a recipe run did not end: the program closes without it");

    writeSessionEnd();
    endProcessNow();
}

void KorvantixApplication::createSettingsFile (const juce::File& dataFolder)
{
    settingsFile = std::make_unique<SettingsFile> (dataFolder.getChildFile ("settings.xml"));
    settingsFile->setOptions (SettingsFile::makeApplicationOptions());

    if (settingsFile->getPropertiesFile() != nullptr)
        if (const auto problem = settingsFile->getReadProblem(); problem.isNotEmpty())
            writeLogLine (problem);
}

void KorvantixApplication::setUpAllowedFolders (const juce::File& dataFolder)
{
    stores.ensureDefault ("allowed_folders", "home", FolderSettings::getDefaultFolder ("home", dataFolder).getFullPathName());

    for (const auto& key : FolderSettings::getWorkFolderKeys())
        stores.ensureDefault ("allowed_folders", key, FileOperations::childOf (dataFolder, key).getFullPathName());

    // The paths as stored (the user may have moved any of them), read
    // through the folder rule. "home" is not created.
    for (const auto& key : FolderSettings::getWorkFolderKeys())
    {
        juce::String path;
        getStoreValue ("allowed_folders", key, path);

        if (const auto folder = FolderSettings::folderOf (path); folder != juce::File())
            folder.createDirectory();
    }
}

//==============================================================================
bool KorvantixApplication::claimInstance()
{
    instanceChannel = std::make_unique<SingleInstanceChannel> (SingleInstanceChannel::chooseFolder (dataFolder),
                                                               SingleInstanceChannel::dataFolderLock (dataFolder));

    const auto role = instanceChannel->start (makeCommandLineText (getCommandLineParameterArray()),
                                              [] (const juce::String& text)
    {
        juce::MessageManager::callAsync ([text]
        {
            if (auto* app = getKorvantixApplication())
                app->anotherInstanceStarted (text);
        });
    });

    switch (role)
    {
        case SingleInstanceChannel::Role::secondary:
            anotherInstanceRuns = true;

            if (! instanceChannel->wasDelivered())
            {
                // Said where the person who started it looks, too: this start
                // ends without a window.
                const auto message = "the running instance did not take the command line: " + instanceChannel->getLastError();
                writeLogLine (message);
                std::fprintf (stderr, "korvantix.app: %s\n", message.toRawUTF8());
                setApplicationReturnValue (1);
            }

            return false;

        case SingleInstanceChannel::Role::unreachable:
            writeLogLine ("later starts cannot hand their command lines over: " + instanceChannel->getLastError());
            break;

        case SingleInstanceChannel::Role::unavailable:
            writeLogLine ("running without the single-instance check: " + instanceChannel->getLastError());
            break;

        case SingleInstanceChannel::Role::primary:
        default:
            break;
    }

    return true;
}

bool KorvantixApplication::initialiseApp()
{
    if (anotherInstanceRuns)
        return false;

    if (! systemGuardFired)
        installQuitSignalHandlers();

    // JUCEApplication's own step only sets up the macOS main menu.
    return juce::JUCEApplicationBase::initialiseApp();
}

void KorvantixApplication::initialise (const juce::String&)
{
    if (systemGuardFired)
        return;

    mainWindow.reset();
    mainWindow = std::make_unique<UserWindow> (getApplicationName(), *this);
    mainWindow->addListener (this);

    // The window system is up now, with its own handler, which lets libX11
    // exit() under a running recipe.
    installDisplayLossHandler (&KorvantixApplication::endAfterDisplayLoss);

    if (auto* view = mainWindow->getMainView())
        jobList.setDialogScriptListeners (&view->getDialogView().scriptListeners);

    jobPool = std::make_unique<juce::ThreadPool> (1, scriptJobThreadStackSize, juce::Thread::Priority::normal);
    jobList.setPool (jobPool.get());

    writeStartupLines();

    // The framework's own text quotes only arguments with blanks; ours also
    // quotes those with a quote character, which the splitting would break.
    handleCommandLine (makeCommandLineText (getCommandLineParameterArray()));
}

void KorvantixApplication::writeStartupLines()
{
    addLogLine (getApplicationName() + " " + getApplicationVersion() + " " + getBuildDateText());
    addLogLine (juce::SystemStats::getOperatingSystemName());
    addLogLine ("64bit");
    addLogLine ("UserLanguage " + getUserLanguageCode());
    addLogLine ("DisplayLanguage " + getDisplayLanguageCode());
    addLogLine ("ready");
}

void KorvantixApplication::anotherInstanceStarted (const juce::String& text)
{
    handleCommandLine (text);
}

void KorvantixApplication::handleCommandLine (const juce::String& text)
{
    commandLine.handle (text, *this);
}

void KorvantixApplication::resetRecipeSelection()
{
    mainViews.call ([] (InterfaceUserListener& view) { view.refreshCookbook(); });

    // The start-up reset comes once the worker has ended, after the program's
    // own command line was handled: a recipe that command line selected (and
    // perhaps started with "-run") stays the selected one.
    if (currentRecipePath.isEmpty())
        selectRecipe ({}, true);
}

void KorvantixApplication::openCookbookUnlessRecipeNamed()
{
    juce::String text;
    getCommandLine (text);

    if (! text.contains (".recipe"))
        mainViews.call ([] (InterfaceUserListener& view) { view.openCookbook(); });
}

void KorvantixApplication::runUpdateCheck()
{
    auto services = UpdateCheckWindow::makeServices (alertRouter, desktopOpener, [this] { return jobList.isJobRunning(); },
                                                     offline);
    UpdateCheck::checkForUpdate (updateRecord, services);
}

void KorvantixApplication::timerCallback()
{
    if (takeQuitRequest())
        systemRequestedQuit();

    startup.tick (startupWorker == nullptr || ! startupWorker->isThreadRunning());

    if (! jobList.isEmpty())
        jobList.cleanupFinishedJobs (false);
}

void KorvantixApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        if (auto* view = mainWindow->getMainView())
            view->getDialogView().processEvents (true);

    quit();
}

void KorvantixApplication::shutdown()
{
    if (mainWindow != nullptr)
    {
        if (auto* view = mainWindow->getMainView())
        {
            view->stopTimer();
            view->getDialogView().stopTimer();
        }
    }

    jobList.cleanupFinishedJobs (true);
    const bool runLeftBehind = jobList.getNumAbandonedJobs() > 0;

    // Whatever is left in the pool is a job the clean-up had to abandon: it had
    // its chance, so the pool is not waited on for it again.
    if (jobPool != nullptr)
        jobPool->removeAllJobs (true, runLeftBehind ? 0 : 30000);

    // The views go with the window: nothing may forward to them afterwards.
    mainViews.clear();
    dialogViews.clear();
    jobList.setDialogScriptListeners (nullptr);

    auto window = std::move (mainWindow);
    window.reset();

    jobList.setPool (nullptr);
    auto pool = std::move (jobPool);

    // The pool's destruction would end a thread that ignored every stop by
    // force, which unwinds it through code that cannot be unwound and aborts
    // the process. The thread keeps its pool and its job, and the process ends
    // at once after the session's last writes (see the destructor).
    if (runLeftBehind && pool != nullptr)
    {
        addLogLine ("a recipe run did not end: the program closes without it");
        leftRunBehind = true;
        juce::ignoreUnused (pool.release());
    }

    pool.reset();
}

//==============================================================================
juce::StringArray KorvantixApplication::getMenuBarNames()
{
    return { "File" };
}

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

    if (line.isEmpty())
        return;

    mainViews.call ([&] (InterfaceUserListener& view) { view.addLogLine (line.viewLine); });
}

void KorvantixApplication::toggleMainWindow()
{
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
    if (settingsFile != nullptr)
        out = settingsFile->getValue (key);
}

void KorvantixApplication::setSetting (const juce::String& key, const juce::String& value)
{
    if (settingsFile != nullptr)
        settingsFile->setValue (key, value);
}

void KorvantixApplication::removeSetting (const juce::String& key)
{
    if (settingsFile != nullptr)
        settingsFile->removeValue (key);
}

void KorvantixApplication::setStoreValue (const juce::String& store, const juce::String& key, const juce::String& value,
                                          bool* written)
{
    NamedStores::Change change;
    const auto ok = stores.setValue (store, key, value, &change);

    if (written != nullptr)
        *written = ok;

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

void KorvantixApplication::removeStoreValue (const juce::String& store, const juce::String& key, bool* written)
{
    NamedStores::Change change;
    const auto ok = stores.removeValue (store, key, &change);

    if (written != nullptr)
        *written = ok;

    if (ok)
        mainViews.call ([&] (InterfaceUserListener& view) { view.refreshSettings (change); });
}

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

    if (mainWindow != nullptr)
    {
        mainWindow->getMenuBar().currentRecipeFile = juce::File::isAbsolutePath (recipePath) ? juce::File (recipePath)
                                                                                              : juce::File();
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
    recipeInstaller.deleteRecipe (currentRecipePath);
}

bool KorvantixApplication::isMonitorModeOn()
{
    if (mainWindow != nullptr)
        return mainWindow->getMenuBar().debugMode;

    juce::String value;
    getSetting ("debugModeOn", value);
    return value.getIntValue() != 0 || value.equalsIgnoreCase ("true");
}

void KorvantixApplication::runRecipeFunction (const juce::String& functionName)
{
    const RecipeRunFacts facts { isMonitorModeOn(), processorSpeed, serverOnline.load() };
    const auto request = prepareRecipeRun (ownListeners, mainViews, alertRouter, facts, currentRecipePath, functionName);

    if (! request.has_value() || jobPool == nullptr)
        return;

    const auto& environment = request->environment;
    auto job = std::make_unique<CoreJS> (request->recipeText, environment.foldersText, environment.appsText,
                                         environment.gvarText, request->permissionPreset, request->debugDialogs,
                                         request->entryFunction);
    job->isInstaller = request->isInstaller;
    addLogLine ("loaded recipe");

    // Every live job is listed (the job list takes each out before deleting
    // it); the dialog view gives a dialog's events to the job that opened it.
    if (mainWindow != nullptr)
        if (auto* view = mainWindow->getMainView())
            view->getDialogView().scriptListeners.add (job->getScriptListener());

    job->appListeners.add (this);
    job->apiState.appListeners.add (this);
    jobList.addJob (std::move (job));

    if (jobPool->getNumJobs() == 0)
        addLogLine ("threadPool jobs = 0");
}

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
    out = ::isOffline();
}
