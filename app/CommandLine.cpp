#include "app/CommandLine.h"

juce::String keepAbsolutePath (const juce::String& token)
{
    return token.startsWithChar ('/') ? token : juce::String();
}

juce::String makeCommandLineText (const juce::StringArray& arguments)
{
    juce::StringArray parts;

    for (auto& argument : arguments)
    {
        const auto needsQuotes = argument.containsAnyOf (" '\"") && ! argument.containsChar ('"');
        parts.add (needsQuotes ? argument.quoted ('"') : argument);
    }

    return parts.joinIntoString (" ");
}

void CommandLineHandler::handle (const juce::String& commandLine, AppListener& application)
{
    lastCommandLine = commandLine;

    // A quoted part keeps its blanks and its quote characters.
    const auto tokens = juce::StringArray::fromTokens (commandLine, " ", "\"'");
    juce::String recipeToSelect;

    for (auto& token : tokens)
    {
        const auto text = token.trim().unquoted();

        if (text.isEmpty() || text.startsWith ("-NSDocumentRevisionsDebugMode") || text.startsWith ("YES"))
            continue;

        // "-run" and options of the system's own are no files; anything else
        // that names none is said in the log, never dropped without a word.
        if (text.startsWithChar ('-'))
            continue;

        const auto path = keepAbsolutePath (text);

        if (path.isEmpty())
        {
            application.addLogLine ("command line: not an absolute path, ignored: " + text);
            continue;
        }

        const juce::File file (path);

        if (! file.exists())
        {
            application.addLogLine ("command line: no file or folder at " + file.getFullPathName());
            continue;
        }

        if (file.getFileExtension().equalsIgnoreCase (".recipe"))
            recipeToSelect = file.getFullPathName();
        else
            application.addFile (file.getFullPathName());
    }

    if (recipeToSelect.isNotEmpty() && juce::File (recipeToSelect).existsAsFile())
        application.selectRecipe (recipeToSelect, true);

    for (auto& token : tokens)
    {
        if (token.equalsIgnoreCase ("-run"))
        {
            application.runMainFunction();
            break;
        }
    }
}
