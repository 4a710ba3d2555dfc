#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Hands addresses and files to the user's desktop programs: the browser for
    web pages, the file manager for files and folders. The program uses
    XdgOpenLauncher; tests use a recording fake.

    Threads: the openings from any thread; nothing waits for the opened
    program. What the desktop answers later reaches the report set with
    setNothingOpenedReport on the message thread.
*/
class DesktopOpener
{
public:
    DesktopOpener();
    virtual ~DesktopOpener();

    /** Opens an http or https address in the default browser, or a mailto
        address in the mail program; anything else is refused (false). */
    virtual bool openUrl (const juce::URL& url) = 0;

    /** Opens a document with its program, or a folder in the file manager.
        False for a relative path or when the launch failed. */
    virtual bool openPath (const juce::File& file) = 0;

    /** Shows a file or folder in the file manager by opening the folder that
        holds it (the portable way to have it in view). False for a relative
        path or when the launch failed. */
    virtual bool revealFile (const juce::File& file) = 0;

    /** Takes a line that names a target nothing opened, and why. */
    using Report = std::function<void (const juce::String& line)>;

    /** Where a launch that started but opened nothing is told: no alert asks
        the user about a browser or file manager, but the log says so. The
        report is called on the message thread, never after this opener is
        gone. Set it on the message thread. */
    void setNothingOpenedReport (Report report);

    /** The line a report gets. */
    static juce::String describeNothingOpened (const juce::String& target, const juce::String& reason);

protected:
    /** Tells the report, on the message thread, that nothing opened the
        target. The returned function may be called from any thread and may
        outlive the opener. */
    std::function<void (const juce::String& target, const juce::String& reason)> makeNothingOpenedTeller() const;

private:
    struct Reporting;
    std::shared_ptr<Reporting> reporting;

    JUCE_DECLARE_NON_COPYABLE (DesktopOpener)
};

/** The opener a part of the program opens through, and the report that part
    sets there: the report is taken off the opener again when another opener
    takes its place and when this goes, so that no answer reaches the part
    once it is gone. The opener must outlive this. Message thread only. */
class OpenerInUse
{
public:
    explicit OpenerInUse (DesktopOpener::Report reportToUse) : report (std::move (reportToUse)) {}
    ~OpenerInUse();

    /** Opens through this opener from now on, with the report set on it. */
    void use (DesktopOpener& opener);

    DesktopOpener* operator->() const noexcept      { return current; }
    DesktopOpener& operator*() const noexcept       { return *current; }

private:
    const DesktopOpener::Report report;
    DesktopOpener* current = nullptr;

    JUCE_DECLARE_NON_COPYABLE (OpenerInUse)
};

/** The real opener: "xdg-open" with the target as its only argument, started
    through spawnWatched, never through a shell. Targets are checked first so
    that none can be read as an option: addresses must be http(s), paths
    absolute. mailto addresses go as they are: a mail program reads them, no
    shell. An xdg-open that ends with a failure (no method available, no
    program for the type) is told to the report with the last line it wrote. */
class XdgOpenLauncher : public DesktopOpener
{
public:
    explicit XdgOpenLauncher (juce::String programName = "xdg-open");

    bool openUrl (const juce::URL& url) override;
    bool revealFile (const juce::File& file) override;
    bool openPath (const juce::File& file) override;

    /** The argument vector for a target, or an empty array when the target is refused. */
    juce::StringArray makeUrlArguments (const juce::URL& url) const;
    juce::StringArray makeRevealArguments (const juce::File& file) const;
    juce::StringArray makeOpenArguments (const juce::File& file) const;

private:
    bool launch (const juce::StringArray& arguments);

    juce::String program;
};

/** Hands every opening to another opener that outlives this one, so that
    what the desktop answers after this one's owner is gone (a recipe run
    that ended) still reaches the other's report. */
class ForwardingOpener : public DesktopOpener
{
public:
    explicit ForwardingOpener (DesktopOpener& target) : destination (target) {}

    bool openUrl (const juce::URL& url) override          { return destination.openUrl (url); }
    bool openPath (const juce::File& file) override       { return destination.openPath (file); }
    bool revealFile (const juce::File& file) override     { return destination.revealFile (file); }

private:
    DesktopOpener& destination;
};
