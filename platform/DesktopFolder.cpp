#include "platform/DesktopFolder.h"

#include <cstdlib>

namespace DesktopFolder
{
    juce::String readUserDirsEntry (const juce::String& userDirsText, const juce::String& key, const juce::String& home)
    {
        juce::String found;

        // The file is written by xdg-user-dirs-update as KEY="value" lines; a
        // later line for the same key wins, as the shell that sources it sees it.
        for (auto line : juce::StringArray::fromLines (userDirsText))
        {
            line = line.trim();

            if (! line.startsWith (key + "="))
                continue;

            auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();

            if (value.length() >= 2 && value.startsWithChar ('"') && value.endsWithChar ('"'))
                value = value.substring (1, value.length() - 1);

            if (value == "$HOME" || value.startsWith ("$HOME/"))
                value = home + value.substring (5);

            found = juce::File::isAbsolutePath (value) && value.startsWithChar ('/') ? value : juce::String();
        }

        return found;
    }

    juce::File find()
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        juce::String configHome;

        if (auto* fromEnvironment = std::getenv ("XDG_CONFIG_HOME"))
            configHome = juce::String::fromUTF8 (fromEnvironment);

        const auto configFolder = juce::File::isAbsolutePath (configHome) ? juce::File (configHome)
                                                                          : home.getChildFile (".config");
        const auto userDirs = configFolder.getChildFile ("user-dirs.dirs");

        // A folder's own small text file; anything larger is not that file.
        if (userDirs.existsAsFile() && userDirs.getSize() < 65536)
        {
            const auto path = readUserDirsEntry (userDirs.loadFileAsString(), "XDG_DESKTOP_DIR", home.getFullPathName());

            if (path.isNotEmpty() && juce::File (path).isDirectory())
                return juce::File (path);
        }

        return home;
    }
}
