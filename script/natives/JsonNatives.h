#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** JSON texts and the properties of script objects. Objects come back as the
    very object the script passed, so its own variable sees every change. */
namespace JsonNatives
{
    /** One-line JSON without white space between its tokens; the content of
        every string stays as it is. */
    juce::String compactJsonText (const juce::String& json);

    /** The value as JSON (indented, or compacted on one line) when it can be
        written within NestingLimits::writtenValue; otherwise the failure value,
        with a log line naming the caller and why. */
    juce::var writeValue (CoreJS_Api& api, const juce::String& caller, const juce::var& value,
                          bool oneLine, int maximumDecimalPlaces, const juce::var& failure);

    juce::var stringToObject (CoreJS_Api&, const NativeArguments&);
    juce::var objectToString (CoreJS_Api&, const NativeArguments&);
    juce::var removeProperty (CoreJS_Api&, const NativeArguments&);
    juce::var mergeObject (CoreJS_Api&, const NativeArguments&);
    juce::var getObjectKeyIndex (CoreJS_Api&, const NativeArguments&);
    juce::var getObjectKey (CoreJS_Api&, const NativeArguments&);
    juce::var getObjectValue (CoreJS_Api&, const NativeArguments&);
    juce::var setObjectKey (CoreJS_Api&, const NativeArguments&);
    juce::var setObjectValue (CoreJS_Api&, const NativeArguments&);
    juce::var getObjectSize (CoreJS_Api&, const NativeArguments&);
}
