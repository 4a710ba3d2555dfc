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

        const auto path = keepAbsolutePath (text);

        if (path.isEmpty())
            continue;

        const juce::File file (path);

        if (! file.exists())
            continue;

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
