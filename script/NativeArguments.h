#pragma once

#include <juce_core/juce_core.h>

/** The argument list of one api.call: index 0 the entry handle, 1 the job
    handle, 2 the native's name, the script's own arguments from 3 on. */
using NativeArguments = juce::var::NativeFunctionArgs;

/** A copy of the argument at index, or a void value past the end. */
juce::var getArgument (const NativeArguments& args, int index);

/** The recipe API's path normaliser: every "\" becomes "/" and runs of "/"
    collapse to one, so recipes written with Windows separators keep working.
    Only for paths a recipe writes in its own text: a path that names a real
    file (an item, a drop, a chooser's answer, the command line) keeps every
    character, since "\" is an ordinary letter of a file name here. */
juce::String toNativePath (const juce::String& path);
