#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** The tool runner behind "cmd" and the shell and system natives.

    A tool runs only when its name is an entry of the allow-list (the store
    "allowed_apps", name to full path) or equals one of its paths exactly; the
    file is opened once, must be a regular file that group and others cannot
    write, and is fingerprinted and started through that same descriptor. A
    path seen for the first time is recorded in the job's fingerprint table; a
    recorded path with another fingerprint asks the user before it runs.

    Documents, folders and web addresses go to the desktop opener (xdg-open
    with one argument, never a shell).

    Threads: the job's worker thread. A tool is refused on the message thread
    (a dialog callback), where waiting for it would freeze the window.
*/
namespace ToolNatives
{
    juce::var cmd (CoreJS_Api&, const NativeArguments&);
    juce::var shellExecute (CoreJS_Api&, const NativeArguments&);
    juce::var launchInDefaultBrowser (CoreJS_Api&, const NativeArguments&);
    juce::var revealPath (CoreJS_Api&, const NativeArguments&);
    juce::var checkDependencies (CoreJS_Api&, const NativeArguments&);

    /** The dialog description that asks whether a changed tool may run;
        recorded false: a tool with no fingerprint on record (it cannot be
        read or kept), which the question calls not known yet. */
    juce::var makeChangedToolForm (const juce::String& toolName, bool recorded);
}
