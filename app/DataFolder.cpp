/*
 * Works out the program file, the modes its path switches on, and the configuration and data
 * folders. Both modes and the portable data folder go through getProgramFile, so a test's override
 * changes them together. Outside portable mode the data folder starts from findConfigFolder, which
 * falls back to findHomeFolder.
 */
#include "app/DataFolder.h"

#include "platform/FileOperations.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace
{
    std::mutex programFileLock;
    juce::File programFileOverride;
}

juce::File getProgramFile()
{
    {
        std::lock_guard<std::mutex> guard (programFileLock);

        if (programFileOverride != juce::File())
            return programFileOverride;
    }

    return juce::File::getSpecialLocation (juce::File::currentApplicationFile);
}

void setProgramFileForTesting (const juce::File& programFile)
{
    std::lock_guard<std::mutex> guard (programFileLock);
    programFileOverride = programFile;
}

bool isPortable()
{
    // The whole path counts, not just the file name: a program at /opt/Portable/tool is portable.
    return getProgramFile().getFullPathName().containsIgnoreCase ("portable");
}

bool isOffline()
{
    return getProgramFile().getFullPathName().containsIgnoreCase ("offline");
}

namespace
{
    juce::File absoluteFromEnvironment (const char* name)
    {
        const auto* value = std::getenv (name);
        // A relative or empty value counts as unset, so the callers move on to their next choice.
        return value != nullptr && *value == '/' ? FileOperations::pathFrom ({}, juce::String::fromUTF8 (value)) : juce::File();
    }

    juce::File findHomeFolder()
    {
        if (const auto home = absoluteFromEnvironment ("HOME"); home != juce::File())
            return home;

        // Without HOME: the account's own entry, never a relative guess.
        if (const auto* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
            return FileOperations::pathFrom ({}, juce::String::fromUTF8 (entry->pw_dir));

        // Reached when neither HOME nor the account entry gives an absolute path; the root keeps
        // the result absolute.
        return juce::File ("/");
    }

    juce::File findConfigFolder()
    {
        if (const auto config = absoluteFromEnvironment ("XDG_CONFIG_HOME"); config != juce::File())
            return config;

        return FileOperations::childOf (findHomeFolder(), ".config");
    }
}

juce::File getUserConfigFolder()
{
    return findConfigFolder();
}

juce::File dataFolderFromAnswer (const juce::String& answer)
{
    return answer.startsWithChar ('/') ? FileOperations::pathFrom ({}, answer) : juce::File();
}

juce::File dataFolderToKeep (const juce::File& dataFolder)
{
    return dataFolder != juce::File() ? dataFolder : juce::File ("/");
}

juce::File locateDataFolder()
{
    // For a portable program at /opt/Portable/tool the base is /opt/Portable. Otherwise an
    // XDG_CONFIG_HOME of /data/cfg makes it /data/cfg, even when HOME is set.
    const auto base = isPortable() ? getProgramFile().getParentDirectory() : findConfigFolder();
    const auto folder = FileOperations::childOf (base, "korvantix.app_data");

    if (! folder.exists())
        folder.createDirectory();   // a failure shows later, as failed writes into it

    return folder;
}
