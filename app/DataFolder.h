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

/** The data folder ("korvantix.app_data" beside the program in portable mode,
    else in the user's application-data folder), created with its missing
    parents when nothing exists there; a failure to create it is ignored. */
juce::File getDataFolder();
