// The regular-expression natives: flags, indexing, groups, failures, large input.

#include "ScriptTestSupport.h"
#include "script/natives/RegexNatives.h"
#include "script/ScriptThreadStack.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace script_testing;

namespace
{
    class RegexNativeCalls : public ::testing::Test
    {
    protected:
        void SetUp() override   { run.run(); }

        juce::String texts (const juce::var& value)     { return json (value); }

        ScriptRun run { "function main() { }" };
    };

    const char* const frames = "frame=12 fps=30 q=1\r\nframe=13 fps=30 q=2";
}

TEST_F (RegexNativeCalls, SearchCollectsTheLastGroupOfEveryMatch)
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

TEST_F (RegexNativeCalls, ReplaceWithFormatFlags)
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

TEST_F (RegexNativeCalls, FlagWordsGrammarsAndOptions)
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
        EXPECT_VAR_EQ (run.call ("matchesWildcardRegEx", { c.text, c.pattern, c.flags }), juce::var (c.matches));
    }
}

TEST_F (RegexNativeCalls, FirstMatchTakesThePatternFirst)
{
    EXPECT_EQ (texts (run.call ("getFirstMatchRegEx", { "(a)(b)?", "xa" })), R"(["a", "a", ""])");
    EXPECT_EQ (texts (run.call ("getFirstMatchRegEx", { "([0-9]+)x([0-9]+)", "size 1920x1080 and 640x480" })),
               R"(["1920x1080", "1920", "1080"])");
    EXPECT_EQ (texts (run.call ("getFirstMatchRegEx", { "z", "xa" })), "[]");
    EXPECT_EQ (texts (run.call ("getFirstMatchRegEx", { "(a)(b)", "ab", "n" })), R"(["ab"])");   // no groups kept
}

TEST_F (RegexNativeCalls, PatternsWorkOnCharactersNotBytes)
{
    // '.' is one character however many UTF-8 bytes it takes, so no match
    // ever ends inside a character.
    const auto eAcute = juce::String::fromUTF8 ("\xc3\xa9");
    const auto euro = juce::String::fromUTF8 ("\xe2\x82\xac");
    EXPECT_EQ (texts (run.call ("searchRegEx", { eAcute, "^.$", "", 0 })), json (juce::StringArray (eAcute)));
    EXPECT_EQ (texts (run.call ("searchRegEx", { eAcute, "^..$", "", 0 })), "[]");
    EXPECT_EQ (texts (run.call ("searchRegEx", { "a" + euro + "b", "a(.)b", "", 0 })), json (juce::StringArray (euro)));
    EXPECT_EQ (texts (run.call ("searchRegEx", { euro + eAcute, "|", "", -1 })), R"(["", "", ""])");
    EXPECT_EQ (run.call ("replaceRegEx", { "caf" + eAcute, eAcute, "e" }).toString(), "cafe");
    EXPECT_EQ (run.call ("replaceRegEx", { "x", "x", eAcute }).toString(), eAcute);
    EXPECT_EQ (run.call ("replaceRegEx", { euro + "x", ".", "[$&]" }).toString(), "[" + euro + "][x]");
    EXPECT_VAR_EQ (run.call ("matchesWildcardRegEx", { juce::String::fromUTF8 ("\xc3\x89"), eAcute, "i" }), juce::var (true));

    // The interpreter keeps a character beyond U+FFFF written as two escapes
    // (as the call's JSON writes it) as two surrogates, which is no valid
    // UTF-8: the search goes around them.
    const auto note = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5");
    run.app.clearCalls();
    EXPECT_EQ (texts (run.call ("searchRegEx", { note + " frame=7", "frame=([0-9])", "", 0 })), R"(["7"])");
    EXPECT_EQ (run.logLines(), juce::StringArray()) << "no error";
}

TEST_F (RegexNativeCalls, EcmaScriptDetails)
{
    struct Case { const char* text; const char* pattern; const char* result; };
    const Case cases[] = {
        { "a\r\nb", "a.", "a\r\nb" },                 // '.' stops at CR and LF
        { "ab\n", "b$", "ab\n" },                      // '$' is the very end only
        { "b", "(a)?\\1b", "<b>" },                    // a group that took no part matches empty
        { "A", "\\u0041", "<A>" },
        { "ax", "a[^]", "<ax>" },
        { "a", "a[]", "a" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.pattern);
        EXPECT_EQ (run.call ("replaceRegEx", { c.text, c.pattern, "<$&>" }).toString(), juce::String (c.result));
    }
}

TEST_F (RegexNativeCalls, ABadPatternIsLoggedAndGivesTheFailureValue)
{
    run.app.clearCalls();
    EXPECT_VAR_EQ (run.call ("replaceRegEx", { "abc", "(", "x" }), juce::var (juce::String()));
    EXPECT_EQ (texts (run.call ("searchRegEx", { "abc", "(", "" })), "[]");
    EXPECT_EQ (texts (run.call ("getFirstMatchRegEx", { "(", "abc" })), "[]");
    EXPECT_VAR_EQ (run.call ("matchesWildcardRegEx", { "abc", "(" }), juce::var (false));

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

TEST (RegexLargeInput, SixteenMebibytesFinishOrFailCleanly)
{
    // Tool output of that size is what recipes search; every shape either
    // gives its answer or the failure value with a log line, and the worker
    // goes on to the next.
    ScriptRun run ("function main() {\r\n"
                   "  var s = 'ab'; for (var i = 0; i < 23; ++i) s = s + s;\r\n"
                   "  echo('input ' + s.length);\r\n"
                   "  echo('1 ' + replaceRegEx(s, '.*', 'x', ''));\r\n"
                   "  echo('2 ' + matchesRegEx(s, 'abc', ''));\r\n"
                   "  echo('3 ' + searchRegEx(s + 'frame=42 fps', 'frame=([0-9]+)', '', 0)[0]);\r\n"
                   "  echo('4 ' + replaceRegEx(s, 'b', '', '').length);\r\n"
                   "  echo('5 ' + searchRegEx(s, '(ab){1024}', '', -1).length);\r\n"
                   "  echo('6 ' + searchRegEx(s, '(a|b)*', '', 0).length);\r\n"
                   "  echo('7 ' + searchRegEx(s, '(?:ab)+$', '', -1).length);\r\n"
                   "  echo('8 ' + replaceRegEx(s, '(.)*x', 'y', '').length);\r\n"
                   "  echo('done');\r\n"
                   "}");
    run.runOnPool (300000);

    const auto lines = run.logLines();
    const auto all = lines.joinIntoString ("|");
    ASSERT_TRUE (lines.contains ("input 16777216")) << all;
    EXPECT_TRUE (lines.contains ("1 xx")) << all;
    EXPECT_TRUE (lines.contains ("2 0") || lines.contains ("2 false")) << all;
    EXPECT_TRUE (lines.contains ("3 42")) << all;
    EXPECT_TRUE (lines.contains ("4 8388608")) << all;
    EXPECT_TRUE (lines.contains ("5 8192")) << all;

    // These keep a backtracking frame per repeat; past the heap limit they give
    // the failure value (an empty array or text) instead of the whole text.
    EXPECT_TRUE (lines.contains ("6 1") || lines.contains ("6 0")) << all;
    EXPECT_TRUE (lines.contains ("7 1") || lines.contains ("7 0")) << all;
    EXPECT_TRUE (lines.contains ("8 16777216") || lines.contains ("8 0")) << all;
    EXPECT_TRUE (lines.contains ("done")) << all;

    // Each failure value came with its log line; the others are the echoes
    // and the job's own three lines.
    int failures = 0;

    for (auto* failure : { "6 0", "7 0", "8 0" })
        failures += lines.contains (failure) ? 1 : 0;

    EXPECT_EQ (lines.size(), 13 + failures) << all;
}

TEST (RegexLargeInput, CatastrophicPatternsEndWithinABoundedTime)
{
    // Exponential backtracking ends at the match limit; a pattern that
    // rescans the rest of the text from every position ends at the time limit.
    ScriptRun run ("function main() {\r\n"
                   "  var a = 'a'; for (var i = 0; i < 6; ++i) a = a + a;\r\n"
                   "  echo('1 ' + matchesRegEx(a + 'b', '(a|aa)+$', ''));\r\n"
                   "  var s = ' '; for (var i = 0; i < 20; ++i) s = s + s;\r\n"
                   "  echo('2 ' + matchesRegEx(s + 'x', '\\\\s+$', ''));\r\n"
                   "  echo('3 ' + matchesRegEx(a, '(a|aa)+$', ''));\r\n"
                   "}");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    run.runOnPool (300000);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    const auto lines = run.logLines();
    const auto all = lines.joinIntoString ("|");
    EXPECT_TRUE (lines.contains ("1 0") || lines.contains ("1 false")) << all;
    EXPECT_TRUE (lines.contains ("2 0") || lines.contains ("2 false")) << all;
    EXPECT_TRUE (lines.contains ("3 1") || lines.contains ("3 true")) << all;
    EXPECT_EQ (lines.size(), 8) << all;   // two log lines of the search, three results, the job's three
    EXPECT_LT (seconds, 3 * ::RegexNatives::searchTimeLimitSeconds + 30) << "the time limit holds the search";
}

TEST (RegexStop, ACancelledRunEndsItsSearchesAtOnce)
{
    // Each search rescans a mebibyte of blanks from every position and runs
    // into its ten-second limit: twenty of them take minutes.
    ScriptRun run ("function main() {\r\n"
                   "  var s = ' '; for (var i = 0; i < 20; ++i) s = s + s;\r\n"
                   "  echo('searching');\r\n"
                   "  for (var k = 0; k < 20; ++k) matchesRegEx(s + 'x', '\\\\s+$', '');\r\n"
                   "  echo('searched');\r\n"
                   "}");

    juce::ThreadPool pool (1, scriptJobThreadStackSize);
    pool.addJob (run.job.get(), false);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return run.logLines().contains ("searching"); }, 60000));
    run.job->signalJobShouldExit();

    EXPECT_TRUE (pool.waitForJobToFinish (run.job.get(), 30000)) << "far below the minutes the searches take";

    const auto lines = run.logLines();
    EXPECT_TRUE (lines.contains ("searched")) << "a cancelled run goes on, and each search ends at once";
    EXPECT_EQ (std::count (lines.begin(), lines.end(), "regular expression: the search was stopped with the run"), 20)
        << lines.joinIntoString ("\n");
}

TEST (RegexStop, ASearchOfAnAbortedRunEndsAtOnce)
{
    // An abort from another thread finds the worker inside the native; called
    // as the dispatcher calls it, the search sees the flag at its first step.
    ScriptRun run ("function main() { }");
    run.run();
    run.job->abort ("stopped by the test");
    run.app.clearCalls();

    const juce::var arguments[] { "", "", "matchesWildcardRegEx", juce::String::repeatedString (" ", 1 << 20) + "x", "\\s+$", "" };
    const NativeArguments args (juce::var(), arguments, 6);

    // A search that ran into its time limit instead would say so in its log line.
    EXPECT_VAR_EQ (::RegexNatives::matchesWildcardRegEx (run.job->apiState, args), juce::var (false));
    EXPECT_EQ (run.logLines(), juce::StringArray ("regular expression: the search was stopped with the run"));
}
