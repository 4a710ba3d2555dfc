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
    const char* const growingRecipe = R"JS(
function lengthOf(v) { return v.length; }
function doubleText() { var s = 'x'; for (var i = 0; i < 40; ++i) { s += s; echo('length ' + s.length); } }
function joinTexts() { var s = 'xxxxxxxxxxxxxxxx'; var a = [s, s, s, s, s, s, s, s]; echo('joined ' + a.join('').length); echo('joined ' + a.join(s).length); }
function concatSelf() { var a = [1]; for (var i = 0; i < 40; ++i) { var before = a.length; concatArray(a, a); if (a.length == before) break; } echo('length ' + a.length); }
function pushOnto() { var a = []; for (var i = 0; i < 40; ++i) { a.push(i, i); } echo('never here'); }
function spliceInto() { var a = [1, 2, 3, 4, 5, 6, 7]; a.splice(1, 1, 9); echo('length ' + a.length); a.splice(0, 0, 8, 8); echo('never here'); }
function nanText() { echo(Math.sqrt(-1)); echo('root ' + Math.sqrt(-1)); echo('half ' + Math.sqrt(-1) / 2); echo(-Math.sqrt(-1)); }
function main() { }
)JS";

    juce::StringArray linesAfterRunning (ScriptRun& run)
    {
        auto lines = run.logLines();
        lines.removeRange (0, lines.indexOf ("running recipe") + 1);
        return lines;
    }

    /** The lines a call of the recipe's function logged, with the interpreter's
        "Line N, column M: " cut from an error. */
    juce::StringArray linesOf (const juce::String& call)
    {
        RunOptions options;
        options.entryFunction = call;
        ScriptRun run (growingRecipe, options);
        run.run();

        juce::StringArray lines;

        for (auto line : linesAfterRunning (run))
            lines.add (line.startsWith ("Line ") ? line.fromFirstOccurrenceOf (": ", false, false) : line);

        return lines;
    }
}

TEST (ScriptLimits, AStringPastTheLimitEndsTheRun)
{
    const ScopedLimitsForTesting limits (1 << 24, 64);

    EXPECT_EQ (linesOf ("doubleText"), juce::StringArray ({ "length 2", "length 4", "length 8", "length 16", "length 32", "length 64",
                                                            "Execution error: a string of 128 bytes is past the largest string length (64 bytes)",
                                                            "recipe finished" }));
    EXPECT_EQ (linesOf ("joinTexts"), juce::StringArray ({ "Execution error: a string of 128 bytes is past the largest string length (64 bytes)",
                                                           "recipe finished" }));

    // A native that would make one refuses, as natives do, and the run goes on.
    ScriptRun run;
    run.run();
    run.app.clearCalls();
    EXPECT_VAR_EQ (run.call ("toHexString", { juce::String::repeatedString ("ab", 16) }), juce::var (juce::String::repeatedString ("6162", 16)));
    EXPECT_VAR_EQ (run.call ("toHexString", { juce::String::repeatedString ("ab", 20) }), juce::var (false));
    EXPECT_EQ (run.logLines(), juce::StringArray ("toHexString: a string of 80 bytes is past the largest string length (64 bytes); nothing made"));
}

TEST (ScriptLimits, NoNativeGrowsAnArrayPastTheLimit)
{
    const ScopedLimitsForTesting limits (8, korvantix::juce_fixes::maximumStringBytes);

    // concatArray refuses and the run goes on, as natives do; the
    // interpreter's own push and splice end it, as an assignment does.
    EXPECT_EQ (linesOf ("concatSelf"), juce::StringArray ({ "concatArray: an array of 16 elements is past the largest array length (8); nothing appended",
                                                            "length 8", "recipe finished" }));
    EXPECT_EQ (linesOf ("pushOnto"), juce::StringArray ({ "Execution error: an array of 10 elements is past the largest array length (8)",
                                                          "recipe finished" }));
    EXPECT_EQ (linesOf ("spliceInto"), juce::StringArray ({ "length 7",
                                                            "Execution error: an array of 9 elements is past the largest array length (8)",
                                                            "recipe finished" }));
}

TEST (ScriptLimits, TheRealLimitsStayBelowWhereLengthsWrap)
{
    using namespace korvantix::juce_fixes;

    // A string's length and its appends count in int: 2^31 bytes wrap.
    EXPECT_EQ (refuseStringOf (maximumStringBytes), juce::String());
    EXPECT_NE (refuseStringOf (maximumStringBytes + 1), juce::String());
    EXPECT_NE (refuseStringOf (std::size_t (1) << 31), juce::String());
    EXPECT_NE (refuseStringOf (std::numeric_limits<std::size_t>::max()), juce::String());
    EXPECT_EQ (refuseArrayGrowth (maximumArrayLength - 1, 1), juce::String());
    EXPECT_NE (refuseArrayGrowth (maximumArrayLength, 1), juce::String());
    EXPECT_NE (refuseArrayGrowth (std::numeric_limits<int>::max(), std::numeric_limits<int>::max()), juce::String());
}

TEST (ScriptLimits, ANumberNoNativeCanUseGetsTheInvalidAnswer)
{
    ScriptRun run;
    run.run();
    ScopedTimeZone zone ("UTC");

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();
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
        EXPECT_VAR_EQ (run.call (c.native, c.arguments), c.expected);
    }
}

TEST (ScriptLimits, ANumberThatIsNoNumberIsPrintedAsNan)
{
    // Math.sqrt(-1) gives a NaN with its sign bit set, which the C library
    // prints as "-nan"; a NaN has no sign a recipe could use.
    EXPECT_EQ (linesOf ("nanText"), juce::StringArray ({ "nan", "root nan", "half nan", "nan", "recipe finished" }));
}
