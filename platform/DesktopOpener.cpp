/*
 * Turns a URL or file into an argument vector, starts the opener program with it, and routes a
 * later failure back to whoever registered a report. The make...Arguments methods decide what is
 * acceptable and answer an empty array for a refusal, which launch turns into false before any
 * process is started. The exit callback may run after the opener is gone, so it holds the shared
 * Reporting state instead of a pointer to the opener. Its line is queued to the message thread,
 * where the report is looked up only at delivery.
 */
#include "platform/DesktopOpener.h"

#include "platform/ProcessSpawn.h"

#include <juce_events/juce_events.h>

struct DesktopOpener::Reporting
{
    juce::CriticalSection lock;
    Report report;
};

DesktopOpener::DesktopOpener()
    : reporting (std::make_shared<Reporting>())
{
}

DesktopOpener::~DesktopOpener()
{
    // The lock is also held while a report runs, so destruction on another thread waits for that
    // call to finish; lines still queued then find a null report and are dropped.
    const juce::ScopedLock held (reporting->lock);
    reporting->report = nullptr;
}

void DesktopOpener::setNothingOpenedReport (Report report)
{
    const juce::ScopedLock held (reporting->lock);
    reporting->report = std::move (report);
}

juce::String DesktopOpener::describeNothingOpened (const juce::String& target, const juce::String& reason)
{
    return "could not open " + target + ": " + reason;
}

std::function<void (const juce::String&, const juce::String&)> DesktopOpener::makeNothingOpenedTeller() const
{
    return [state = reporting] (const juce::String& target, const juce::String& reason)
    {
        // The text is built on the calling thread, but the report is read when the message
        // arrives, so one replaced in between is not called.
        juce::MessageManager::callAsync ([state, line = describeNothingOpened (target, reason)]
        {
            const juce::ScopedLock held (state->lock);

            if (state->report != nullptr)
                state->report (line);
        });
    };
}

//==============================================================================
OpenerInUse::~OpenerInUse()
{
    if (current != nullptr)
        current->setNothingOpenedReport ({});
}

void OpenerInUse::use (DesktopOpener& opener)
{
    // The former opener may live on, so it must lose the report here; for the same opener the
    // report is simply set again.
    if (current != nullptr && current != &opener)
        current->setNothingOpenedReport ({});

    current = &opener;
    opener.setNothingOpenedReport (report);
}

//==============================================================================
XdgOpenLauncher::XdgOpenLauncher (juce::String programName)
    : program (std::move (programName))
{
}

juce::StringArray XdgOpenLauncher::makeUrlArguments (const juce::URL& url) const
{
    const auto text = url.toString (true);
    const auto scheme = text.upToFirstOccurrenceOf (":", false, false).toLowerCase();

    const auto isWeb = (scheme == "http" || scheme == "https") && text.substring (scheme.length()).startsWith ("://");
    // "mailto:" alone is 7 characters, so an address without a recipient part is refused.
    const auto isMail = scheme == "mailto" && text.length() > 7;

    if (! isWeb && ! isMail)
        return {};

    return { program, text };
}

juce::StringArray XdgOpenLauncher::makeRevealArguments (const juce::File& file) const
{
    // Borrows only the path check; "/a/b.txt" then opens "/a".
    const auto opened = makeOpenArguments (file);
    return opened.isEmpty() ? opened : juce::StringArray { program, file.getParentDirectory().getFullPathName() };
}

juce::StringArray XdgOpenLauncher::makeOpenArguments (const juce::File& file) const
{
    const auto path = file.getFullPathName();

    // isAbsolutePath also accepts a leading "~", hence the separate test for the slash.
    if (! juce::File::isAbsolutePath (path) || ! path.startsWithChar ('/'))
        return {};

    return { program, path };
}

bool XdgOpenLauncher::launch (const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        return false;

    // xdg-open ends once the desktop took the target over, or at once when
    // it has no way to open it; a window it stays with keeps only the
    // watching thread.
    return spawnWatched (arguments, [tell = makeNothingOpenedTeller(), target = arguments[1]] (const SpawnedExit& exit)
    {
        if (exit.exitCode == 0)
            return;

        // Blank lines go first, so "x\nno method\n\n" yields "no method".
        juce::StringArray lines;
        lines.addLines (exit.errorText);
        lines.trim();
        lines.removeEmptyStrings();

        tell (target, lines.isEmpty() ? "the opener ended with exit code " + juce::String (exit.exitCode)
                                      : lines[lines.size() - 1]);
    });
}

bool XdgOpenLauncher::openUrl (const juce::URL& url)
{
    return launch (makeUrlArguments (url));
}

bool XdgOpenLauncher::revealFile (const juce::File& file)
{
    return launch (makeRevealArguments (file));
}

bool XdgOpenLauncher::openPath (const juce::File& file)
{
    return launch (makeOpenArguments (file));
}
