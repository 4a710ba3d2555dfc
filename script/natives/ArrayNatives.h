#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** Array functions. concatArray, copywithinArray and fillArray change the
    script's own array and return it; sortArray sorts it and returns a new
    array; reverseArray returns a new array. */
namespace ArrayNatives
{
    juce::var concatArray (CoreJS_Api&, const NativeArguments&);
    juce::var copywithinArray (CoreJS_Api&, const NativeArguments&);
    juce::var fillArray (CoreJS_Api&, const NativeArguments&);
    juce::var lastindexofArray (CoreJS_Api&, const NativeArguments&);
    juce::var reverseArray (CoreJS_Api&, const NativeArguments&);
    juce::var sortArray (CoreJS_Api&, const NativeArguments&);
}
