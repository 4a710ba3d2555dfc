/*
 * Splits script and console text into coloured tokens for JUCE's code editor. The script tokeniser
 * reads identifiers itself and looks them up in a keyword set parsed from the header text held in
 * the binary data; other script text goes to JUCE's own C++ token reader. The console tokeniser
 * gives its characters the plain identifier type. Both use one colour table, whose order has to
 * follow the token numbers of juce::CPlusPlusCodeTokeniser.
 */
#include "ui/CodeTokenisers.h"

#include "BinaryData.h"

namespace korvantix
{
    namespace
    {
        // Identifiers longer than this are never keywords; the buffer only has
        // to hold a little more than the longest one.
        constexpr int minimumKeywordLength = 2, maximumKeywordLength = 16, keptIdentifierLength = 20;

        const juce::HashMap<juce::String, bool>& scriptKeywords()
        {
            // A function-local static is initialised exactly once even when two
            // threads reach it together, so no lock is needed afterwards.
            static const auto keywords = []
            {
                // A HashMap cannot be copied, so the lambda hands it over through a pointer. 101
                // is the starting number of hash slots, not a limit on the words. The stored
                // values are all true; only the presence of a key counts.
                auto set = std::make_unique<juce::HashMap<juce::String, bool>> (101);

                for (auto& word : readScriptKeywords (juce::String::fromUTF8 (BinaryData::ScriptHeader_js,
                                                                              BinaryData::ScriptHeader_jsSize)))
                    set->set (word, true);

                return set;
            }();

            return *keywords;
        }

        bool isScriptIdentifierBody (juce::juce_wchar c) noexcept
        {
            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '@';
        }

        // Counts the whole identifier but keeps only its first 20 characters, so a very long one
        // costs no growing string. It peeks before it takes a character, which leaves the one that
        // ends the identifier for the next token.
        int parseScriptIdentifier (juce::CodeDocument::Iterator& source)
        {
            juce::String kept;
            int length = 0;

            while (isScriptIdentifierBody (source.peekNextChar()))
            {
                const auto c = source.nextChar();

                if (length++ < keptIdentifierLength)
                    kept += juce::String::charToString (c);
            }

            // The length test comes first and spares the lookup for most long names. It also
            // guarantees that kept is complete: a length of at most 16 is below the 20 characters
            // stored.
            if (length >= minimumKeywordLength && length <= maximumKeywordLength
                 && JavaScriptCodeTokeniser::isScriptKeyword (kept))
                return juce::CPlusPlusCodeTokeniser::tokenType_keyword;

            return juce::CPlusPlusCodeTokeniser::tokenType_identifier;
        }

        juce::CodeEditorComponent::ColourScheme makeColourScheme()
        {
            struct Entry { const char* name; juce::uint32 colour; };

            // The editor uses a token's number as an index into the scheme, so the rows must stay
            // in this order. The keyword type is 2, for example, and takes the third row.
            static constexpr Entry entries[] =
            {
                { "Error",             0xffcc0000 },
                { "Comment",           0xff00aa00 },
                { "Keyword",           0xff0000cc },
                { "Operator",          0xff225500 },
                { "Identifier",        0xff000000 },
                { "Integer",           0xff880000 },
                { "Float",             0xff885500 },
                { "String",            0xff990099 },
                { "Bracket",           0xff000055 },
                { "Punctuation",       0xff004400 },
                { "Preprocessor Text", 0xff660000 }
            };

            juce::CodeEditorComponent::ColourScheme scheme;

            for (auto& entry : entries)
                scheme.set (entry.name, juce::Colour (entry.colour));

            return scheme;
        }
    }

    juce::StringArray readScriptKeywords (const juce::String& headerText)
    {
        juce::StringArray lines, words;
        lines.addLines (headerText);
        bool inKeywordBlock = false;

        for (auto& line : lines)
        {
            // Takes the text between "function " and the opening bracket, so "function add(a, b)"
            // gives "add". This test runs for lines inside the keyword block too.
            if (line.trim().startsWith ("function "))
                words.add (line.fromFirstOccurrenceOf ("function ", false, true)
                               .upToFirstOccurrenceOf ("(", false, true));

            if (inKeywordBlock)
            {
                // Heading lines ("KEYWORDS -----") are skipped; the block runs
                // to the end of the header.
                if (! line.contains ("---") && ! line.contains ("*//"))
                    if (auto word = line.trim(); word.isNotEmpty())
                        words.add (word);
            }
            else if (line.startsWith ("/*KEYWORDS"))
            {
                // The line that opens the block is handled in this branch, so it is never added as
                // a keyword itself. Nothing sets the flag back.
                inKeywordBlock = true;
            }
        }

        return words;
    }

    bool JavaScriptCodeTokeniser::isScriptKeyword (const juce::String& text)
    {
        // The first call parses the header and builds the set; later calls just look up.
        return scriptKeywords().contains (text);
    }

    int JavaScriptCodeTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
    {
        source.skipWhitespace();

        // Only identifiers differ from the framework's C++ reading: they are
        // looked up among the script's own keywords.
        if (juce::CppTokeniserFunctions::isIdentifierStart (source.peekNextChar()))
            return parseScriptIdentifier (source);

        return juce::CppTokeniserFunctions::readNextToken (source);
    }

    juce::CodeEditorComponent::ColourScheme JavaScriptCodeTokeniser::getDefaultColourScheme()
    {
        return makeColourScheme();
    }

    int ConsoleCodeTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
    {
        source.skipWhitespace();
        // Taking one character per call moves the iterator on, which the editor needs to get to
        // the end of the text.
        source.skip();
        return juce::CPlusPlusCodeTokeniser::tokenType_identifier;
    }

    juce::CodeEditorComponent::ColourScheme ConsoleCodeTokeniser::getDefaultColourScheme()
    {
        return makeColourScheme();
    }
}
