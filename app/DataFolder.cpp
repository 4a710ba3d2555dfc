#include "app/DataFolder.h"

#include <mutex>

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
    return getProgramFile().getFullPathName().containsIgnoreCase ("portable");
}

bool isOffline()
{
    return getProgramFile().getFullPathName().containsIgnoreCase ("offline");
}

juce::File getDataFolder()
{
    const auto base = isPortable() ? getProgramFile().getParentDirectory()
                                   : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto folder = base.getChildFile ("korvantix.app_data");

    if (! folder.exists())
        folder.createDirectory();   // a failure shows later, as failed writes into it

    return folder;
}
