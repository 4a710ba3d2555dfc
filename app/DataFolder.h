#pragma once

#include <juce_core/juce_core.h>

/** Where the program keeps everything between runs, and the two modes the
    program file's own path switches on. Pure functions of the file system and
    the environment; any thread. */

/** The running program file; tests may point it elsewhere. */
juce::File getProgramFile();

/** Makes getProgramFile answer this file (an empty File restores the real
    one). For tests only; not thread-safe against concurrent readers. */
void setProgramFileForTesting (const juce::File& programFile);

/** The program file's path contains "portable", ignoring case. */
bool isPortable();

/** The program file's path contains "offline", ignoring case. */
bool isOffline();

/** The data folder as the environment names it: "korvantix.app_data" beside
    the program in portable mode, else in $XDG_CONFIG_HOME (when it is an
    absolute path), else in $HOME/.config (the account's home when HOME is
    not absolute). Never read from a file: JUCE's application-data folder
    follows ~/.config/user-dirs.dirs, which any process of the user, a
    recipe's tool too, may write. Created with its missing parents when
    nothing exists there; a failure to create it is ignored.

    The application works this out once per start and hands that value to
    every part it makes; this function is for what runs without one. */
juce::File getDataFolder();

/** The user's configuration folder by the same rule ($XDG_CONFIG_HOME when
    absolute, else $HOME/.config), whatever the mode: what the run's globals
    name "userApplicationDataDirectory". */
juce::File getUserConfigFolder();
