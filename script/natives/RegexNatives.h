#pragma once

#include "script/NativeArguments.h"

#include <regex>

class CoreJS_Api;

/** Regular expressions of the standard library over the UTF-8 bytes of the
    texts; ECMAScript grammar unless the flag text names another. */
namespace RegexNatives
{
    /** Reads a flag text (words separated by ";", matched ignoring case) into
        match flags and syntax options. */
    void parseRegexFlags (const juce::String& flagText,
                          std::regex_constants::match_flag_type& matchFlags,
                          std::regex_constants::syntax_option_type& syntax);

    juce::var replaceRegEx (CoreJS_Api&, const NativeArguments&);
    juce::var searchRegEx (CoreJS_Api&, const NativeArguments&);
    juce::var getFirstMatchRegEx (CoreJS_Api&, const NativeArguments&);
    juce::var matchesWildcardRegEx (CoreJS_Api&, const NativeArguments&);
}
