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

    const auto isWeb = (scheme == "http" || scheme == "https") && text.substring (scheme.length()).startsWith ("://");
    const auto isMail = scheme == "mailto" && text.length() > 7;

    if (! isWeb && ! isMail)
        return {};

    return { program, text };
}

juce::StringArray XdgOpenLauncher::makeRevealArguments (const juce::File& file) const
{
    const auto opened = makeOpenArguments (file);
    return opened.isEmpty() ? opened : juce::StringArray { program, file.getParentDirectory().getFullPathName() };
}

juce::StringArray XdgOpenLauncher::makeOpenArguments (const juce::File& file) const
{
    const auto path = file.getFullPathName();

    if (! juce::File::isAbsolutePath (path) || ! path.startsWithChar ('/'))
        return {};

    return { program, path };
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

bool XdgOpenLauncher::openPath (const juce::File& file)
{
    const auto arguments = makeOpenArguments (file);
    return ! arguments.isEmpty() && spawnDetached (arguments);
}
