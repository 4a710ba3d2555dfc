#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Holds "settings.xml": the framework's XML property file, bound to one
    explicit path, opened on first use, saved 3000 ms after a change and at
    once when the holder is closed or deleted.

    Threads: the settings operations may be called from any thread (the
    property set guards its values with its own lock); the delayed save runs on
    the message thread. Construction, setOptions, close and destruction belong
    to the message thread.
*/
class SettingsFile
{
public:
    explicit SettingsFile (const juce::File& path);
    ~SettingsFile();

    /** The options the program runs with: name and folder "korvantix.app",
        suffix "xml", XML storage, 3000 ms before saving, case-sensitive keys. */
    static juce::PropertiesFile::Options makeApplicationOptions();

    void setOptions (const juce::PropertiesFile::Options& newOptions);
    const juce::PropertiesFile::Options& getOptions() const noexcept   { return options; }

    /** The open property file, opened on first use; nullptr while the options
        have no application name. */
    juce::PropertiesFile* getPropertiesFile();

    /** Why the file at the path was not read when it was opened: empty when
        it was read or nothing was there. Anything but a regular file of at
        most maxFileBytes is not read, and then nothing is saved over it. */
    juce::String getReadProblem();

    static constexpr size_t maxFileBytes = 16 * 1024 * 1024;

    /** Deletes the open file object, writing pending changes. */
    void close();

    /** The key's text, the empty text when absent. */
    juce::String getValue (const juce::String& key);
    /** Stores the value; a changed value starts the save delay. */
    void setValue (const juce::String& key, const juce::String& value);
    /** Removes a present key and starts the save delay; an empty or absent key does nothing. */
    void removeValue (const juce::String& key);

    juce::File getPath() const                  { return path; }

private:
    juce::PropertiesFile::Options options;
    std::unique_ptr<juce::PropertiesFile> file;
    juce::File path;
    juce::String readProblem;
    std::mutex openLock;

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};
