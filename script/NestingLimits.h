#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>

/*  JUCE's JSON parser and its script interpreter descend recursively, one
    level per open bracket, on whatever thread calls them: a text from outside
    nested deeply enough (a recipe header, a script, JSON from a tool or a
    store file) overflows that thread's stack and takes the program down.
    Such text is measured here first, in one linear pass without recursion,
    and refused when it is nested too deeply or is too large.

    Pure functions of their arguments; any thread may call them.
*/

/** The most a text may hold before it goes to a recursive parser. */
struct NestingLimits
{
    /** The deepest nesting of "(", "[" and "{" allowed. */
    int maximumDepth;

    /** The largest size allowed, in bytes of UTF-8. */
    std::size_t maximumBytes;

    /** A recipe header: real ones stay below 3 levels and a few kB. */
    static const NestingLimits recipeHeader;

    /** JSON that a recipe, a tool or a store file hands over: its size is
        only bounded by memory, since tool output may be large. */
    static const NestingLimits json;

    /** A whole script or a call evaluated in it. */
    static const NestingLimits script;
};

inline constexpr NestingLimits NestingLimits::recipeHeader { 256, std::size_t (1) << 20 };
inline constexpr NestingLimits NestingLimits::json         { 256, std::numeric_limits<std::size_t>::max() };
inline constexpr NestingLimits NestingLimits::script       { 256, std::numeric_limits<std::size_t>::max() };

/** The deepest nesting of "(", "[" and "{" in the bytes, as JUCE's JSON
    parser and script tokenizer see them: brackets inside quoted texts ('...'
    or "...", a backslash escaping the next byte) and inside // and block
    comments do not count, and a closing bracket without an open one is
    ignored. Counting stops as soon as the depth exceeds stopAbove, and that
    depth is returned. Wherever the bytes are no valid JSON or script, those
    parsers stop at the latest where this count and theirs part. */
int findNestingDepth (const char* utf8, std::size_t numBytes, int stopAbove);

/** True when the text is no larger and no deeper than the limits allow. */
bool isWithinNestingLimits (const juce::String& text, const NestingLimits& limits);

/** juce::JSON::fromString of the text when it is within the limits; a void
    value when it is not, as for text that is not valid JSON. */
juce::var parseJsonWithinLimits (const juce::String& text, const NestingLimits& limits);
