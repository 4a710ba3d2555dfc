#pragma once

#include "script/NativeArguments.h"

#include <cmath>
#include <limits>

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
    /** A number as a whole number of type Int: a fraction cut toward zero,
        a number beyond the type's range (infinities too) held at its limit,
        NaN as 0. juce::var's own conversion leaves those undefined. */
    template <typename Int>
    Int toWholeNumber (const juce::var& value)
    {
        if (value.isInt64())
            return (Int) juce::jlimit<juce::int64> (std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max(),
                                                    (juce::int64) value);

        if (! value.isDouble())
            return (Int) value;

        const auto x = (double) value;

        if (std::isnan (x))
            return 0;

        // The limits as doubles: the upper one rounds up to 2^63 for 64 bits,
        // so it is compared with >= before any conversion.
        constexpr auto low = (double) std::numeric_limits<Int>::min();
        constexpr auto high = (double) std::numeric_limits<Int>::max();

        if (x <= low)   return std::numeric_limits<Int>::min();
        if (x >= high)  return std::numeric_limits<Int>::max();

        return (Int) x;
    }

    /** True for a number that no native can count with in 64 bits: NaN, an
        infinity, or one beyond that range. Such a number is an invalid value,
        not one to be held at a limit. */
    inline bool isNumberBeyond64Bits (const NativeArguments& args, int n)
    {
        const auto value = arg (args, n);

        // 2^63, the first number past the range, is exact as a double.
        constexpr auto limit = 9223372036854775808.0;
        const auto x = (double) value;
        return value.isDouble() && ! (std::isfinite (x) && x < limit && x >= -limit);
    }

    inline int argInt (const NativeArguments& args, int n)               { return toWholeNumber<int> (arg (args, n)); }
    inline juce::int64 argInt64 (const NativeArguments& args, int n)     { return toWholeNumber<juce::int64> (arg (args, n)); }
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
