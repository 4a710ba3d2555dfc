#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** The natives this build does not offer yet: network, with the online
    probe of the job that belongs to them.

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

    /** The job's online probe; without the network natives a job is offline. */
    bool checkOnline();
}
