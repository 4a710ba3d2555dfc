#pragma once

#include <juce_core/juce_core.h>

/** The text as one double-quoted JavaScript string literal that the
    interpreter reads back as exactly that text. Use it for every outside text
    that is put into script code (file names, tool output, dialog events). */
juce::String toJavascriptStringLiteral (const juce::String& text);
