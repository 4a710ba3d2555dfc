#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** Regular expressions over the characters of the texts, with PCRE2's
    heap-based matcher: its match and heap limits, and a time limit checked at
    every start position of a search, end a runaway search with the failure value and a
    log line instead of exhausting the worker's stack or hanging it.
    ECMAScript syntax unless the flag text names a POSIX grammar, which is
    translated. All four run on the recipe's worker thread. */
namespace RegexNatives
{
    /** The syntax a flag text selects. */
    enum class Grammar { ecmaScript, basic, extended, awk, grep, egrep };

    /** What a flag text (words separated by ";", matched ignoring case) asks for. */
    struct RegexFlags
    {
        Grammar grammar = Grammar::ecmaScript;

        // Match flags.
        bool notBeginningOfLine = false, notEndOfLine = false;
        bool notBeginningOfWord = false, notEndOfWord = false;
        bool notEmpty = false, continuous = false, previousAvailable = false;

        // Format flags of "replaceRegEx".
        bool sedFormat = false, noCopy = false, firstOnly = false;

        // Syntax options.
        bool ignoreCase = false, noSubExpressions = false;
    };

    RegexFlags parseRegexFlags (const juce::String& flagText);

    /** The most one search (from an offset to the next match or the end of
        the text) may take, in seconds. */
    constexpr int searchTimeLimitSeconds = 10;

    juce::var replaceRegEx (CoreJS_Api&, const NativeArguments&);
    juce::var searchRegEx (CoreJS_Api&, const NativeArguments&);
    juce::var getFirstMatchRegEx (CoreJS_Api&, const NativeArguments&);
    juce::var matchesWildcardRegEx (CoreJS_Api&, const NativeArguments&);
}
