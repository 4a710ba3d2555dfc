#pragma once

#include "app/AppListener.h"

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

    The application works this out once per start and every other part asks
    it for that one value (askDataFolder). */
juce::File locateDataFolder();

/** The folder an AppListener::getDataFolder answer names: juce::File() for
    an answer that is no absolute path (nobody answered). */
juce::File dataFolderFromAnswer (const juce::String& answer);

/** The application's data folder, as the first of the listeners that answers
    tells it. Never worked out again here when none does: every part of a
    start uses the application's one value, and tests hand theirs in. */
template <typename Listeners>
juce::File askDataFolder (const Listeners& listeners)
{
    juce::String path;
    listeners.call ([&path] (AppListener& listener) { if (path.isEmpty()) listener.getDataFolder (path); });
    return dataFolderFromAnswer (path);
}

/** The folder a writer's boundary keeps as the program's: the data folder,
    or, when none is known (juce::File()), the whole file system: what cannot
    tell the program's own files from any other changes nothing. */
juce::File dataFolderToKeep (const juce::File& dataFolder);

/** The user's configuration folder by the same rule ($XDG_CONFIG_HOME when
    absolute, else $HOME/.config), whatever the mode: what the run's globals
    name "userApplicationDataDirectory". */
juce::File getUserConfigFolder();
