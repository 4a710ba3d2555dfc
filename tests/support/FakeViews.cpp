/*
 * Implements two recording views: one for the main interface and one for dialogs. Each method
 * first turns its arguments into texts and passes them to record under its own name. The main view
 * then fills out-parameters from its public state, under the inherited lock, while the dialog view
 * hands its result to a hook if the test has set one. Of the main view's setters only setItems
 * changes what a later getter returns; the others leave a trace in the record and nothing more.
 */
#include "support/FakeViews.h"

#include "support/FakeAppListener.h"

namespace testing_support
{
    using Lock = std::lock_guard<std::recursive_mutex>;

    namespace
    {
        juce::String flagText (bool flag)        { return flag ? "true" : "false"; }

        // The paths one by one, then the position and the group, as the app's fake records its lists.
        juce::StringArray withPlace (juce::StringArray paths, int position, int group)
        {
            paths.add (juce::String (position));
            paths.add (juce::String (group));
            return paths;
        }

        // Builds the key under which a test stores a property in fileProperties: path "a.txt",
        // index 0 and key "size" give "a.txt:0:size". The test has to spell its entries in exactly
        // this form, or the lookup finds nothing.
        juce::String propertyKey (const juce::String& path, int index, const juce::String& key)
        {
            return path + ":" + juce::String (index) + ":" + key;
        }
    }

    //==============================================================================
    void FakeInterfaceUserListener::refreshSettings (const NamedStores::Change& change)
    {
        // A removal is recorded with the word "removed" in place of the value, so the record has
        // three arguments either way.
        record ("refreshSettings", { change.store, change.key, change.removed ? juce::String ("removed") : change.value.toString() });
    }

    void FakeInterfaceUserListener::addLogLine (const juce::String& text)  { record ("addLogLine", { text }); }
    void FakeInterfaceUserListener::setProgress (double percent)           { record ("setProgress", { juce::String (percent) }); }

    void FakeInterfaceUserListener::filesDropped (const juce::StringArray& paths, int position, int group)
    {
        record ("filesDropped", withPlace (paths, position, group));
    }

    void FakeInterfaceUserListener::selectRecipeByFile (const juce::String& path) { record ("selectRecipeByFile", { path }); }
    void FakeInterfaceUserListener::reselectRecipe()                       { record ("reselectRecipe"); }
    // The call is recorded before the lock is taken here, and the guard then lasts to the end of
    // the method, covering the copy into out. The other getters of this view keep the same order.
    void FakeInterfaceUserListener::getItems (juce::var& out)              { record ("getItems"); Lock guard (lock); out = items; }

    void FakeInterfaceUserListener::setItems (const juce::var& newItems)
    {
        // The JSON text is made from the argument, not from the stored copy, so it needs no lock.
        // The assignment below is what lets a later getItems return the new value.
        record ("setItems", { toRecordedText (newItems) });
        Lock guard (lock);
        items = newItems;
    }

    void FakeInterfaceUserListener::clearItemCache()                       { record ("clearItemCache"); }
    // Records only: getFiles keeps answering from the files the test has set, whatever is passed
    // here.
    void FakeInterfaceUserListener::setFiles (const juce::var& newFiles)   { record ("setFiles", { toRecordedText (newFiles) }); }
    void FakeInterfaceUserListener::getFiles (juce::var& out)              { record ("getFiles"); Lock guard (lock); out = files; }
    void FakeInterfaceUserListener::getFilePaths (juce::StringArray& out)  { record ("getFilePaths"); Lock guard (lock); out = filePaths; }
    void FakeInterfaceUserListener::isBusy (bool& out)                     { record ("isBusy"); Lock guard (lock); out = busy; }
    // Does not touch busy, so isBusy goes on giving the test's own value after this call.
    void FakeInterfaceUserListener::setBusy (const bool newBusy)           { record ("setBusy", { flagText (newBusy) }); }
    void FakeInterfaceUserListener::setMonitorMode (bool on)               { record ("setMonitorMode", { flagText (on) }); }
    void FakeInterfaceUserListener::showAbout()                            { record ("showAbout"); }

    void FakeInterfaceUserListener::setViewState (int state, bool force)
    {
        record ("setViewState", { juce::String (state), flagText (force) });
    }

    void FakeInterfaceUserListener::openCookbook()                         { record ("openCookbook"); }
    void FakeInterfaceUserListener::closeCookbook()                        { record ("closeCookbook"); }

    void FakeInterfaceUserListener::addFiles (const juce::StringArray& paths, int position, int group)
    {
        // Recorded in the same layout as filesDropped, with the paths first; only the operation's
        // name tells the two apart.
        record ("addFiles", withPlace (paths, position, group));
    }

    void FakeInterfaceUserListener::addFile (const juce::String& path, int position, int group)
    {
        // Gives the same argument order as addFiles with a single path: "a.txt" at position 0 in
        // group 1 is recorded as a.txt, 0, 1.
        record ("addFile", { path, juce::String (position), juce::String (group) });
    }

    void FakeInterfaceUserListener::removeFile (const juce::String& path, int index) { record ("removeFile", { path, juce::String (index) }); }
    void FakeInterfaceUserListener::removeSelectedFiles()                  { record ("removeSelectedFiles"); }
    void FakeInterfaceUserListener::selectAllFiles()                       { record ("selectAllFiles"); }
    void FakeInterfaceUserListener::clearGroupOfSelected()                 { record ("clearGroupOfSelected"); }
    void FakeInterfaceUserListener::removeAllFiles()                       { record ("removeAllFiles"); }
    void FakeInterfaceUserListener::refreshCookbook()                      { record ("refreshCookbook"); }

    void FakeInterfaceUserListener::setRecipeInfo (const juce::String& chef, const juce::String& title,
                                                   const juce::String& description, const juce::String& instructions)
    {
        record ("setRecipeInfo", { chef, title, description, instructions });
    }

    void FakeInterfaceUserListener::setRecipeFunctions (const juce::String& functions) { record ("setRecipeFunctions", { functions }); }
    void FakeInterfaceUserListener::setMainMessage (const juce::String& text) { record ("setMainMessage", { text }); }
    void FakeInterfaceUserListener::removeAllFileProperties()              { record ("removeAllFileProperties"); }

    void FakeInterfaceUserListener::getFileProperty (juce::var& out, const juce::String& path, int index, const juce::String& key)
    {
        record ("getFileProperty", { path, juce::String (index), key });
        Lock guard (lock);
        const auto found = fileProperties.find (propertyKey (path, index, key));
        // out is assigned in both cases, so a value the caller left in it does not survive a
        // missing entry but becomes void.
        out = found != fileProperties.end() ? found->second : juce::var();
    }

    void FakeInterfaceUserListener::setFileProperty (const juce::String& path, int index, const juce::String& key, const juce::String& value)
    {
        // Leaves fileProperties alone, so a property set through this call is not what
        // getFileProperty then returns; the test fills the map itself.
        record ("setFileProperty", { path, juce::String (index), key, value });
    }

    void FakeInterfaceUserListener::removeFileProperty (const juce::String& path, int index, const juce::String& key)
    {
        record ("removeFileProperty", { path, juce::String (index), key });
    }

    void FakeInterfaceUserListener::showTooltip (int x, int y, const juce::String& text)
    {
        record ("showTooltip", { juce::String (x), juce::String (y), text });
    }

    void FakeInterfaceUserListener::applyPalette()                         { record ("applyPalette"); }
    void FakeInterfaceUserListener::setRecipeAsset (const juce::String& asset) { record ("setRecipeAsset", { asset }); }
    void FakeInterfaceUserListener::showCoverHint (bool show)              { record ("showCoverHint", { flagText (show) }); }

    void FakeInterfaceUserListener::startDragging (const juce::var& description, juce::Component*, const juce::Image& image)
    {
        // The image is recorded by its size alone, so one of 32 by 16 pixels reads "32x16", and a
        // null image reads "0x0". The source component is left out of the record, which means a
        // test can't tell from it where the drag began.
        record ("startDragging", { toRecordedText (description), juce::String (image.getWidth()) + "x" + juce::String (image.getHeight()) });
    }

    void FakeInterfaceUserListener::scrollTree (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
    {
        // Only the two wheel deltas are recorded; the mouse event and the other wheel details are
        // ignored.
        record ("scrollTree", { juce::String (wheel.deltaX), juce::String (wheel.deltaY) });
    }

    void FakeInterfaceUserListener::getTreeState (juce::var& out)          { record ("getTreeState"); Lock guard (lock); out = treeState; }
    // Recorded but not stored: getTreeState still hands out the treeState that the test set.
    void FakeInterfaceUserListener::setTreeState (const juce::var& state)  { record ("setTreeState", { toRecordedText (state) }); }
    void FakeInterfaceUserListener::dialogOpened()                         { record ("dialogOpened"); }
    void FakeInterfaceUserListener::dialogClosed()                         { record ("dialogClosed"); }

    void FakeInterfaceUserListener::getInstallerRegistry (juce::StringArray& filesOut, juce::StringArray& toolsOut, juce::StringArray& titlesOut)
    {
        record ("getInstallerRegistry");
        // One guard spans all three copies, so code that changes the lists under the same lock
        // can't leave the caller with a mix of old and new ones.
        Lock guard (lock);
        filesOut = installerFiles;
        toolsOut = installerTools;
        titlesOut = installerTitles;
    }

    //==============================================================================
    void FakeDialogComponentListener::showDialog (const juce::String& title, const juce::String& message, const juce::String& icon,
                                                  const juce::var& form, const juce::String& callbackName, juce::var& result)
    {
        // Recorded before the hook runs, so the record holds the question but not the answer the
        // hook writes into result. The choosers below work in the same order.
        record ("showDialog", { title, message, icon, toRecordedText (form), callbackName });

        // Calling an unset std::function would throw, hence the test; without a hook, result keeps
        // what the caller put in it.
        if (onShowDialog != nullptr)
            onShowDialog (title, message, icon, form, callbackName, result);
    }

    void FakeDialogComponentListener::openFileDialog (const juce::String& title, const juce::String& startFolder,
                                                      const juce::String& extensions, juce::String& result)
    {
        record ("openFileDialog", { title, startFolder, extensions });

        // The three single-result choosers share this hook, and the name passed first lets it
        // answer each one differently.
        if (onFileDialog != nullptr)
            onFileDialog ("openFileDialog", title, startFolder, extensions, result);
    }

    void FakeDialogComponentListener::saveFileDialog (const juce::String& title, const juce::String& startFolder,
                                                      const juce::String& extensions, juce::String& result)
    {
        record ("saveFileDialog", { title, startFolder, extensions });

        if (onFileDialog != nullptr)
            onFileDialog ("saveFileDialog", title, startFolder, extensions, result);
    }

    void FakeDialogComponentListener::openFolderDialog (const juce::String& title, const juce::String& startFolder, juce::String& result)
    {
        // No extensions are recorded for a folder, so this call has two arguments where the file
        // choosers have three; the hook still gets an empty text to fit its signature.
        record ("openFolderDialog", { title, startFolder });

        if (onFileDialog != nullptr)
            onFileDialog ("openFolderDialog", title, startFolder, {}, result);
    }

    void FakeDialogComponentListener::openFilesFoldersDialog (const juce::String& title, const juce::String& startFolder,
                                                              const juce::String& extensions, juce::var& result)
    {
        record ("openFilesFoldersDialog", { title, startFolder, extensions });

        // This chooser has a hook of its own because its result is a dynamic value, not a single
        // text.
        if (onFilesFoldersDialog != nullptr)
            onFilesFoldersDialog (title, startFolder, extensions, result);
    }

    void FakeDialogComponentListener::closeDialog()                        { record ("closeDialog"); }

    void FakeDialogComponentListener::showTwoButtonLayout (const juce::String& text, const juce::String& button1, const juce::String& button2)
    {
        // Only the texts are recorded; no hook is called and no choice of button comes back.
        record ("showTwoButtonLayout", { text, button1, button2 });
    }
}
