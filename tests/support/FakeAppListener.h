#pragma once

#include "app/AppListener.h"
#include "support/CallRecording.h"
#include "support/JucePrinters.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace testing_support
{
    /** A recording AppListener for tests.

        Every call is recorded as one text, the operation's name followed by its
        arguments in parentheses ("addLogLine(hello)", "setStoreValue(spices, a-pub, x)";
        dynamic values as one-line JSON). Settings and named stores are kept in
        memory so that code under test can read back what it wrote; the
        dialogs and file choosers answer through the optional hooks.

        Thread-safe: script jobs call it from their worker while the test reads
        it; the call record and onCall are CallRecording's.
    */
    class FakeAppListener : public AppListener, public CallRecording
    {
    public:
        FakeAppListener() = default;

        //==============================================================================
        /** The texts handed to addLogLine. */
        juce::StringArray getLogLines() const       { return getCallsOf ("addLogLine"); }

        //==============================================================================
        // In-memory state the fake answers from. Lock-free access from the test
        // thread is fine while no job runs; otherwise use the accessors.
        void setSettingValue (const juce::String& key, const juce::String& value);
        juce::String getSettingValue (const juce::String& key) const;
        bool hasSetting (const juce::String& key) const;

        void setStoreEntry (const juce::String& store, const juce::String& key, const juce::String& value);
        juce::NamedValueSet getStore (const juce::String& store) const;

        juce::String dataFolder;
        juce::String commandLine;
        juce::String currentRecipePath;
        bool offline = false;
        bool jobRunning = false;
        bool jobsExist = false;

        /** Answer dialogs and choosers; unset hooks leave the result alone. */
        std::function<void (const juce::String& title, const juce::String& message, const juce::String& icon,
                            const juce::var& form, const juce::String& callbackName, juce::var* result)> onShowDialog;
        std::function<void (const juce::String& operation, const juce::String& title, const juce::String& startFolder,
                            const juce::String& extensions, juce::String* result)> onFileDialog;
        std::function<void (const juce::String& title, const juce::String& startFolder,
                            const juce::String& extensions, juce::var* result)> onFilesFoldersDialog;
        /** Answer addRecipe; unset leaves handled alone. */
        std::function<void (const juce::File& file, bool& handled)> onAddRecipe;
        /** What getFiles and getItems hand out; getFileProperty answers from fileProperties. */
        juce::var files, items;
        std::map<juce::String, juce::String> fileProperties;   // "path:index:key" -> value

        //==============================================================================
        void addLogLine (const juce::String& text) override;
        void toggleMainWindow() override;
        void setProgress (double percent) override;
        void dialogOpened() override;
        void dialogClosed() override;
        void runRecipeFunction (const juce::String& functionName) override;
        void runInstallerFunction (const juce::String& installerPath, const juce::String& functionName) override;
        void selectRecipe (const juce::String& recipePath, bool flag) override;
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
        void itemsChanged() override;
        void runAboutFunction() override;
        void runConfigFunction() override;
        void runMainFunction() override;
        void selectAllFiles() override;
        void clearItemCache() override;
        void getItems (juce::var& out) override;
        void setItems (const juce::var& newItems) override;
        void getFiles (juce::var& out) override;
        void setFiles (const juce::var& newFiles) override;
        void isJobRunning (bool& out) override;
        void recipeFinished() override;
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
        void showToolsMenu() override;
        void setMainMessage (const juce::String& text) override;
        void getFileProperty (const juce::String& path, int index, const juce::String& key, juce::String& out) override;
        void setFileProperty (const juce::String& path, int index, const juce::String& key, const juce::String& value) override;
        void removeFileProperty (const juce::String& path, int index, const juce::String& key) override;
        void showTooltip (int x, int y, const juce::String& text) override;
        void hasJobs (bool& out) override;
        void getInstallerRegistry (juce::StringArray& files, juce::StringArray& tools, juce::StringArray& titles) override;
        void isOffline (bool& out) override;

        /** What getInstallerRegistry copies out. */
        juce::StringArray installerFiles, installerTools, installerTitles;

    private:
        std::map<juce::String, juce::String> settings;
        std::map<juce::String, juce::NamedValueSet> stores;
    };

    /** One-line JSON of a value, as the fake records it. */
    juce::String toRecordedText (const juce::var& value);
}
