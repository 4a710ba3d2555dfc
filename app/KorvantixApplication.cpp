#include "app/KorvantixApplication.h"

#include "app/BuildInfo.h"
#include "app/CommandMenu.h"
#include "app/DataFolder.h"
#include "app/FolderSettings.h"
#include "app/ServerSettings.h"
#include "app/SystemGuard.h"
#include "app/UpdateCheckWindow.h"
#include "app/UserWindow.h"
#include "platform/DisplayLoss.h"
#include "platform/FileOperations.h"
#include "platform/QuitSignals.h"
#include "platform/UserLanguage.h"
#include "recipes/RecipePackageSync.h"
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
    : dataFolder (locateDataFolder()),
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

void KorvantixApplication::displayConnectionLost (const juce::String& what)
{
    // Called from inside libX11 on the message thread, which never returns to
    // the message loop: the quit a signal asks for, without a window. Every X
    // call would fail again, so the window is neither closed nor deleted.
    writeLogLine (what + ": the program closes");

    // The run hears of its stop before a dialog it waits in gives up.
    jobList.signalAllJobsToStop();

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
    instanceChannel = std::make_unique<SingleInstanceChannel> (SingleInstanceChannel::dataFolderLock (dataFolder));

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

    // The window system is up since the first juce::Desktop, with its own
    // handler, which lets libX11 exit() under a running recipe; from here on
    // a loss ends the session in order, also while the window is built.
    installDisplayLossHandler (&KorvantixApplication::endAfterDisplayLoss);

    if (! isDisplayReachable())
        displayConnectionLost ("no display could be reached");

    mainWindow.reset();
    mainWindow = std::make_unique<UserWindow> (getApplicationName(), *this);
    mainWindow->addListener (this);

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
        mainWindow->closeDialogForQuit();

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
