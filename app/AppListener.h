#pragma once

#include <juce_core/juce_core.h>

/** The one interface through which views, the menu bar and script jobs talk to
    the application. KorvantixApplication is its only real implementation; every
    operation has an empty default, and an out-parameter is left unchanged by
    default.

    Threads: views and the menu bar call on the message thread; script jobs and
    their natives call on the job pool's worker thread. The application either
    does the work itself or forwards the call, on the calling thread, to every
    registered main view (InterfaceUserListener) or dialog view
    (DialogComponentListener), last registered first; the views queue what they
    cannot do on that thread.
*/
class AppListener
{
public:
    virtual ~AppListener() = default;

    /** Time-stamped line to "log.txt" and to the main views. */
    virtual void addLogLine (const juce::String& /*text*/) {}
    virtual void toggleMainWindow() {}
    /** Percent from 0 to 100. */
    virtual void setProgress (double /*percent*/) {}
    virtual void dialogOpened() {}
    virtual void dialogClosed() {}
    /** Starts a script job that runs that function of the current recipe. */
    virtual void runRecipeFunction (const juce::String& /*functionName*/) {}
    /** Starts a script job that runs that function of the installer recipe at
        the path, beside the current recipe: the selection, and what its last
        run showed, stay. A recipe that is no installer is not run. */
    virtual void runInstallerFunction (const juce::String& /*installerPath*/, const juce::String& /*functionName*/) {}
    /** Loads, verifies and shows a recipe; the empty path selects none. The flag is not used. */
    virtual void selectRecipe (const juce::String& /*recipePath*/, bool /*unused*/) {}
    virtual void getCurrentRecipePath (juce::String& /*out*/) {}

    virtual void getSetting (const juce::String& /*key*/, juce::String& /*out*/) {}
    virtual void setSetting (const juce::String& /*key*/, const juce::String& /*value*/) {}
    virtual void removeSetting (const juce::String& /*key*/) {}

    /** written, when given, becomes whether the store took the change (false
        for a refused value or a failed write). */
    virtual void setStoreValue (const juce::String& /*store*/, const juce::String& /*key*/, const juce::String& /*value*/,
                                bool* /*written*/ = nullptr) {}
    virtual void getStoreValue (const juce::String& /*store*/, const juce::String& /*key*/, juce::String& /*out*/) {}
    virtual void getStoreEntries (const juce::String& /*store*/, juce::NamedValueSet& /*out*/) {}
    virtual void removeStoreValue (const juce::String& /*store*/, const juce::String& /*key*/, bool* /*written*/ = nullptr) {}
    /** The whole "allowed_apps" store as one parsed value. */
    virtual void getAllowedApps (juce::var& /*out*/) {}
    virtual void getDataFolder (juce::String& /*out*/) {}
    virtual void getCommandLine (juce::String& /*out*/) {}

    virtual void addFiles (const juce::StringArray& /*paths*/) {}
    virtual void addFile (const juce::String& /*path*/) {}
    virtual void removeFile (const juce::String& /*path*/, int /*index*/) {}
    virtual void removeAllFiles() {}
    virtual void removeSelectedFiles() {}
    /** 0 items view, 1 settings view, 2 dialog view. */
    virtual void setViewState (int /*state*/, bool /*force*/) {}
    /** Offers a file to be installed as a recipe; handled becomes true when it was one. */
    virtual void addRecipe (const juce::File& /*file*/, bool& /*handled*/) {}
    virtual void refreshCookbook() {}
    virtual void itemsChanged() {}
    virtual void runAboutFunction() {}
    virtual void runConfigFunction() {}
    virtual void runMainFunction() {}
    virtual void selectAllFiles() {}
    virtual void clearItemCache() {}
    virtual void getItems (juce::var& /*out*/) {}
    virtual void setItems (const juce::var& /*items*/) {}
    virtual void getFiles (juce::var& /*out*/) {}
    virtual void setFiles (const juce::var& /*files*/) {}

    virtual void isJobRunning (bool& /*out*/) {}
    virtual void recipeFinished() {}
    virtual void stopAllJobs() {}
    /** The flag is false from the menu bar, true from showHelp and toggleMonitor; it has no effect. */
    virtual void performMenuCommand (int /*commandId*/, bool /*flag*/) {}

    virtual void showDialog (const juce::String& /*title*/, const juce::String& /*message*/, const juce::String& /*icon*/,
                             const juce::var& /*form*/, const juce::String& /*callbackName*/, juce::var* /*result*/) {}
    virtual void openFileDialog (const juce::String& /*title*/, const juce::String& /*startFolder*/,
                                 const juce::String& /*extensions*/, juce::String* /*result*/) {}
    virtual void saveFileDialog (const juce::String& /*title*/, const juce::String& /*startFolder*/,
                                 const juce::String& /*extensions*/, juce::String* /*result*/) {}
    virtual void openFolderDialog (const juce::String& /*title*/, const juce::String& /*startFolder*/, juce::String* /*result*/) {}
    virtual void openFilesFoldersDialog (const juce::String& /*title*/, const juce::String& /*startFolder*/,
                                         const juce::String& /*extensions*/, juce::var* /*result*/) {}

    virtual void showHelp() {}
    virtual void toggleMonitor() {}
    virtual void showAbout() {}
    virtual void showToolsMenu() {}
    virtual void setMainMessage (const juce::String& /*text*/) {}

    virtual void getFileProperty (const juce::String& /*path*/, int /*index*/, const juce::String& /*key*/, juce::String& /*out*/) {}
    virtual void setFileProperty (const juce::String& /*path*/, int /*index*/, const juce::String& /*key*/, const juce::String& /*value*/) {}
    virtual void removeFileProperty (const juce::String& /*path*/, int /*index*/, const juce::String& /*key*/) {}

    /** Shows a non-empty text as a tooltip at the screen position. */
    virtual void showTooltip (int /*x*/, int /*y*/, const juce::String& /*text*/) {}
    virtual void hasJobs (bool& /*out*/) {}
    /** Installer recipe files, tool names and installer titles, index by index. */
    virtual void getInstallerRegistry (juce::StringArray& /*files*/, juce::StringArray& /*tools*/, juce::StringArray& /*titles*/) {}
    virtual void isOffline (bool& /*out*/) {}
};
