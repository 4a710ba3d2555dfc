#pragma once

#include "script/NativeArguments.h"

#include <map>

class CoreJS_Api;

/** The natives this build does not offer yet: network,
    shell and system, and the tool runner behind "cmd", with the two services
    of the job that belong to them (the online probe and the tool fingerprint
    table).

    Every one of them is in the name table, so a script gets each native's
    failure value and the log line "<name> is not available in this build";
    none of them pretends to have worked. They are kept together here so that
    they can be replaced as a whole.
*/
namespace UnavailableNatives
{
    // Network.
    juce::var openUrl (CoreJS_Api&, const NativeArguments&);
    juce::var downloadFile (CoreJS_Api&, const NativeArguments&);

    // Shell and system.
    juce::var shellExecute (CoreJS_Api&, const NativeArguments&);
    juce::var launchInDefaultBrowser (CoreJS_Api&, const NativeArguments&);
    juce::var revealPath (CoreJS_Api&, const NativeArguments&);
    juce::var checkDependencies (CoreJS_Api&, const NativeArguments&);

    // The tool runner.
    juce::var cmd (CoreJS_Api&, const NativeArguments&);

    /** The job's online probe; without the network natives a job is offline. */
    bool checkOnline();

    /** Fills the job's tool fingerprint table; without the tool runner it stays empty. */
    void loadCommandHashes (CoreJS_Api&, std::map<juce::String, juce::String>& commandHashes);
}
