#pragma once

#include "script/NativeArguments.h"

/** Argument readers for the natives. A native's own arguments start at index 3
    of the api.call list; these take the recipe's argument number (0 for the
    first) and read past the end as a void value, converted by juce::var's
    rules (void gives "" and 0, undefined gives "undefined" and 0). */
namespace native
{
    constexpr int firstRecipeArgument = 3;

    /** How many recipe arguments the call carries. */
    inline int countArguments (const NativeArguments& args) noexcept
    {
        return args.numArguments > firstRecipeArgument ? args.numArguments - firstRecipeArgument : 0;
    }

    inline juce::var arg (const NativeArguments& args, int n)            { return getArgument (args, firstRecipeArgument + n); }
    inline juce::String argText (const NativeArguments& args, int n)     { return arg (args, n).toString(); }
    inline int argInt (const NativeArguments& args, int n)               { return (int) arg (args, n); }
    inline juce::int64 argInt64 (const NativeArguments& args, int n)     { return (juce::int64) arg (args, n); }
    inline double argDouble (const NativeArguments& args, int n)         { return (double) arg (args, n); }
    inline bool argBool (const NativeArguments& args, int n)             { return (bool) arg (args, n); }

    /** True for an argument that is absent, void or undefined. */
    inline bool isMissing (const NativeArguments& args, int n)
    {
        auto value = arg (args, n);
        return value.isVoid() || value.isUndefined();
    }

    /** The native's name, argument 2. */
    inline juce::String nameOf (const NativeArguments& args)
    {
        return args.numArguments > 2 && args.arguments != nullptr ? args.arguments[2].toString() : juce::String();
    }
}
