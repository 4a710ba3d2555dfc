#pragma once

#include "app/AppListener.h"
#include "app/AppLogger.h"
#include "app/CommandLine.h"
#include "app/IconFont.h"
#include "app/ListenerArray.h"
#include "app/MenuCommands.h"
#include "app/NamedStores.h"
#include "app/ScriptJobList.h"
#include "app/SettingsFile.h"
#include "app/StartupSequence.h"
#include "app/StartupWorker.h"
#include "app/UpdateRecord.h"
#include "app/UserPrompts.h"
#include "platform/DesktopOpener.h"
#include "platform/SingleInstance.h"
#include "recipes/RecipeInstaller.h"
#include "recipes/RecipeSelection.h"
#include "ui/DialogComponentListener.h"
#include "ui/InterfaceUserListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's one application object and the hub of the system: every
    view, the menu bar and every script job reach the rest of the program
    through its AppListener operations. It either does the work itself
    (settings, stores, log, jobs, commands) or forwards the call to every
    registered main view or dialog view, last registered first.

    Threads: construction, initialise, the timer, quitting, shutdown and
    destruction run on the message thread, and so do the views' calls. Script
    jobs call the AppListener operations on the job pool's worker: those reach
    the settings file and stores (each guarded by its own lock), the log (the
    logger's lock) and the views' forwarding lists, which are filled before any
    job exists and emptied only after every job has been stopped; the views
    queue what they receive there. The start-up worker writes only the
    server-online flag and the update record. The single-instance listener
    hands later command lines to the message thread.
*/
class KorvantixApplication : public juce::JUCEApplication,
                             public AppListener,
                             public juce::Timer,
                             public juce::MenuBarModel
{
public:
    class UserWindow;

    /** How the object is made: by the program's start, which keeps the
        single-instance rule before anything opens the data folder's settings
        and stores, or bare (tests), without that rule. */
    enum class Start { bare, program };

    explicit KorvantixApplication (Start start = Start::bare);
    ~KorvantixApplication() override;

    //==============================================================================
    const juce::String getApplicationName() override         { return "korvantix.app"; }
    const juce::String getApplicationVersion() override      { return KORVANTIX_VERSION_TEXT; }

    /** The single-instance rule is the program's own (a per-user socket and
        a lock in the data folder, taken at construction), so the framework's
        is switched off. */
    bool moreThanOneInstanceAllowed() override               { return true; }

    /** Refuses to start when another instance runs (the constructor found
        it and handed the command line over); otherwise goes on to initialise. */
    bool initialiseApp() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    void timerCallback() override;

    //==============================================================================
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int, int) override {}

    //==============================================================================
    // The AppListener operations (KorvantixApplicationHub.cpp).
    void addLogLine (const juce::String& text) override;
    void toggleMainWindow() override;
    void setProgress (double percent) override;
    void dialogOpened() override;
    void dialogClosed() override;
    void runRecipeFunction (const juce::String& functionName) override;
    void runInstallerFunction (const juce::String& installerPath, const juce::String& functionName) override;
    void selectRecipe (const juce::String& recipePath, bool unused) override;
    void getCurrentRecipePath (juce::String& out) override;
    void getSetting (const juce::String& key, juce::String& out) override;
    void setSetting (const juce::String& key, const juce::String& value) override;
    void removeSetting (const juce::String& key) override;
    void setStoreValue (const juce::String& store, const juce::String& key, const juce::String& value,
                        bool* written = nullptr) override;
    void getStoreValue (const juce::String& store, const juce::String& key, juce::String& out) override;
    void getStoreEntries (const juce::String& store, juce::NamedValueSet& out) override;
    void removeStoreValue (const juce::String& store, const juce::String& key, bool* written = nullptr) override;
    void getAllowedApps (juce::var& out) override;
    void getDataFolder (juce::String& out) override;
    void getCommandLine (juce::String& out) override;
    void addFiles (const juce::StringArray& paths) override;
    void addFile (const juce::String& path) override;
    void removeFile (const juce::String& path, int index) override;
    void removeAllFiles() override;
    void removeSelectedFiles() override;
    void setViewState (int state, bool force) override;
    void addRecipe (const juce::File& file, bool& handled) override;
    void refreshCookbook() override;
    void runAboutFunction() override;
    void runConfigFunction() override;
    void runMainFunction() override;
    void selectAllFiles() override;
    void clearItemCache() override;
    void getItems (juce::var& out) override;
    void setItems (const juce::var& items) override;
    void getFiles (juce::var& out) override;
    void setFiles (const juce::var& files) override;
    void isJobRunning (bool& out) override;
    void stopAllJobs() override;
    void performMenuCommand (int commandId, bool flag) override;
    void showDialog (const juce::String& title, const juce::String& message, const juce::String& icon,
                     const juce::var& form, const juce::String& callbackName, juce::var* result) override;
    void openFileDialog (const juce::String& title, const juce::String& startFolder,
                         const juce::String& extensions, juce::String* result) override;
    void saveFileDialog (const juce::String& title, const juce::String& startFolder,
                         const juce::String& extensions, juce::String* result) override;
    void openFolderDialog (const juce::String& title, const juce::String& startFolder, juce::String* result) override;
    void openFilesFoldersDialog (const juce::String& title, const juce::String& startFolder,
                                 const juce::String& extensions, juce::var* result) override;
    void showHelp() override;
    void toggleMonitor() override;
    void showAbout() override;
    void setMainMessage (const juce::String& text) override;
    void getFileProperty (const juce::String& path, int index, const juce::String& key, juce::String& out) override;
    void setFileProperty (const juce::String& path, int index, const juce::String& key, const juce::String& value) override;
    void removeFileProperty (const juce::String& path, int index, const juce::String& key) override;
    void showTooltip (int x, int y, const juce::String& text) override;
    void hasJobs (bool& out) override;
    void getInstallerRegistry (juce::StringArray& files, juce::StringArray& tools, juce::StringArray& titles) override;
    void isOffline (bool& out) override;

    //==============================================================================
    /** The command line handled last (the program's own or a later start's). */
    void handleCommandLine (const juce::String& commandLine);

    /** Every main view rebuilds its cookbook list, then no recipe is selected. */
    void resetRecipeSelection();

    SettingsFile* getSettingsFile() noexcept                    { return settingsFile.get(); }
    ScriptJobList& getJobList() noexcept                        { return jobList; }
    UserWindow* getMainWindow() noexcept                        { return mainWindow.get(); }
    juce::ApplicationCommandManager& getApplicationCommandManager() noexcept { return commandManager; }

    /** The maker's service server answered the start-up worker (false until it has). */
    bool isServerOnline() const noexcept                        { return serverOnline.load(); }
    int getProcessorSpeed() const noexcept                      { return processorSpeed; }

    /** The application's own AppListener, handed to the signature check. */
    const ListenerArray<AppListener>& getOwnListeners() const noexcept  { return ownListeners; }

    /** Where the recipe alerts and questions go from now on (the native
        alerts until then); the prompt must outlive the application. */
    void setAlertPrompt (AlertPrompt& prompt) noexcept          { alertRouter.setTarget (prompt); }

    /** The forwarding lists: the main views and the dialog views. */
    ListenerArray<InterfaceUserListener> mainViews;
    ListenerArray<DialogComponentListener> dialogViews;

private:
    bool claimInstance();
    void writeSessionEnd();
    [[noreturn]] void endProcessNow();
    static void endAfterDisplayLoss();
    [[noreturn]] void displayConnectionLost (const juce::String& what = "the connection to the display was lost");
    void createSettingsFile (const juce::File& dataFolder);
    void setUpAllowedFolders (const juce::File& dataFolder);
    void openCookbookUnlessRecipeNamed();
    void runUpdateCheck();
    void writeStartupLines();
    void deleteCurrentRecipe();
    bool isMonitorModeOn();
    void startRun (const juce::String& recipePath, const juce::String& functionName, bool besideSelection);

    /** Worked out once, before anything else: every part of this start
        uses this one folder, whatever is written on disk meanwhile. */
    const juce::File dataFolder;
    std::unique_ptr<SingleInstanceChannel> instanceChannel;
    CommandLineHandler commandLine;
    std::unique_ptr<SettingsFile> settingsFile;
    NamedStores stores;
    std::atomic<bool> serverOnline { false };
    UpdateRecord updateRecord;
    std::unique_ptr<StartupWorker> startupWorker;
    std::unique_ptr<UserWindow> mainWindow;
    std::unique_ptr<juce::ThreadPool> jobPool;
    std::unique_ptr<AppLogger> log;
    bool windowShown = false, portable = false, offline = false, systemGuardFired = false, anotherInstanceRuns = false;
    bool leftRunBehind = false;     // shutdown left a run's thread running: the process ends in the destructor
    ScriptJobList jobList;
    /** The current recipe's full path, empty for none (message thread). */
    juce::String currentRecipePath;
    ListenerArray<AppListener> ownListeners;
    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    StartupSequence startup;
    XdgOpenLauncher desktopOpener;
    NativeFileChooserPrompt fileChooser;
    NativeAlertPrompt alerts;
    MenuCommandHandler menuCommands;
    int processorSpeed = 0;
    juce::SharedResourcePointer<IconFont> iconFont;
    juce::ApplicationCommandManager commandManager;
    AlertPromptRouter alertRouter { alerts };
    RecipeInstaller recipeInstaller { ownListeners, mainViews, alertRouter };
    RecipeSelection recipeSelection { ownListeners, mainViews, alertRouter };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvantixApplication)
};

/** The running application, or nullptr. */
KorvantixApplication* getKorvantixApplication();
