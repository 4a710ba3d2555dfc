#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** The natives that reach the network, and the job's online probe.

    Both natives refuse an offline job and go through HttpTransfer, so every
    reply is capped in size and time and the run's stop and abort end a
    transfer under way. "downloadFile" places a file only when the whole 2xx
    reply arrived and never replaces an existing one; "openUrl" returns what
    the server sent, error pages too, or the empty text when the reply could
    not be had whole.

    Worker thread (the natives block the script; neither logs).
*/
namespace NetworkNatives
{
    juce::var openUrl (CoreJS_Api&, const NativeArguments&);
    juce::var downloadFile (CoreJS_Api&, const NativeArguments&);

    /** Asks the service server's "/time/" (POST, no body); a positive number
        means online. Called once at the start of the run, on the worker, so
        the run's stop ends it too. */
    bool checkOnline (CoreJS_Api&);
}
