// The regular-expression natives: flags, indexing, groups, failures, large input.

#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

using namespace script_testing;

namespace
{
    class RegexNatives : public ::testing::Test
    {
    protected:
        void SetUp() override   { run.run(); }

        juce::String texts (const juce::var& value)     { return json (value); }

        ScriptRun run { "function main() { }" };
    };

    const char* const frames = "frame=12 fps=30 q=1\r\nframe=13 fps=30 q=2";
}

TEST_F (RegexNatives, SearchCollectsTheLastGroupOfEveryMatch)
{
    struct Case { const char* text; const char* pattern; juce::var index; const char* found; };
    const Case cases[] = {
        { frames, "(?:frame=)(.*?)(?:fps=)", 1, R"(["13 "])" },
        { frames, "(?:frame=)(.*?)(?:fps=)", 0, R"(["12 "])" },
        { frames, "(?:frame=)(.*?)(?:fps=)", 5, R"(["12 ", "13 "])" },
        { frames, "(?:frame=)(.*?)(?:fps=)", -1, R"(["12 ", "13 "])" },
        { frames, "frame=([0-9]+) fps=([0-9]+)", -1, R"(["30", "30"])" },
        { frames, "frame=([0-9]+) fps=([0-9]+)", juce::var::undefined(), R"(["30"])" },   // a left-out index is 0
        { "video one, video two", "video", 0, R"(["video"])" },
        { "video one, video two", "video", -1, R"(["video", "video"])" },
        { "no match here", "video", 0, "[]" },
        { "ab", "(x)?b", 0, R"([""])" },                   // a group that took no part
        { "aXbX", "X|", -1, R"(["", "X", "", "X", ""])" },   // empty matches move on
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.pattern) + " " + c.index.toString());
        EXPECT_EQ (texts (run.call ("searchRegEx", { c.text, c.pattern, "", c.index })), juce::String (c.found));
    }
}

TEST_F (RegexNatives, ReplaceWithFormatFlags)
{
    struct Case { const char* text; const char* pattern; const char* replacement; const char* flags; const char* result; };
    const Case cases[] = {
        { "a-b-c", "-", "+", "", "a+b+c" },
        { "a-b-c", "-", "+", "ofir", "a+b-c" },
        { "a-b-c", "-", "+", "nunm", "++" },
        { "a-b", "(-)", "[$1$&]", "", "a[--]b" },
        { "a-b", "-", "[&]", "psed", "a[-]b" },
        { "A-a", "a", "x", "i", "x-x" },
        { "abc", "^a", "x", "nbol", "abc" },
        { "abc", "b", "x", "cont", "abc" },              // a match must start at the first character
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text) + " " + c.flags);
        EXPECT_EQ (run.call ("replaceRegEx", { c.text, c.pattern, c.replacement, c.flags }).toString(), juce::String (c.result));
    }

    // A left-out flag text (the wrapper passes undefined) changes nothing.
    EXPECT_EQ (run.call ("replaceRegEx", { "a-b", "-", "+", juce::var::undefined() }).toString(), "a+b");
    EXPECT_EQ (run.call ("replaceRegEx", { "a-b", "-", "+" }).toString(), "a+b");
}

TEST_F (RegexNatives, FlagWordsGrammarsAndOptions)
{
    struct Case { const char* text; const char* pattern; const char* flags; bool matches; };
    const Case cases[] = {
        { "some text", "te.t", "", true },
        { "some text", "^te", "", false },               // a search, but anchored
        { "some text", "SOME", "i", true },
        { "some text", "SOME", "I", true },               // flag words ignore case
        { "some text", "SOME", "ECMAScript;i", true },
        { "some text", "SOME", "icase", false },          // no flag word
        { "some text", "SOME", "undefined", false },
        { "aa", "a+", "", true },
        { "aa", "a+", "basic", false },                   // '+' is a plain character there
        { "a+", "a+", "basic", true },
        { "y", "x\ny", "egrep", true },                   // a line feed separates alternatives
        { "y", "x\ny", "", false },
        { "abc", "^a", "nbol", false },
        { "abc", "c$", "neol", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.pattern) + " / " + c.flags);
        EXPECT_EQ (run.call ("matchesWildcardRegEx", { c.text, c.pattern, c.flags }), juce::var (c.matches));
    }
}

TEST_F (RegexNatives, FirstMatchTakesThePatternFirst)
{
    EXPECT_EQ (texts (run.call ("getFirstMatchRegEx", { "(a)(b)?", "xa" })), R"(["a", "a", ""])");
    EXPECT_EQ (texts (run.call ("getFirstMatchRegEx", { "([0-9]+)x([0-9]+)", "size 1920x1080 and 640x480" })),
               R"(["1920x1080", "1920", "1080"])");
    EXPECT_EQ (texts (run.call ("getFirstMatchRegEx", { "z", "xa" })), "[]");
    EXPECT_EQ (texts (run.call ("getFirstMatchRegEx", { "(a)(b)", "ab", "n" })), R"(["ab"])");   // no groups kept
}

TEST_F (RegexNatives, PatternsWorkOnUtf8Bytes)
{
    const auto eAcute = juce::String::fromUTF8 ("\xc3\xa9");
    EXPECT_EQ (texts (run.call ("searchRegEx", { eAcute, "^.$", "", 0 })), "[]");
    EXPECT_EQ (texts (run.call ("searchRegEx", { eAcute, "^..$", "", 0 })), json (juce::StringArray (eAcute)));
    EXPECT_EQ (run.call ("replaceRegEx", { "caf" + eAcute, eAcute, "e" }).toString(), "cafe");
    EXPECT_EQ (run.call ("replaceRegEx", { "x", "x", eAcute }).toString(), eAcute);
}

TEST_F (RegexNatives, ABadPatternIsLoggedAndGivesTheFailureValue)
{
    run.app.clearCalls();
    EXPECT_EQ (run.call ("replaceRegEx", { "abc", "(", "x" }), juce::var (juce::String()));
    EXPECT_EQ (texts (run.call ("searchRegEx", { "abc", "(", "" })), "[]");
    EXPECT_EQ (texts (run.call ("getFirstMatchRegEx", { "(", "abc" })), "[]");
    EXPECT_EQ (run.call ("matchesWildcardRegEx", { "abc", "(" }), juce::var (false));

    const auto lines = run.logLines();
    ASSERT_EQ (lines.size(), 4);

    for (auto& line : lines)
        EXPECT_TRUE (line.isNotEmpty());
}

TEST (RegexLargeInput, AMegabyteDoesNotOverflowThePoolThread)
{
    // A star over a million characters recurses once per character.
    ScriptRun run ("function main() {\r\n"
                   "  var s = 'a'; for (var i = 0; i < 20; ++i) s = s + s;\r\n"
                   "  var r = replaceRegEx(s, 'a*', 'b', '');\r\n"
                   "  echo('input ' + s.length + ', result ' + r);\r\n"
                   "}");
    run.runOnPool();
    EXPECT_TRUE (run.logLines().contains ("input 1048576, result bb")) << run.logLines().joinIntoString ("|");
}
