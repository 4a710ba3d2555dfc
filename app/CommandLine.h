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
    /** Adds every named file or folder (addFile), selects the last ".recipe"
        file named (selectRecipe), then starts the recipe's "main" once when
        a token is "-run" in any case (runMainFunction). Relative paths and
        paths where nothing exists are skipped with a log line; tokens that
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

/** One text from the program's arguments, in the form the handler splits
    again: an argument that holds a blank or a quote character is put in
    double quotes (unless it holds a double quote itself), and the arguments
    are joined by blanks. */
juce::String makeCommandLineText (const juce::StringArray& arguments);
