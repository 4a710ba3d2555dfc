#pragma once

#include "app/AppListener.h"

/** The program's command line: absolute paths of existing files and folders,
    ".recipe" files to select, and "-run". The program's own command line and
    the ones later starts hand over are treated alike.

    Message thread only.
*/
class CommandLineHandler
{
public:
    /** Splits the text into its arguments (splitCommandLineText), adds every
        named file or folder (addFile), selects the last ".recipe" file named
        (selectRecipe), then starts the recipe's "main" once when an argument
        is "-run" in any case (runMainFunction). Relative paths and paths
        where nothing exists are skipped with a log line; arguments that
        begin with "-" are not paths. */
    void handle (const juce::String& commandLine, AppListener& application);

    /** The command line most recently handled; empty before the first. */
    juce::String getLastCommandLine() const     { return lastCommandLine; }

private:
    juce::String lastCommandLine;
};

/** The token unchanged when it is an absolute path (it starts with "/"), else
    the empty text. */
juce::String keepAbsolutePath (const juce::String& token);

/** One text from the program's arguments, which splitCommandLineText reads
    back exactly, whatever they hold: each argument in double quotes, with
    every backslash and double quote in it escaped by a backslash, joined by
    blanks. The program's own command line and the one a later start hands
    over are made by it. */
juce::String makeCommandLineText (const juce::StringArray& arguments);

/** The arguments of a command line text. Arguments are separated by blanks
    outside quotes; in double quotes a backslash escapes a backslash or a
    double quote (before anything else it is a backslash), single quotes take
    everything up to the next single quote as it is, and a quote left open
    runs to the end. Outside quotes every character but the blank is itself. */
juce::StringArray splitCommandLineText (const juce::String& text);
