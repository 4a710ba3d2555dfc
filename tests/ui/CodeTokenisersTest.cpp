// The two code tokenisers over small JavaScript snippets, and the keyword set
// read from the script header.

#include "ui/CodeTokenisers.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <thread>

namespace
{
    using Tokens = std::vector<std::pair<int, juce::String>>;

    // The tests compare these with the numbers readNextToken returns, so the order has to follow
    // the tokenisers' own numbering: error is 0, keyword 2, identifier 4, preprocessor 10.
    enum : int { error = 0, comment, keyword, op, identifier, integer, floatNumber, string, bracket, punctuation, preprocessor };

    // Runs a tokeniser over the whole text and pairs each type with the characters it consumed.
    // The loop ends only at the end of the text, so a tokeniser that returned without moving the
    // iterator would keep it going forever.
    Tokens tokenise (juce::CodeTokeniser& tokeniser, const juce::String& text)
    {
        juce::CodeDocument document;
        document.replaceAllContent (text);
        juce::CodeDocument::Iterator source (document);
        Tokens tokens;

        for (;;)
        {
            // White space is skipped before the end is checked, so blanks at the end of the text
            // add no token, and the tokeniser starts on a visible character.
            source.skipWhitespace();
            const auto start = source.getPosition();

            if (source.isEOF())
                return tokens;

            const auto type = tokeniser.readNextToken (source);
            // The text is cut from the document between the two iterator positions, so a token
            // that stops too early or runs too far shows even when its type is right.
            tokens.emplace_back (type, document.getTextBetween (juce::CodeDocument::Position (document, start),
                                                                juce::CodeDocument::Position (document, source.getPosition())));
        }
    }

    // Flattens the tokens into one line, so a mismatch prints both lists whole: "a+=1" becomes
    // "4:a 3:+= 5:1".
    juce::String describe (const Tokens& tokens)
    {
        juce::StringArray parts;

        for (auto& [type, text] : tokens)
            parts.add (juce::String (type) + ":" + text);

        return parts.joinIntoString (" ");
    }

    juce::String headerText()
    {
        return juce::String::fromUTF8 (BinaryData::ScriptHeader_js, BinaryData::ScriptHeader_jsSize);
    }

    struct TokenCase
    {
        const char* input;
        Tokens expected;
    };

    TEST (CodeTokenisers, JavaScriptSnippets)
    {
        // The pairs pin down where tokens end. "-5" is one integer while "--x" is an operator and
        // a name; "+=" and ">>=" stay whole. A line comment takes its line break with it, and an
        // unclosed block comment or string runs to the end of the text, over line breaks too. A
        // preprocessor token stops before a comment but keeps the blank in front of it.
        // "checkSystemPermission" has 21 characters, more than the 16 a coloured keyword may have.
        const TokenCase cases[] =
        {
            { "setProgress(50);", { { keyword, "setProgress" }, { bracket, "(" }, { integer, "50" }, { bracket, ")" }, { punctuation, ";" } } },
            { "checkSystemPermission", { { identifier, "checkSystemPermission" } } },
            { "if var x", { { keyword, "if" }, { keyword, "var" }, { identifier, "x" } } },
            { "Math.abs(x)", { { identifier, "Math" }, { punctuation, "." }, { identifier, "abs" }, { bracket, "(" },
                               { identifier, "x" }, { bracket, ")" } } },
            { "a+=1", { { identifier, "a" }, { op, "+=" }, { integer, "1" } } },
            { "a>>=b", { { identifier, "a" }, { op, ">>=" }, { identifier, "b" } } },
            { "-5", { { integer, "-5" } } },
            { "--x", { { op, "--" }, { identifier, "x" } } },
            { "1.5e3 0x1F 017 9u", { { floatNumber, "1.5e3" }, { integer, "0x1F" }, { integer, "017" }, { integer, "9u" } } },
            { "a == b != c && d || !e ? f : ~g", { { identifier, "a" }, { op, "==" }, { identifier, "b" }, { op, "!=" },
                                                   { identifier, "c" }, { op, "&&" }, { identifier, "d" }, { op, "||" },
                                                   { op, "!" }, { identifier, "e" }, { op, "?" }, { identifier, "f" },
                                                   { punctuation, ":" }, { op, "~" }, { identifier, "g" } } },
            { "// note setProgress\nx", { { comment, "// note setProgress\n" }, { identifier, "x" } } },
            { "/* a\nb */name", { { comment, "/* a\nb */" }, { identifier, "name" } } },
            { "/* open", { { comment, "/* open" } } },
            { "a /= 2", { { identifier, "a" }, { op, "/=" }, { integer, "2" } } },
            { "\"say \\\"hi\\\"\" 'it'", { { string, "\"say \\\"hi\\\"\"" }, { string, "'it'" } } },
            { "'runs\non", { { string, "'runs\non" } } },
            { "#define X 1 // c", { { preprocessor, "#define X 1 " }, { comment, "// c" } } },
            { "[{}],", { { bracket, "[" }, { bracket, "{" }, { bracket, "}" }, { bracket, "]" }, { punctuation, "," } } },
            { "_a1 @b $", { { identifier, "_a1" }, { identifier, "@b" }, { error, "$" } } },
        };

        // One tokeniser serves all the cases in turn, so state left behind by an unclosed comment
        // or string would spoil the case after it.
        korvantix::JavaScriptCodeTokeniser tokeniser;

        for (auto& c : cases)
        {
            const juce::String input (c.input);
            EXPECT_EQ (describe (tokenise (tokeniser, input)), describe (c.expected)) << c.input;
        }
    }

    TEST (CodeTokenisers, ConsoleTakesOneCharacterPerToken)
    {
        korvantix::ConsoleCodeTokeniser tokeniser;
        // The blank yields no token because the helper skips it, not because of the tokeniser.
        EXPECT_EQ (describe (tokenise (tokeniser, "ab c")), describe ({ { identifier, "a" }, { identifier, "b" }, { identifier, "c" } }));
    }

    TEST (CodeTokenisers, EveryHeaderFunctionIsAKeyword)
    {
        juce::StringArray lines;
        lines.addLines (headerText());
        korvantix::JavaScriptCodeTokeniser tokeniser;
        int functions = 0;

        for (auto& line : lines)
        {
            if (! line.startsWith ("function "))
                continue;

            // Takes the name between "function " and the bracket: "function foo(a, b)" gives
            // "foo".
            const auto name = line.fromFirstOccurrenceOf ("function ", false, false).upToFirstOccurrenceOf ("(", false, false);
            ++functions;
            // The keyword lookup has no length limit, but the tokeniser does: a name of 17
            // characters passes here and still comes out as an identifier below.
            EXPECT_TRUE (korvantix::JavaScriptCodeTokeniser::isScriptKeyword (name)) << name;

            // Only names the editor can colour: 2 to 16 characters.
            const auto expectedType = name.length() <= 16 ? keyword : identifier;
            EXPECT_EQ (describe (tokenise (tokeniser, name)), describe ({ { expectedType, name } })) << name;
        }

        // The exact count proves that the loop found the functions at all; it has to change
        // whenever the script header gains or loses one.
        EXPECT_EQ (functions, 126);

        // Dotted names are looked up whole, although the tokeniser splits "Math.abs" into three
        // tokens, so "Math" alone is no keyword. The lookup also respects case, hence the misses
        // for "Var" and "setprogress".
        for (auto* word : { "var", "isCanceled", "parseInt", "Math.abs", "folders.home" })
            EXPECT_TRUE (korvantix::JavaScriptCodeTokeniser::isScriptKeyword (word)) << word;

        for (auto* word : { "KEYWORDS", "Var", "", "setprogress", "Math" })
            EXPECT_FALSE (korvantix::JavaScriptCodeTokeniser::isScriptKeyword (word)) << word;
    }

    TEST (CodeTokenisers, KeywordBlockReading)
    {
        const auto words = korvantix::readScriptKeywords ("  function  A(b)\r\nFunction x()\n"
                                                          "function noBracket\n"
                                                          "/*KEYWORDS first\n"
                                                          "alpha\n"
                                                          "\n"
                                                          "HEADING ------\n"
                                                          "  beta.gamma  \n"
                                                          "*/\n"
                                                          "function inBlock(\n");
        // The comparison covers order as well: words come in the order of their lines, and a
        // function's name before the line it stands in.
        EXPECT_EQ (words, (juce::StringArray { " A", "noBracket", "alpha", "beta.gamma", "*/", "inBlock",
                                               "function inBlock(" }));
    }

    TEST (CodeTokenisers, KeywordSetIsSafeToBuildFromTwoThreads)
    {
        // Both threads add to this counter, and the joins come before it is read, so 2 means that
        // each of them found the word, even when they asked at the same moment.
        std::atomic<int> found { 0 };
        auto probe = [&] { found += korvantix::JavaScriptCodeTokeniser::isScriptKeyword ("setProgress") ? 1 : 0; };
        std::thread first (probe), second (probe);
        first.join();
        second.join();
        EXPECT_EQ (found.load(), 2);
    }
}
