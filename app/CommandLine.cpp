#include "app/CommandLine.h"

juce::String keepAbsolutePath (const juce::String& token)
{
    return token.startsWithChar ('/') ? token : juce::String();
}

juce::String makeCommandLineText (const juce::StringArray& arguments)
{
    juce::StringArray parts;

    for (auto& argument : arguments)
        parts.add ("\"" + argument.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"");

    return parts.joinIntoString (" ");
}

juce::StringArray splitCommandLineText (const juce::String& text)
{
    // Byte by byte over the UTF-8 form: every character with a meaning here
    // is ASCII, and no byte of a longer UTF-8 sequence is.
    const std::string bytes = text.toStdString();
    const auto size = bytes.size();
    juce::StringArray arguments;
    size_t i = 0;

    for (;;)
    {
        while (i < size && bytes[i] == ' ')
            ++i;

        if (i == size)
            return arguments;

        std::string argument;

        while (i < size && bytes[i] != ' ')
        {
            const char c = bytes[i++];

            if (c == '"')
            {
                for (; i < size && bytes[i] != '"'; ++i)
                {
                    if (bytes[i] == '\\' && i + 1 < size && (bytes[i + 1] == '\\' || bytes[i + 1] == '"'))
                        ++i;

                    argument += bytes[i];
                }

                i += i < size ? 1 : 0;
            }
            else if (c == '\'')
            {
                for (; i < size && bytes[i] != '\''; ++i)
                    argument += bytes[i];

                i += i < size ? 1 : 0;
            }
            else
            {
                argument += c;
            }
        }

        arguments.add (juce::String::fromUTF8 (argument.data(), (int) argument.size()));
    }
}

void CommandLineHandler::handle (const juce::String& commandLine, AppListener& application)
{
    lastCommandLine = commandLine;

    // Read back exactly: a path keeps every character, blanks at its end too.
    const auto tokens = splitCommandLineText (commandLine);
    juce::String recipeToSelect;

    for (auto& text : tokens)
    {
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
