#pragma once

#include <juce_core/juce_core.h>

/** Hands addresses and files to the user's desktop programs: the browser for
    web pages, the file manager for files and folders. The program uses
    XdgOpenLauncher; tests use a recording fake.

    Threads: any; nothing waits for the opened program.
*/
class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;

    /** Opens an http or https address in the default browser; anything else
        is refused (false). */
    virtual bool openUrl (const juce::URL& url) = 0;

    /** Shows a file or folder in the file manager by opening the folder that
        holds it (the portable way to have it in view). False for a relative
        path or when the launch failed. */
    virtual bool revealFile (const juce::File& file) = 0;

    /** Opens a folder itself in the file manager (revealing it would show its
        parent). False for a relative path or when the launch failed. */
    virtual bool openFolder (const juce::File& folder) = 0;
};

/** The real opener: "xdg-open" with the target as its only argument, started
    through spawnDetached, never through a shell. Targets are checked first so
    that none can be read as an option: addresses must be http(s), paths
    absolute. */
class XdgOpenLauncher : public DesktopOpener
{
public:
    explicit XdgOpenLauncher (juce::String programName = "xdg-open");

    bool openUrl (const juce::URL& url) override;
    bool revealFile (const juce::File& file) override;
    bool openFolder (const juce::File& folder) override;

    /** The argument vector for a target, or an empty array when the target is refused. */
    juce::StringArray makeUrlArguments (const juce::URL& url) const;
    juce::StringArray makeRevealArguments (const juce::File& file) const;
    juce::StringArray makeFolderArguments (const juce::File& folder) const;

private:
    juce::String program;
};
