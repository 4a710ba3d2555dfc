#pragma once

#include "support/CallRecording.h"
#include "support/JucePrinters.h"
#include "ui/DialogComponentListener.h"
#include "ui/InterfaceUserListener.h"

#include <map>

namespace testing_support
{
    /** A recording main view for the application's forwarding tests.

        Every call is recorded as "name(args)" (dynamic values as one-line
        JSON, flags as true/false); the out-parameters are answered from the
        public state below, which a test sets before the calls come. Thread-safe
        as CallRecording says; set the state while nothing calls.
    */
    class FakeInterfaceUserListener : public InterfaceUserListener, public CallRecording
    {
    public:
        /** What getItems, getFiles, getFilePaths, isBusy and getTreeState hand out. */
        juce::var items, files, treeState;
        juce::StringArray filePaths;
        bool busy = false;
        /** What getFileProperty answers, by "path:index:key"; absent gives void. */
        std::map<juce::String, juce::var> fileProperties;
        /** What getInstallerRegistry copies out. */
        juce::StringArray installerFiles, installerTools, installerTitles;

        void refreshSettings (const NamedStores::Change& change) override;
        void addLogLine (const juce::String& text) override;
        void setProgress (double percent) override;
        void filesDropped (const juce::StringArray& paths, int position, int group) override;
        void selectRecipeByFile (const juce::String& path) override;
        void reselectRecipe() override;
        void getItems (juce::var& out) override;
        void setItems (const juce::var& newItems) override;
        void clearItemCache() override;
        void setFiles (const juce::var& newFiles) override;
        void getFiles (juce::var& out) override;
        void getFilePaths (juce::StringArray& out) override;
        void isBusy (bool& out) override;
        void setBusy (const bool newBusy) override;
        void setMonitorMode (bool on) override;
        void showAbout() override;
        void setViewState (int state, bool force) override;
        void openCookbook() override;
        void closeCookbook() override;
        void addFiles (const juce::StringArray& paths, int position, int group) override;
        void addFile (const juce::String& path, int position, int group) override;
        void removeFile (const juce::String& path, int index) override;
        void removeSelectedFiles() override;
        void selectAllFiles() override;
        void clearGroupOfSelected() override;
        void removeAllFiles() override;
        void refreshCookbook() override;
        void setRecipeInfo (const juce::String& chef, const juce::String& title,
                            const juce::String& description, const juce::String& instructions) override;
        void setRecipeFunctions (const juce::String& functions) override;
        void setMainMessage (const juce::String& text) override;
        void removeAllFileProperties() override;
        void getFileProperty (juce::var& out, const juce::String& path, int index, const juce::String& key) override;
        void setFileProperty (const juce::String& path, int index, const juce::String& key, const juce::String& value) override;
        void removeFileProperty (const juce::String& path, int index, const juce::String& key) override;
        void showTooltip (int x, int y, const juce::String& text) override;
        void applyPalette() override;
        void setRecipeAsset (const juce::String& asset) override;
        void showCoverHint (bool show) override;
        void startDragging (const juce::var& description, juce::Component* source, const juce::Image& image) override;
        void scrollTree (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
        void getTreeState (juce::var& out) override;
        void setTreeState (const juce::var& state) override;
        void dialogOpened() override;
        void dialogClosed() override;
        void getInstallerRegistry (juce::StringArray& files, juce::StringArray& tools, juce::StringArray& titles) override;
    };

    /** A recording dialog view. Calls are recorded like FakeInterfaceUserListener's;
        the dialogs and choosers answer through the optional hooks (unset
        hooks leave the result alone). The hooks run on the calling thread. */
    class FakeDialogComponentListener : public DialogComponentListener, public CallRecording
    {
    public:
        std::function<void (const juce::String& title, const juce::String& message, const juce::String& icon,
                            const juce::var& form, const juce::String& callbackName, juce::var& result)> onShowDialog;
        /** operation is "openFileDialog", "saveFileDialog" or "openFolderDialog" (whose extensions are empty). */
        std::function<void (const juce::String& operation, const juce::String& title, const juce::String& startFolder,
                            const juce::String& extensions, juce::String& result)> onFileDialog;
        std::function<void (const juce::String& title, const juce::String& startFolder,
                            const juce::String& extensions, juce::var& result)> onFilesFoldersDialog;

        void showDialog (const juce::String& title, const juce::String& message, const juce::String& icon,
                         const juce::var& form, const juce::String& callbackName, juce::var& result) override;
        void openFileDialog (const juce::String& title, const juce::String& startFolder,
                             const juce::String& extensions, juce::String& result) override;
        void saveFileDialog (const juce::String& title, const juce::String& startFolder,
                             const juce::String& extensions, juce::String& result) override;
        void openFolderDialog (const juce::String& title, const juce::String& startFolder, juce::String& result) override;
        void openFilesFoldersDialog (const juce::String& title, const juce::String& startFolder,
                                     const juce::String& extensions, juce::var& result) override;
        void closeDialog() override;
        void showTwoButtonLayout (const juce::String& text, const juce::String& button1, const juce::String& button2) override;
    };
}
