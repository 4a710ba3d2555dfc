// What a recipe can no longer pass: the length of an array and of a string,
// and numbers that are no numbers a native can work with. The memory-heavy
// cases run with the limits lowered, so that reaching them costs kilobytes.

#include "ScriptTestSupport.h"
#include "support/VarAssertions.h"

#include <KorvantixJuceFixes.h>

#include <gtest/gtest.h>

#include <limits>

using namespace script_testing;
using korvantix::juce_fixes::ScopedLimitsForTesting;

namespace
{
    // Most of these functions log a length after each step that fits, so the log ends with the
    // last size allowed and then the error. A text such as 'never here' stands behind the step
    // that must fail, and turns up only if that step was let through. Loops run to 40 merely as a
    // bound: the limit is expected to end them after a few rounds.
    const char* const growingRecipe = R"JS(
function lengthOf(v) { return v.length; }
function doubleText() { var s = 'x'; for (var i = 0; i < 40; ++i) { s += s; echo('length ' + s.length); } }
function joinTexts() { var s = 'xxxxxxxxxxxxxxxx'; var a = [s, s, s, s, s, s, s, s]; echo('joined ' + a.join('').length); echo('joined ' + a.join(s).length); }
function concatSelf() { var a = [1]; for (var i = 0; i < 40; ++i) { var before = a.length; concatArray(a, a); if (a.length == before) break; } echo('length ' + a.length); }
function pushOnto() { var a = []; for (var i = 0; i < 40; ++i) { a.push(i, i); } echo('never here'); }
function spliceInto() { var a = [1, 2, 3, 4, 5, 6, 7]; a.splice(1, 1, 9); echo('length ' + a.length); a.splice(0, 0, 8, 8); echo('never here'); }
function nanText() { echo(Math.sqrt(-1)); echo('root ' + Math.sqrt(-1)); echo('half ' + Math.sqrt(-1) / 2); echo(-Math.sqrt(-1)); }
function realTokens() { var s = ','; for (var i = 0; i < 24; ++i) s += s; echo('commas ' + s.length); echo(getStringTokens(s).length); }
function realJson() { var s = '0,'; for (var i = 0; i < 24; ++i) s += s; echo('zeros ' + stringToObject('[' + s + '0]').length); }
function main() { }
)JS";

    // If the run never logged "running recipe", indexOf gives -1 and the range to remove is empty.
    // The whole log is then returned, and a failed comparison shows what happened instead.
    juce::StringArray linesAfterRunning (ScriptRun& run)
    {
        auto lines = run.logLines();
        lines.removeRange (0, lines.indexOf ("running recipe") + 1);
        return lines;
    }

    /** The lines a call of the recipe's function logged, with the interpreter's
        "Line N, column M: " cut from an error. */
    juce::StringArray linesOf (const juce::String& call, const juce::String& recipe = growingRecipe)
    {
        // Each call builds a ScriptRun of its own, so nothing one recipe function leaves behind
        // reaches the next expectation.
        RunOptions options;
        options.entryFunction = call;
        ScriptRun run (recipe, options);
        run.run();

        juce::StringArray lines;

        for (auto line : linesAfterRunning (run))
            lines.add (line.startsWith ("Line ") ? line.fromFirstOccurrenceOf (": ", false, false) : line);

        return lines;
    }
}

TEST (ScriptLimits, AStringPastTheLimitEndsTheRun)
{
    // The first number is the array length, the second the string length in bytes. The array limit
    // stays at 2^24 so that only the string limit can end these runs.
    const ScopedLimitsForTesting limits (1 << 24, 64);

    // One character doubled six times gives the 64 bytes that still fit. The seventh doubling asks
    // for 128 and is refused before its echo.
    EXPECT_EQ (linesOf ("doubleText"), juce::StringArray ({ "length 2", "length 4", "length 8", "length 16", "length 32", "length 64",
                                                            "Execution error: a string of 128 bytes is past the largest string length (64 bytes)",
                                                            "recipe finished" }));
    // Eight strings of 16 bytes make 128 already without a separator. The first join ends the run,
    // and the second, with its separators, is not reached.
    EXPECT_EQ (linesOf ("joinTexts"), juce::StringArray ({ "Execution error: a string of 128 bytes is past the largest string length (64 bytes)",
                                                           "recipe finished" }));

}

TEST (ScriptLimits, NoNativeGrowsAnArrayPastTheLimit)
{
    // In concatSelf the array grows 1, 2, 4, 8 and the next call asks for 16. Its check of the
    // length before and after covers a native that silently leaves the array alone: the loop would
    // stop and log "length 8" in place of the error.
    const ScopedLimitsForTesting limits (8, korvantix::juce_fixes::maximumStringBytes);

    // A native ends it as the interpreter's own push and splice do.
    EXPECT_EQ (linesOf ("concatSelf"), juce::StringArray ({ "Execution error: an array of 16 elements is past the largest array length (8)",
                                                            "recipe finished" }));
    // Two elements are pushed at a time, so four rounds fill the array to 8 and the fifth asks for
    // 10. The error names the length asked for, not the limit plus one.
    EXPECT_EQ (linesOf ("pushOnto"), juce::StringArray ({ "Execution error: an array of 10 elements is past the largest array length (8)",
                                                          "recipe finished" }));
    // The first splice takes one element out and puts one in, which keeps the length at 7. The
    // second removes nothing and adds two, so 9 is refused though 7 was within the limit.
    EXPECT_EQ (linesOf ("spliceInto"), juce::StringArray ({ "length 7",
                                                            "Execution error: an array of 9 elements is past the largest array length (8)",
                                                            "recipe finished" }));
}

// Both functions answer with an empty string when the size is allowed and with a message when it
// is not. They are asked directly here, since reaching such sizes in a recipe would take
// gigabytes.
TEST (ScriptLimits, TheRealLimitsStayBelowWhereLengthsWrap)
{
    using namespace korvantix::juce_fixes;

    // A string's length and its appends count in int: 2^31 bytes wrap.
    EXPECT_EQ (refuseStringOf (maximumStringBytes), juce::String());
    EXPECT_NE (refuseStringOf (maximumStringBytes + 1), juce::String());
    EXPECT_NE (refuseStringOf (std::size_t (1) << 31), juce::String());
    // The largest size_t wraps to a small number as soon as anything is added to it, so the
    // comparison must hold without such a sum.
    EXPECT_NE (refuseStringOf (std::numeric_limits<std::size_t>::max()), juce::String());
    // The arguments are the present length and the number of elements to add. Growing to exactly
    // the maximum is allowed, one more is not.
    EXPECT_EQ (refuseArrayGrowth (maximumArrayLength - 1, 1), juce::String());
    EXPECT_NE (refuseArrayGrowth (maximumArrayLength, 1), juce::String());
    // The two add up to 4294967294, which an int cannot hold. A sum made in int would overflow
    // before it could be compared.
    EXPECT_NE (refuseArrayGrowth (std::numeric_limits<int>::max(), std::numeric_limits<int>::max()), juce::String());
}

TEST (ScriptLimits, ANumberNoNativeCanUseGetsTheInvalidAnswer)
{
    ScriptRun run;
    run.run();
    // The year of epoch 0 depends on the zone: west of Greenwich it is still 1969, so the "1970"
    // below needs UTC.
    ScopedTimeZone zone ("UTC");

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();
    // The answer for an unusable number is an empty string. 1e300 is finite and yet too large for
    // any integer type, so a test for NaN and infinity alone would let it through. The ordinary
    // values between them show that the natives still work: 1572864 is 1.5 * 1024 * 1024, and 53
    // weeks are 371 days, just over a year.
    const struct { const char* native; std::vector<juce::var> arguments; juce::var expected; } cases[] {
        { "bytesToDescription", { nan }, juce::String() },
        { "bytesToDescription", { infinity }, juce::String() },
        { "bytesToDescription", { -infinity }, juce::String() },
        { "bytesToDescription", { 1e300 }, juce::String() },
        { "bytesToDescription", { 1572864.0 }, "1.5 MB" },
        { "bytesToDescription", { -2.0 }, "-2 bytes" },
        { "getApproximateTimeDescription", { nan }, juce::String() },
        { "getApproximateTimeDescription", { infinity }, juce::String() },
        { "getApproximateTimeDescription", { 1e300 }, juce::String() },
        { "getApproximateTimeDescription", { 53.0 * 604800.0 }, "1 year" },
        { "getTimeDescription", { nan }, juce::String() },
        { "getTimeDescription", { -infinity }, juce::String() },
        { "getTimeDescription", { 61.0 }, "1 min 1 sec" },
        { "epochToFormatted", { 1e308, "%Y" }, juce::String() },
        { "epochToFormatted", { -1e308, "%Y" }, juce::String() },
        { "epochToFormatted", { nan, "%Y" }, juce::String() },
        { "epochToFormatted", { 0.0, "%Y" }, "1970" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.native) + " " + c.arguments[0].toString());
        // The arguments travel as script source, where toScriptCode writes NaN and infinity as
        // expressions. Written as JSON they would arrive as null and test something else.
        EXPECT_VAR_EQ (run.call (c.native, c.arguments), c.expected);
    }
}

// The recipe prints the NaN alone, joined to text, after a division and negated, so neither the
// way it is printed nor a changed sign may alter the word.
TEST (ScriptLimits, ANumberThatIsNoNumberIsPrintedAsNan)
{
    // Math.sqrt(-1) gives a NaN with its sign bit set, which the C library
    // prints as "-nan"; a NaN has no sign a recipe could use.
    EXPECT_EQ (linesOf ("nanText"), juce::StringArray ({ "nan", "root nan", "half nan", "nan", "recipe finished" }));
}

namespace
{
    /** A folder of its own for the test, with its files. */
    struct ScratchFolder
    {
        ScratchFolder()     { folder.createDirectory(); }
        ~ScratchFolder()    { folder.deleteRecursively(); }

        // The name is one that does not exist yet, so the destructor's recursive delete removes
        // only what the test put there. Choosing the name creates nothing, which is why the
        // constructor makes the folder.
        const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("limits", {}) };
    };

    // Nothing is escaped, so the text must hold no single quote, backslash or line break.
    juce::String quoted (const juce::String& text)    { return "'" + text + "'"; }
}

TEST (ScriptLimits, EveryStringAndArrayANativeMakesEndsTheRunPastTheLimit)
{
    const ScopedLimitsForTesting limits (8, 64);

    const auto array = [] (int elements)
    {
        return "Execution error: an array of " + juce::String (elements) + " elements is past the largest array length (8)";
    };
    // The number is the size at which the native gave up, which need not be the size of the whole
    // result. Eight x replaced by nine each would make 72 bytes: replaceInString is expected to
    // report 72, replaceRegEx 65, the first length past the limit.
    const auto string = [] (int bytes)
    {
        return "Execution error: a string of " + juce::String (bytes) + " bytes is past the largest string length (64 bytes)";
    };
    // In the '$\'' cases each x is replaced by the text that follows it. Eleven x give 10 + 9 +
    // ... + 0 = 55 bytes, twelve would give 66.
    const auto xs = [] (int count) { return quoted (juce::String::repeatedString ("x", count)); };

    ScratchFolder scratch;

    // Eight files end in .a and one in .b, so '*.a' finds exactly the limit and '*' one more.
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE (scratch.folder.getChildFile (juce::String (i) + (i < 8 ? ".a" : ".b")).create());

    const auto folder = quoted (scratch.folder.getFullPathName());

    // Up to the limit what the recipe gets back, past it the run's error.
    const struct { juce::String atLimit, answer, pastLimit, error; } cases[] {
        { "getStringTokens('a,b,c,d,e,f,g,h').join('')", "abcdefgh", "getStringTokens('a,b,c,d,e,f,g,h,i')", array (9) },
        { "getStringTokens(',,,,,,,').length", "8", "getStringTokens(',,,,,,,,')", array (9) },
        { "stringToObject('{\"a\": [[1], [0,0,0,0,0,0,0,0]]}').a[1].length", "8",
          "stringToObject('{\"a\": [[1], [0, 0,0,0,0,0,0,0,0 ]]}')", array (9) },
        { "stringToObject('[\"a,b,c,d,e,f,g,h,i\", [1,2,3,4,5,6,7,8], {\"k\": \"l,m,n,o,p,q,r,s,t\"}]').length", "3",
          "stringToObject('[0, [1], \"x\", {\"y\": 1}, 0, 0, 0, 0, 0]')", array (9) },
        { "'a,b,c,d,e,f,g,h'.split(',').join('')", "abcdefgh", "'a,b,c,d,e,f,g,h,i'.split(',')", array (9) },
        { "'abcdefgh'.split('').length", "8", "'abcdefghi'.split('')", array (9) },
        { "searchRegEx('abcdefgh', '.', '', -1).join('')", "abcdefgh", "searchRegEx('abcdefghi', '.', '', -1)", array (9) },
        { "searchRegEx('abcdefghijkl', '.', '', 10)[0]", "k", "searchRegEx('abcdefghi', '.', '', 10)", array (9) },
        { "t3('getFirstMatchRegEx', '(a)(b)(c)(d)(e)(f)(g)', 'abcdefg', '').join('')", "abcdefgabcdefg",
          "t3('getFirstMatchRegEx', '(a)(b)(c)(d)(e)(f)(g)(h)', 'abcdefgh', '')", array (9) },
        { "findFile(" + folder + ", '*.a').length", "8", "findFile(" + folder + ", '*')", array (9) },
        { "concatArray([1,2,3,4], [5,6,7,8]).length", "8", "concatArray([1,2,3,4,5], [5,6,7,8])", array (9) },
        { "replaceInString(" + xs (7) + ", 'x', " + xs (9) + ").length", "63", "replaceInString(" + xs (8) + ", 'x', " + xs (9) + ")", string (72) },
        { "replaceRegEx(" + xs (7) + ", 'x', " + xs (9) + ", '').length", "63", "replaceRegEx(" + xs (8) + ", 'x', " + xs (9) + ", '')", string (65) },
        { "replaceRegEx(" + xs (11) + ", 'x', '$\\'', '').length", "55", "replaceRegEx(" + xs (12) + ", 'x', '$\\'', '')", string (65) },
        { "addUnicodeEscapeChars('" + juce::String::repeatedString ("\\t", 32) + "').length", "64",
          "addUnicodeEscapeChars('" + juce::String::repeatedString ("\\t", 33) + "')", string (66) },
        { "quotedString(" + xs (62) + ").length", "64", "quotedString(" + xs (63) + ")", string (65) },
        { "toHexString(" + xs (32) + ").length", "64", "toHexString(" + xs (33) + ")", string (66) },
        { "paddedLeftString('x', 'y', 64).length", "64", "paddedLeftString('x', 'y', 65)", string (65) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pastLimit);
        // 'went on' is logged only if the expression returned, so its absence shows that the run
        // ended there and that no shortened result was handed back.
        const auto recipe = "function atLimit() { echo(" + c.atLimit + "); }\n"
                            "function pastLimit() { " + c.pastLimit + "; echo('went on'); }\n";

        EXPECT_EQ (linesOf ("atLimit", recipe), juce::StringArray (c.answer, "recipe finished"));
        EXPECT_EQ (linesOf ("pastLimit", recipe), juce::StringArray (c.error, "recipe finished"));
    }
}

TEST (ScriptLimits, TheRealArrayLimitHoldsForTokensAndJson)
{
    // 2^24 commas are 16 MiB of text and 2^24 + 1 tokens; the JSON array of
    // 2^24 + 1 zeros is refused before anything is parsed.
    EXPECT_EQ (linesOf ("realTokens"), juce::StringArray ({ "commas 16777216",
                                                            "Execution error: an array of 16777217 elements is past the largest array length (16777216)",
                                                            "recipe finished" }));
    // '0,' doubled 24 times holds 2^24 zeros in 32 MiB of text, and the closing 0 is the one too
    // many. No "zeros" line is logged, as the error comes first.
    EXPECT_EQ (linesOf ("realJson"), juce::StringArray ({ "Execution error: an array of 16777217 elements is past the largest array length (16777216)",
                                                          "recipe finished" }));
}
