#include "app/SettingsFile.h"

#include "platform/FileOperations.h"

SettingsFile::SettingsFile (const juce::File& pathToUse)
    : path (pathToUse)
{
}

SettingsFile::~SettingsFile()
{
    close();
}

juce::PropertiesFile::Options SettingsFile::makeApplicationOptions()
{
    juce::PropertiesFile::Options result;
    result.applicationName = "korvantix.app";
    result.filenameSuffix = "xml";
    result.folderName = "korvantix.app";
    result.osxLibrarySubFolder = "Application Support";
    result.commonToAllUsers = false;
    result.ignoreCaseOfKeyNames = false;
    result.doNotSave = false;
    result.millisecondsBeforeSaving = 3000;
    result.storageFormat = juce::PropertiesFile::storeAsXML;
    result.processLock = nullptr;
    return result;
}

void SettingsFile::setOptions (const juce::PropertiesFile::Options& newOptions)
{
    std::lock_guard<std::mutex> guard (openLock);
    options = newOptions;
}

juce::PropertiesFile* SettingsFile::getPropertiesFile()
{
    std::lock_guard<std::mutex> guard (openLock);

    if (file == nullptr && options.applicationName.isNotEmpty())
    {
        // The framework opens the file with a plain blocking open and reads
        // it whole: a FIFO there would hold the start, a device never end.
        // Such a file is left alone and the settings live in memory only.
        juce::MemoryBlock bytes;
        FileOperations::ReadProblem why {};
        const auto read = FileOperations::readRegularFile (path, maxFileBytes, bytes, &why);

        if (read.wasOk() || why == FileOperations::ReadProblem::missing)
        {
            file = std::make_unique<juce::PropertiesFile> (path, options);
        }
        else
        {
            readProblem = "settings file " + path.getFullPathName() + " " + read.getErrorMessage()
                          + "; not read, and the settings of this session are not saved";
            auto inMemory = options;
            inMemory.doNotSave = true;
            file = std::make_unique<juce::PropertiesFile> (juce::File(), inMemory);
        }
    }

    return file.get();
}

juce::String SettingsFile::getReadProblem()
{
    std::lock_guard<std::mutex> guard (openLock);
    return readProblem;
}

void SettingsFile::close()
{
    std::unique_ptr<juce::PropertiesFile> closing;

    {
        std::lock_guard<std::mutex> guard (openLock);
        closing = std::move (file);
    }

    // Deleted outside the lock: its destructor writes the pending changes.
}

juce::String SettingsFile::getValue (const juce::String& key)
{
    if (auto* properties = getPropertiesFile())
        return properties->getValue (key, {});

    return {};
}

void SettingsFile::setValue (const juce::String& key, const juce::String& value)
{
    if (key.isEmpty())
        return;

    if (auto* properties = getPropertiesFile())
        properties->setValue (key, value);
}

void SettingsFile::removeValue (const juce::String& key)
{
    if (key.isEmpty())
        return;

    // The property set only starts the save delay for a key it really removed.
    if (auto* properties = getPropertiesFile())
        properties->removeValue (key);
}
