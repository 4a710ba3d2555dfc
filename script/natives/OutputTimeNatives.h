/*
 * Declares the functions that give a script its output, run control and time conversions. They
 * share one signature, the run's api object and the argument list in and a var out, so a caller
 * can treat them alike.
 */
#pragma once

#include "script/NativeArguments.h"

/* A forward declaration is enough, since the signatures just take references to it. */
class CoreJS_Api;

/** Output, progress, run control and time. Epochs are whole seconds since
    1970, durations seconds. */
namespace OutputTimeNatives
{
    juce::var echo (CoreJS_Api&, const NativeArguments&);
    juce::var setProgress (CoreJS_Api&, const NativeArguments&);
    juce::var quit (CoreJS_Api&, const NativeArguments&);
    juce::var abort (CoreJS_Api&, const NativeArguments&);
    juce::var sleepMs (CoreJS_Api&, const NativeArguments&);
    juce::var isCanceled (CoreJS_Api&, const NativeArguments&);
    juce::var getCurrentEpoch (CoreJS_Api&, const NativeArguments&);
    juce::var epochToISO8601 (CoreJS_Api&, const NativeArguments&);
    juce::var ISO8601ToEpoch (CoreJS_Api&, const NativeArguments&);
    juce::var epochToFormatted (CoreJS_Api&, const NativeArguments&);
    juce::var getTimeDescription (CoreJS_Api&, const NativeArguments&);
    juce::var getApproximateTimeDescription (CoreJS_Api&, const NativeArguments&);
    juce::var getTimeComponents (CoreJS_Api&, const NativeArguments&);
}
