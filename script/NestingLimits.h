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

    Its writer descends the same way through a value, and a script can build
    one that holds itself (o.self = o) or shares its parts so often that its
    text would not fit in memory: a value is measured the same way before it
    is written.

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

    /** A value a script hands over to be written as text: no deeper than JSON
        is read back, and no larger than the file natives read (64 MiB). */
    static const NestingLimits writtenValue;
};

inline constexpr NestingLimits NestingLimits::recipeHeader { 256, std::size_t (1) << 20 };
inline constexpr NestingLimits NestingLimits::json         { 256, std::numeric_limits<std::size_t>::max() };
inline constexpr NestingLimits NestingLimits::script       { 256, std::numeric_limits<std::size_t>::max() };
inline constexpr NestingLimits NestingLimits::writtenValue { 256, std::size_t (64) << 20 };

/** The deepest nesting of "(", "[" and "{" in the bytes, as JUCE's JSON
    parser and script tokenizer see them: brackets inside quoted texts ('...'
    or "...", a backslash escaping the next byte) and inside // and block
    comments do not count, and a closing bracket without an open one is
    ignored. Counting stops as soon as the depth exceeds stopAbove, and that
    depth is returned. Wherever the bytes are no valid JSON or script, those
    parsers stop at the latest where this count and theirs part. */
int findNestingDepth (const char* utf8, std::size_t numBytes, int stopAbove);

/** The most elements any one array of the JSON text holds, as JUCE's JSON
    parser would make it: commas at the array's own level count, inside
    quoted texts (as findNestingDepth sees them) and nested values they do
    not. Arrays nested deeper than maximumDepth are not counted (the parser
    is never given such a text), and counting stops as soon as an array holds
    more than stopAbove elements, which is returned. */
int findLongestArray (const char* utf8, std::size_t numBytes, int maximumDepth, int stopAbove);

/** True when the text is no larger and no deeper than the limits allow. */
bool isWithinNestingLimits (const juce::String& text, const NestingLimits& limits);

/** juce::JSON::fromString of the text when it is within the limits; a void
    value when it is not, as for text that is not valid JSON. */
juce::var parseJsonWithinLimits (const juce::String& text, const NestingLimits& limits);

/** Why the value cannot be written as JSON text within the limits: it holds
    itself (an object or array inside its own content), it nests objects and
    arrays deeper than maximumDepth, or its text would take more than about
    maximumBytes. Empty when it can be written. One pass without recursion,
    which stops at the first problem, so its work is bounded by the limits and
    not by the value. Shared parts count each time they occur, as the writer
    writes them each time. */
juce::String findWritingProblem (const juce::var& value, const NestingLimits& limits);

/** juce::JSON::toString of the value (indented over several lines, or on one
    line) when findWritingProblem finds nothing; otherwise false, with the
    problem in problem and text left alone. Every native that writes a
    script's value as text goes through here. */
bool writeJsonWithinLimits (const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces,
                            const NestingLimits& limits, juce::String& text, juce::String& problem);
