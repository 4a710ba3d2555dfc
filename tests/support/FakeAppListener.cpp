/*
 * Stands in for the application: every callback first records its name and arguments, then answers
 * from values held in memory, passes the request to a hook the test installed, or does nothing
 * more. Settings, stores and file properties live in maps that the callbacks read and write under
 * the inherited lock. The plain setters and getters at the top reach settings and stores without
 * leaving a record, so a test can prepare and inspect state without disturbing the call list.
 */
#include "support/FakeAppListener.h"

namespace testing_support
{
    using Lock = std::lock_guard<std::recursive_mutex>;

    // Strings are recorded bare, without JSON quotes; other values become JSON on a single line,
    // so a call stays one line of text.
    juce::String toRecordedText (const juce::var& value)
    {
        if (value.isString())
            return value.toString();

        return juce::JSON::toString (value, true);
    }

    namespace
    {
        // Joins the three parts into one map key: "/a.wav", -1 and "title" give "/a.wav:-1:title".
        // The same path with another index therefore has its own properties.
        juce::String propertyKey (const juce::String& path, int index, const juce::String& key)
        {
            return path + ":" + juce::String (index) + ":" + key;
        }
    }

    //==============================================================================
    void FakeAppListener::setSettingValue (const juce::String& key, const juce::String& value)
    {
        Lock guard (lock);
        settings[key] = value;
    }

    // A missing key gives an empty string, the same as a setting stored empty; hasSetting tells
    // the two apart.
    juce::String FakeAppListener::getSettingValue (const juce::String& key) const
    {
        Lock guard (lock);
        auto found = settings.find (key);
        return found != settings.end() ? found->second : juce::String();
    }

    bool FakeAppListener::hasSetting (const juce::String& key) const
    {
        Lock guard (lock);
        return settings.count (key) > 0;
    }

    void FakeAppListener::setStoreEntry (const juce::String& store, const juce::String& key, const juce::String& value)
    {
        Lock guard (lock);
        // Indexing creates the store on its first write, and an existing key gets the new value.
        stores[store].set (key, value);
    }

    // Returns a copy, so the caller can walk it without the lock while callbacks go on changing
    // the store.
    juce::NamedValueSet FakeAppListener::getStore (const juce::String& store) const
    {
        Lock guard (lock);
        auto found = stores.find (store);
        return found != stores.end() ? found->second : juce::NamedValueSet();
    }

    //==============================================================================
    void FakeAppListener::addLogLine (const juce::String& text)        { record ("addLogLine", { text }); }
    void FakeAppListener::toggleMainWindow()                            { record ("toggleMainWindow"); }
    void FakeAppListener::setProgress (double percent)                  { record ("setProgress", { juce::String (percent) }); }
    void FakeAppListener::dialogOpened()                                { record ("dialogOpened"); }
    void FakeAppListener::dialogClosed()                                { record ("dialogClosed"); }
    void FakeAppListener::runRecipeFunction (const juce::String& name)  { record ("runRecipeFunction", { name }); }
    void FakeAppListener::runInstallerFunction (const juce::String& path, const juce::String& name)  { record ("runInstallerFunction", { path, name }); }

    // Flags are recorded as words, so a test compares with text such as "selectRecipe(/a, true)".
    void FakeAppListener::selectRecipe (const juce::String& recipePath, bool flag)
    {
        record ("selectRecipe", { recipePath, flag ? "true" : "false" });
    }

    void FakeAppListener::getCurrentRecipePath (juce::String& out)
    {
        // Recording comes before the lock is taken here, so that the onCall hook runs without it.
        // The other callbacks that lock keep the same order.
        record ("getCurrentRecipePath");
        Lock guard (lock);
        out = currentRecipePath;
    }

    void FakeAppListener::getSetting (const juce::String& key, juce::String& out)
    {
        record ("getSetting", { key });
        // No lock is taken here because getSettingValue takes its own. A missing setting
        // overwrites out with an empty string.
        out = getSettingValue (key);
    }

    void FakeAppListener::setSetting (const juce::String& key, const juce::String& value)
    {
        // The record comes first, so an onCall hook that looks at the setting still finds the old
        // value.
        record ("setSetting", { key, value });
        setSettingValue (key, value);
    }

    void FakeAppListener::removeSetting (const juce::String& key)
    {
        record ("removeSetting", { key });
        Lock guard (lock);
        // Erasing a key that is not there does nothing.
        settings.erase (key);
    }

    void FakeAppListener::setStoreValue (const juce::String& store, const juce::String& key, const juce::String& value,
                                         bool* written)
    {
        record ("setStoreValue", { store, key, value });
        // Goes through the unrecorded setter, so one callback leaves one entry in the call list.
        setStoreEntry (store, key, value);

        // The flag is optional; when the caller passes one, it is told that the write succeeded.
        if (written != nullptr)
            *written = true;
    }

    void FakeAppListener::getStoreValue (const juce::String& store, const juce::String& key, juce::String& out)
    {
        record ("getStoreValue", { store, key });
        Lock guard (lock);

        // A store that was never written behaves like a missing file: out stays.
        if (auto found = stores.find (store); found != stores.end())
            out = found->second[juce::Identifier (key)].toString();
    }

    // As with single values, an unknown store leaves out as the caller had it; a known one
    // replaces it completely.
    void FakeAppListener::getStoreEntries (const juce::String& store, juce::NamedValueSet& out)
    {
        record ("getStoreEntries", { store });
        Lock guard (lock);

        if (auto found = stores.find (store); found != stores.end())
            out = found->second;
    }

    void FakeAppListener::removeStoreValue (const juce::String& store, const juce::String& key, bool* written)
    {
        record ("removeStoreValue", { store, key });
        Lock guard (lock);
        // Indexing creates the store when it is missing, so after this call getStoreEntries finds
        // it and hands out an empty set.
        stores[store].remove (key);

        if (written != nullptr)
            *written = true;
    }

    // Answers from the store named "allowed_apps", so a test sets the list with setStoreEntry.
    // Without that store, out is left alone.
    void FakeAppListener::getAllowedApps (juce::var& out)
    {
        record ("getAllowedApps");
        Lock guard (lock);

        if (auto found = stores.find ("allowed_apps"); found != stores.end())
        {
            // A DynamicObject is reference-counted: the var made from it below takes ownership, so
            // it is not deleted here.
            auto* object = new juce::DynamicObject();

            for (auto& entry : found->second)
                object->setProperty (entry.name, entry.value);

            out = juce::var (object);
        }
    }

    void FakeAppListener::getDataFolder (juce::String& out)       { record ("getDataFolder"); Lock guard (lock); out = dataFolder; }
    void FakeAppListener::getCommandLine (juce::String& out)      { record ("getCommandLine"); Lock guard (lock); out = commandLine; }
    // The paths themselves are the arguments: two files are recorded as "addFiles(/a.wav,
    // /b.wav)".
    void FakeAppListener::addFiles (const juce::StringArray& paths) { record ("addFiles", paths); }
    void FakeAppListener::addFile (const juce::String& path)      { record ("addFile", { path }); }
    void FakeAppListener::removeFile (const juce::String& path, int index) { record ("removeFile", { path, juce::String (index) }); }
    void FakeAppListener::removeAllFiles()                        { record ("removeAllFiles"); }
    void FakeAppListener::removeSelectedFiles()                   { record ("removeSelectedFiles"); }

    void FakeAppListener::setViewState (int state, bool force)
    {
        record ("setViewState", { juce::String (state), force ? "true" : "false" });
    }

    void FakeAppListener::addRecipe (const juce::File& file, bool& handled)
    {
        record ("addRecipe", { file.getFullPathName() });

        // Only the hook can set handled; without one it keeps the caller's value. The hook runs
        // without the lock, so it may call back into the fake from any thread.
        if (onAddRecipe)
            onAddRecipe (file, handled);
    }

    void FakeAppListener::refreshCookbook()                       { record ("refreshCookbook"); }
    void FakeAppListener::itemsChanged()                          { record ("itemsChanged"); }
    void FakeAppListener::runAboutFunction()                      { record ("runAboutFunction"); }
    void FakeAppListener::runConfigFunction()                     { record ("runConfigFunction"); }
    void FakeAppListener::runMainFunction()                       { record ("runMainFunction"); }
    void FakeAppListener::selectAllFiles()                        { record ("selectAllFiles"); }
    void FakeAppListener::clearItemCache()                        { record ("clearItemCache"); }

    // Copying a var that holds an array or object shares the content rather than cloning it, so a
    // change made inside the returned value shows up in items too.
    void FakeAppListener::getItems (juce::var& out)               { record ("getItems"); Lock guard (lock); out = items; }
    // The text is made from the new items before they are stored, so the record keeps their state
    // at the time of the call even if they change later.
    void FakeAppListener::setItems (const juce::var& newItems)    { record ("setItems", { toRecordedText (newItems) }); Lock guard (lock); items = newItems; }
    void FakeAppListener::getFiles (juce::var& out)               { record ("getFiles"); Lock guard (lock); out = files; }
    // Recorded only: unlike setItems, this leaves the held value alone, and getFiles goes on
    // answering with what files already contains.
    void FakeAppListener::setFiles (const juce::var& newFiles)    { record ("setFiles", { toRecordedText (newFiles) }); }
    void FakeAppListener::isJobRunning (bool& out)                { record ("isJobRunning"); Lock guard (lock); out = jobRunning; }
    void FakeAppListener::recipeFinished()                        { record ("recipeFinished"); }
    void FakeAppListener::stopAllJobs()                           { record ("stopAllJobs"); }

    void FakeAppListener::performMenuCommand (int commandId, bool flag)
    {
        record ("performMenuCommand", { juce::String (commandId), flag ? "true" : "false" });
    }

    void FakeAppListener::showDialog (const juce::String& title, const juce::String& message, const juce::String& icon,
                                      const juce::var& form, const juce::String& callbackName, juce::var* result)
    {
        // The form goes into the record as one-line JSON, while the result pointer is left out of
        // it.
        record ("showDialog", { title, message, icon, toRecordedText (form), callbackName });

        // The hook plays the user: it alone can fill in result, and it receives the pointer as the
        // caller passed it, null included. With no hook the dialog returns at once and result is
        // untouched.
        if (onShowDialog)
            onShowDialog (title, message, icon, form, callbackName, result);
    }

    void FakeAppListener::openFileDialog (const juce::String& title, const juce::String& startFolder,
                                          const juce::String& extensions, juce::String* result)
    {
        record ("openFileDialog", { title, startFolder, extensions });

        // One hook serves the open, save and folder dialogs; its first argument tells it which of
        // them was asked for.
        if (onFileDialog)
            onFileDialog ("openFileDialog", title, startFolder, extensions, result);
    }

    void FakeAppListener::saveFileDialog (const juce::String& title, const juce::String& startFolder,
                                          const juce::String& extensions, juce::String* result)
    {
        record ("saveFileDialog", { title, startFolder, extensions });

        if (onFileDialog)
            onFileDialog ("saveFileDialog", title, startFolder, extensions, result);
    }

    void FakeAppListener::openFolderDialog (const juce::String& title, const juce::String& startFolder, juce::String* result)
    {
        record ("openFolderDialog", { title, startFolder });

        // A folder dialog has no extensions, so the shared hook gets an empty text in their place
        // and the record has two arguments.
        if (onFileDialog)
            onFileDialog ("openFolderDialog", title, startFolder, {}, result);
    }

    void FakeAppListener::openFilesFoldersDialog (const juce::String& title, const juce::String& startFolder,
                                                  const juce::String& extensions, juce::var* result)
    {
        record ("openFilesFoldersDialog", { title, startFolder, extensions });

        // This dialog has a hook of its own because its result is a var, where the other file
        // dialogs return a string.
        if (onFilesFoldersDialog)
            onFilesFoldersDialog (title, startFolder, extensions, result);
    }

    void FakeAppListener::showHelp()                              { record ("showHelp"); }
    void FakeAppListener::toggleMonitor()                         { record ("toggleMonitor"); }
    void FakeAppListener::showAbout()                             { record ("showAbout"); }
    void FakeAppListener::showToolsMenu()                         { record ("showToolsMenu"); }
    void FakeAppListener::setMainMessage (const juce::String& text) { record ("setMainMessage", { text }); }

    void FakeAppListener::getFileProperty (const juce::String& path, int index, const juce::String& key, juce::String& out)
    {
        record ("getFileProperty", { path, juce::String (index), key });
        Lock guard (lock);

        // Unlike getStoreValue with an unknown store, a missing property clears out, so a value
        // left from an earlier query cannot pass for an answer.
        if (auto found = fileProperties.find (propertyKey (path, index, key)); found != fileProperties.end())
            out = found->second;
        else
            out = {};
    }

    void FakeAppListener::setFileProperty (const juce::String& path, int index, const juce::String& key, const juce::String& value)
    {
        record ("setFileProperty", { path, juce::String (index), key, value });
        Lock guard (lock);
        // Adds the property or replaces its value; the key is built as in getFileProperty, so
        // path, index and key must all match to read it back.
        fileProperties[propertyKey (path, index, key)] = value;
    }

    void FakeAppListener::removeFileProperty (const juce::String& path, int index, const juce::String& key)
    {
        record ("removeFileProperty", { path, juce::String (index), key });
        Lock guard (lock);
        fileProperties.erase (propertyKey (path, index, key));
    }

    void FakeAppListener::showTooltip (int x, int y, const juce::String& text)
    {
        record ("showTooltip", { juce::String (x), juce::String (y), text });
    }

    void FakeAppListener::hasJobs (bool& out)                      { record ("hasJobs"); Lock guard (lock); out = jobsExist; }

    // The three lists are copied under one hold of the lock, so a thread that changes them under
    // the same lock cannot slip in between and leave the caller with lists from different moments.
    void FakeAppListener::getInstallerRegistry (juce::StringArray& filesOut, juce::StringArray& toolsOut, juce::StringArray& titlesOut)
    {
        record ("getInstallerRegistry");
        Lock guard (lock);
        filesOut = installerFiles;
        toolsOut = installerTools;
        titlesOut = installerTitles;
    }

    void FakeAppListener::isOffline (bool& out)                   { record ("isOffline"); Lock guard (lock); out = offline; }
}
