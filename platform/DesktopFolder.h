#pragma once

#include <juce_core/juce_core.h>

/** Where the user's desktop is on this system: the folder that
    XDG_DESKTOP_DIR names in the user-dirs file of the configuration folder
    ($XDG_CONFIG_HOME, else ~/.config), when it exists; otherwise the home
    folder. JUCE's own lookup falls back to ~/Desktop whether or not it
    exists, which a save chooser cannot start in.

    Plain functions; any thread.
*/
namespace DesktopFolder
{
    /** The absolute folder that the user-dirs text gives for the key (such as
        "XDG_DESKTOP_DIR"), with "$HOME" at its start expanded to home; empty
        when the key is missing, commented out or not absolute. */
    juce::String readUserDirsEntry (const juce::String& userDirsText, const juce::String& key, const juce::String& home);

    juce::File find();
}
