#pragma once

#include "script/NativeArguments.h"

class CoreJS_Api;

/** Text functions the interpreter lacks or does differently. Positions and
    counts are characters; white space is blank, tab, LF, VT, FF and CR. */
namespace StringNatives
{
    /** The longest text "paddedLeftString" and "paddedRightString" make (the
        size of the largest tool output a recipe reads); a longer length asked
        for is taken as this one rather than allocating without bound. */
    constexpr int maximumPaddedLength = 1 << 24;

    /** The most decimals "toFixed" writes, JavaScript's own bound. */
    constexpr int maximumDecimals = 100;

    juce::var toUpperCase (CoreJS_Api&, const NativeArguments&);
    juce::var toLowerCase (CoreJS_Api&, const NativeArguments&);
    juce::var addEscapeChars (CoreJS_Api&, const NativeArguments&);
    juce::var toFixed (CoreJS_Api&, const NativeArguments&);
    juce::var replaceInString (CoreJS_Api&, const NativeArguments&);
    juce::var findSubString (CoreJS_Api&, const NativeArguments&);
    juce::var findSubStringBTF (CoreJS_Api&, const NativeArguments&);
    juce::var containsString (CoreJS_Api&, const NativeArguments&);
    juce::var trimString (CoreJS_Api&, const NativeArguments&);
    juce::var trimStartString (CoreJS_Api&, const NativeArguments&);
    juce::var trimEndString (CoreJS_Api&, const NativeArguments&);
    juce::var unquotedString (CoreJS_Api&, const NativeArguments&);
    juce::var quotedString (CoreJS_Api&, const NativeArguments&);
    juce::var isQuotedString (CoreJS_Api&, const NativeArguments&);
    juce::var hashCodeOfString (CoreJS_Api&, const NativeArguments&);
    juce::var equalsIgnoreCaseString (CoreJS_Api&, const NativeArguments&);
    juce::var compareIgnoreCaseString (CoreJS_Api&, const NativeArguments&);
    juce::var endsWithString (CoreJS_Api&, const NativeArguments&);
    juce::var endsWithIgnoreCaseString (CoreJS_Api&, const NativeArguments&);
    juce::var stringContainsNonWhitespaceChars (CoreJS_Api&, const NativeArguments&);
    juce::var subString (CoreJS_Api&, const NativeArguments&);
    juce::var dropLastCharsString (CoreJS_Api&, const NativeArguments&);
    juce::var getLastCharFromString (CoreJS_Api&, const NativeArguments&);
    juce::var paddedLeftString (CoreJS_Api&, const NativeArguments&);
    juce::var paddedRightString (CoreJS_Api&, const NativeArguments&);
    juce::var toHexString (CoreJS_Api&, const NativeArguments&);
    juce::var getStringTokens (CoreJS_Api&, const NativeArguments&);
}
