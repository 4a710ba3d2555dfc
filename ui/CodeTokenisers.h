#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace korvantix
{
    /** Colours recipe script text for a juce::CodeEditorComponent. Keywords are
        the script header's function names and the entries of its keyword block.
        Token types are numbered as in juce::CPlusPlusCodeTokeniser.

        Threads: an instance is used by one editor on the message thread; the
        shared keyword set is built once, safely, whichever thread asks first.
    */
    class JavaScriptCodeTokeniser : public juce::CodeTokeniser
    {
    public:
        int readNextToken (juce::CodeDocument::Iterator& source) override;
        juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;

        /** Whether the whole text is a script keyword (case-sensitive). */
        static bool isScriptKeyword (const juce::String& text);
    };

    /** Treats every character of a console's text as one plain token. */
    class ConsoleCodeTokeniser : public juce::CodeTokeniser
    {
    public:
        int readNextToken (juce::CodeDocument::Iterator& source) override;
        juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
    };

    /** The keyword set read from a script header text (exposed for the tests). */
    juce::StringArray readScriptKeywords (const juce::String& headerText);
}
