#pragma once

#include <juce_core/juce_core.h>

/** The text as one double-quoted JavaScript string literal that the
    interpreter reads back as exactly that text. Use it for every outside text
    that is put into script code (file names, tool output, dialog events). */
juce::String toJavascriptStringLiteral (const juce::String& text);

/** A value as JavaScript code that is also JSON: texts (object keys too) as
    toJavascriptStringLiteral writes them, numbers and booleans as JSON writes
    them, and null for anything JSON has no form for and for a value that
    cannot be written within NestingLimits::writtenValue. Unlike juce::JSON it
    keeps characters beyond U+FFFF whole, which the interpreter would read
    back from a surrogate escape pair as two broken characters. */
juce::String toJavascriptValueLiteral (const juce::var& value);
