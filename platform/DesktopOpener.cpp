#include "platform/DesktopOpener.h"

#include "platform/ProcessSpawn.h"

XdgOpenLauncher::XdgOpenLauncher (juce::String programName)
    : program (std::move (programName))
{
}

juce::StringArray XdgOpenLauncher::makeUrlArguments (const juce::URL& url) const
{
    const auto text = url.toString (true);
    const auto scheme = text.upToFirstOccurrenceOf (":", false, false).toLowerCase();

    if ((scheme != "http" && scheme != "https") || ! text.substring (scheme.length()).startsWith ("://"))
        return {};

    return { program, text };
}

juce::StringArray XdgOpenLauncher::makeFolderArguments (const juce::File& folder) const
{
    const auto path = folder.getFullPathName();

    // Only an absolute path: nothing that starts with "/" can be read as an option.
    if (! juce::File::isAbsolutePath (path) || ! path.startsWithChar ('/'))
        return {};

    return { program, path };
}

juce::StringArray XdgOpenLauncher::makeRevealArguments (const juce::File& file) const
{
    if (makeFolderArguments (file).isEmpty())
        return {};

    return makeFolderArguments (file.getParentDirectory());
}

bool XdgOpenLauncher::openUrl (const juce::URL& url)
{
    const auto arguments = makeUrlArguments (url);
    return ! arguments.isEmpty() && spawnDetached (arguments);
}

bool XdgOpenLauncher::revealFile (const juce::File& file)
{
    const auto arguments = makeRevealArguments (file);
    return ! arguments.isEmpty() && spawnDetached (arguments);
}

bool XdgOpenLauncher::openFolder (const juce::File& folder)
{
    const auto arguments = makeFolderArguments (folder);
    return ! arguments.isEmpty() && spawnDetached (arguments);
}
