// Text and array natives, as tables of cases.

#include "ScriptTestSupport.h"

#include "script/natives/StringNatives.h"
#include "script/natives/TextSearch.h"
#include "support/VarAssertions.h"

#include <gtest/gtest.h>

#include <limits>

using namespace script_testing;

namespace
{
    // Feeds the text and array natives from tables of arguments and expected results. Most calls
    // go straight to the native through `run.call`; the functions of this recipe are used where a
    // script array must be watched after the call, or where a wrapper is under test. They exist
    // only once the job has run, which the fixture does before each test. The tests on long texts
    // read a comparison counter kept per thread instead of a clock, so the native has to run on
    // the thread that reads the counter.
    const char* const arrayRecipe = R"JS(
function ol(o) { return objectToString(o, true); }
function upperOfNothing() { return toUpperCase(); }
function changesInPlace(name, a, x, y, z) {
    var r = api.call(callptr, apiptr, name, a, x, y, z);
    r.push(7);
    return ol(a);
}
function sortedCopy(a) { var r = sortArray(a); r.push(9); return ol(a) + " " + ol(r); }
function reversedCopy(a) { var r = reverseArray(a); return ol(a) + " " + ol(r); }
function concatSelf() { var a = [1, 2]; concatArray(a, a); return ol(a); }
function main() { }
)JS";

    // One call and its answer, with the arguments in the native's own order. How strictly
    // `expected` is compared is up to the test: `TextFunctions` also checks the type, the others
    // compare JSON or the value.
    struct TextCase
    {
        const char* native;
        std::vector<juce::var> arguments;
        juce::var expected;
    };

    class StringNativeCalls : public ::testing::Test
    {
    protected:
        // Defines the recipe's functions in the interpreter; `evaluate` could not find them before
        // this.
        void SetUp() override   { run.run(); }

        ScriptRun run { arrayRecipe };
    };
}

// The two substring natives take their markers in different orders. `findSubString` takes start,
// then end: the text after the first start marker, up to the end marker or, if that is missing or
// empty, to the end of the text. `findSubStringBTF` takes end, then start, and searches backwards:
// in `a/b/c.txt` it finds `.txt`, then the last `/` before it, and answers `c`. A missing start
// marker gives an empty text in the first and everything before the end marker in the second.
TEST_F (StringNativeCalls, TextFunctions)
{
    const auto eAcute = juce::String::fromUTF8 ("\xc3\xa9");

    // `toFixed` goes through a 32-bit float, so 0.1 with ten decimals shows 0.1000000015 and
    // 123456789.123 becomes 123456792.000. Zero decimals means general notation with six
    // significant digits, not rounding to a whole number: 2.5 stays 2.5. The hash multiplies by
    // 101 per character: for `abc`, 97 * 10201 + 98 * 101 + 99 = 999494. Padding uses just the
    // first character of the pad text, so `xy` gives `7xx`.
    const TextCase cases[] = {
        { "toUpperCase", { "abc" }, "ABC" }, { "toLowerCase", { "ABC" }, "abc" },
        { "addEscapeChars", { "a\"b\n" }, "a\\\"b\\n" },

        { "toFixed", { "3.14159", 2 }, "3.14" }, { "toFixed", { "2.5", 0 }, "2.5" },
        { "toFixed", { "1234567", 0 }, "1.23457e+06" }, { "toFixed", { "word", 2 }, "0.00" },
        { "toFixed", { "0.1", 10 }, "0.1000000015" }, { "toFixed", { "123456789.123", 3 }, "123456792.000" },
        { "toFixed", { "  -1.5e2 dB", 1 }, "-150.0" },

        { "replaceInString", { "aaa", "a", "aa" }, "aaaaaa" }, { "replaceInString", { "aaa", "", "x" }, "aaa" },

        { "findSubString", { "key=value;", "=", ";" }, "value" }, { "findSubString", { "key=value;", "#", ";" }, "" },
        { "findSubString", { "key=value;", "=", "" }, "value;" }, { "findSubString", { "abc", "", "c" }, "ab" },
        { "findSubString", { "key=value", "=", ";" }, "value" },
        { "findSubStringBTF", { "a/b/c.txt", ".txt", "/" }, "c" }, { "findSubStringBTF", { "a/b/c.txt", "", "/" }, "" },
        { "findSubStringBTF", { "a/b/c", ".txt", "/" }, "c" }, { "findSubStringBTF", { "abc.txt", ".txt", "/" }, "abc" },

        { "containsString", { "abc", "bc" }, true }, { "containsString", { "abc", "" }, true },
        { "containsString", { "abc", "C" }, false },

        { "trimString", { " \t a b \r\n" }, "a b" }, { "trimStartString", { " \v a " }, "a " },
        { "trimEndString", { " a \f" }, " a" }, { "trimString", { " \t " }, "" },

        { "unquotedString", { "\"word\"" }, "word" }, { "unquotedString", { "word\"" }, "word\"" },
        { "unquotedString", { "'mixed\"" }, "mixed" }, { "unquotedString", { "\"" }, "" },
        { "unquotedString", { " \"x\"" }, " \"x\"" },
        { "quotedString", { "" }, "\"\"" }, { "quotedString", { "a" }, "\"a\"" }, { "quotedString", { "\"a" }, "\"a\"" },
        { "isQuotedString", { "  \"word\"" }, true }, { "isQuotedString", { "'x" }, true },
        { "isQuotedString", { "word\"" }, false },

        { "hashCodeOfString", { "abc" }, (juce::int64) 999494 }, { "hashCodeOfString", { "" }, (juce::int64) 0 },

        { "equalsIgnoreCaseString", { "Apple", "aPPLE" }, true }, { "equalsIgnoreCaseString", { "a", "b" }, false },
        { "compareIgnoreCaseString", { "Apple", "apple" }, 0 }, { "compareIgnoreCaseString", { "a", "B" }, -1 },
        { "compareIgnoreCaseString", { "b", "A" }, 1 }, { "compareIgnoreCaseString", { "ab", "a" }, 1 },
        { "endsWithString", { "take.wav", ".wav" }, true }, { "endsWithString", { "take.WAV", ".wav" }, false },
        { "endsWithString", { "take", "" }, true }, { "endsWithIgnoreCaseString", { "take.WAV", ".wav" }, true },
        { "stringContainsNonWhitespaceChars", { " \t\r\n" }, false },
        { "stringContainsNonWhitespaceChars", { " x" }, true },

        { "subString", { "hello", 1, 3 }, "el" }, { "subString", { "hello", -5, 2 }, "he" },
        { "subString", { "hello", 3, 1 }, "" }, { "subString", { "hello", 2, 99 }, "llo" },
        { "dropLastCharsString", { "hello", 2 }, "hel" }, { "dropLastCharsString", { "hello", 9 }, "" },
        { "dropLastCharsString", { "hello", -1 }, "hello" },
        { "dropLastCharsString", { "hello", -2147483648.0 }, "hello" },   // length minus it would overflow
        { "getLastCharFromString", { "hello", 2 }, "lo" }, { "getLastCharFromString", { "hello", 0 }, "" },
        { "getLastCharFromString", { "hello", 9 }, "hello" },
        { "paddedLeftString", { "7", "0", 3 }, "007" }, { "paddedLeftString", { "7", "", 3 }, "7" },
        { "paddedRightString", { "7", "xy", 3 }, "7xx" }, { "paddedLeftString", { "long", "0", 2 }, "long" },

        { "toHexString", { "AB" }, "4142" }, { "toHexString", { "AB", 1 }, "41 42" },
        { "toHexString", { "ABCDE", 2 }, "4142 4344 45" }, { "toHexString", { eAcute }, "c3a9" },
        { "toHexString", { "" }, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.native) + " " + json (juce::Array<juce::var> (c.arguments.data(), (int) c.arguments.size())));
        const auto value = run.call (c.native, c.arguments);
        EXPECT_EQ (json (value), json (c.expected));
        // JSON writes an int 0 and an int64 0 alike, so the type is checked separately: the
        // comparison natives answer an int, the hash an int64.
        EXPECT_TRUE (value.hasSameTypeAs (c.expected)) << json (value);
    }
}

TEST_F (StringNativeCalls, CountsThatWouldSizeAnAllocationAreClamped)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();

    // JavaScript's own range for decimals is 0 to 100; beyond it the output
    // used to be built on the stack and took the program down.
    const auto hundredDecimals = "1." + juce::String::repeatedString ("0", 100);
    // Too large a count ends at 100 decimals, whether it comes as a number, as infinity or as
    // text.
    EXPECT_EQ (run.call ("toFixed", { "1", 6e8 }).toString(), hundredDecimals);
    EXPECT_EQ (run.call ("toFixed", { "1", infinity }).toString(), hundredDecimals);
    EXPECT_EQ (run.call ("toFixed", { "1", "600000000" }).toString(), hundredDecimals);
    // NaN and negative counts act as 0 decimals, which prints 2.5 in its short form.
    EXPECT_EQ (run.call ("toFixed", { "2.5", nan }).toString(), "2.5");
    EXPECT_EQ (run.call ("toFixed", { "2.5", -infinity }).toString(), "2.5");
    EXPECT_EQ (run.call ("toFixed", { "2.5", -6e8 }).toString(), "2.5");

    // A padded text is never longer than the limit, whatever length was asked for.
    for (const auto* native : { "paddedLeftString", "paddedRightString" })
    {
        SCOPED_TRACE (native);
        EXPECT_EQ (run.call (native, { "7", "0", 6e9 }).toString().length(), ::StringNatives::maximumPaddedLength);
        EXPECT_EQ (run.call (native, { "7", "0", infinity }).toString().length(), ::StringNatives::maximumPaddedLength);
        // Read as length 0, which is below the one character already there, so nothing is added.
        EXPECT_EQ (run.call (native, { "7", "0", nan }).toString(), "7");
        EXPECT_EQ (run.call (native, { "7", "0", -infinity }).toString(), "7");
    }

    // Whole-number arguments of the other natives read out-of-range and
    // non-finite numbers as the nearest 32-bit number (NaN as 0).
    EXPECT_EQ (run.call ("subString", { "hello", -infinity, 3 }).toString(), "hel");
    // The start becomes 0 and the end 2147483647, which is then cut to the five characters there
    // are.
    EXPECT_EQ (run.call ("subString", { "hello", nan, 6e12 }).toString(), "hello");
    EXPECT_EQ (run.call ("getLastCharFromString", { "hello", infinity }).toString(), "hello");
    EXPECT_EQ (run.call ("dropLastCharsString", { "hello", 1e300 }).toString(), "");
    // The group size becomes 2147483647, more than the two bytes of the text, so no blank is put
    // between them.
    EXPECT_EQ (run.call ("toHexString", { "AB", 6e9 }).toString(), "4142");
}

TEST_F (StringNativeCalls, LongTextsAreReplacedAndTrimmedInOnePass)
{
    // Two million matches, and two million trailing blanks: each was a walk
    // over the whole text per step before, hours; the test's time-out ends that.
    const auto many = juce::String::repeatedString ("a", 2'000'000);
    // The counter runs on across calls, so only differences from a reading taken beforehand mean
    // anything.
    const auto comparisons = TextSearch::comparisonsOnThisThread();

    const auto replaced = run.call ("replaceInString", { many, "a", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")) }).toString();
    // Lengths count characters: the result has as many as the input, though each now takes two
    // bytes instead of one.
    EXPECT_EQ (replaced.length(), 2'000'000);
    EXPECT_EQ (replaced.getLastCharacter(), (juce::juce_wchar) 0xe9);
    EXPECT_LE (TextSearch::comparisonsOnThisThread() - comparisons, 2u * 2'000'000) << "each byte looked at about once";
    // The comparison count does not cover trimming; here only the result and the running time
    // tell.
    EXPECT_EQ (run.call ("trimEndString", { "x" + juce::String::repeatedString (" ", 2'000'000) }).toString(), "x");
}

TEST_F (StringNativeCalls, SearchesCutBetweenCharactersOfAnyLength)
{
    // Text beyond ASCII must be decoded explicitly, as `juce::String` expects plain ASCII from a
    // `const char*`. The literals below are split after an escape such as `\xac` because a
    // following `1`, `a` or `b` would be read as another hex digit of it.
    const auto u = [] (const char* utf8) { return juce::String::fromUTF8 (utf8); };

    // Overlaps decide several of these. In `aaaa.x` the marker `aa` matches at 0, 1 and 2; the
    // last match ends right where `.x` begins, which leaves nothing. In `abab.x` the marker `ba`
    // matches at 1 and ends at 3, which leaves `b`. Replacing goes on after each match instead, so
    // `aaaa` holds two of `aa`.
    const TextCase cases[] = {
        { "findSubString", { u ("\xc3\xa9t\xc3\xa9=\xe2\x82\xac" "1;\xf0\x9f\x8e\xb5"), "=", ";" }, u ("\xe2\x82\xac" "1") },
        { "findSubString", { u ("a\xe2\x82\xac\xe2\x82\xac" "b"), u ("\xe2\x82\xac"), "" }, u ("\xe2\x82\xac" "b") },
        { "findSubString", { "abcabd", "abd", "" }, "" },
        { "findSubString", { "aabaabaaab", "aab", "aaab" }, "aab" },
        { "findSubStringBTF", { u ("x/\xc3\xa9/\xf0\x9f\x8e\xb5.wav"), ".wav", "/" }, u ("\xf0\x9f\x8e\xb5") },
        { "findSubStringBTF", { "aaaa.x", ".x", "aa" }, "" },          // the last of overlapping matches
        { "findSubStringBTF", { "abab.x", ".x", "ba" }, "b" },
        { "containsString", { u ("caf\xc3\xa9"), u ("\xc3\xa9") }, true },
        { "containsString", { u ("\xc3\xa9"), u ("\xc3\x89") }, false },  // with case, as for ASCII
        { "containsString", { "ab", "abc" }, false },
        { "replaceInString", { u ("\xc3\xa9\xc3\xa9" "a"), u ("\xc3\xa9"), "e" }, "eea" },
        { "replaceInString", { "aaaa", "aa", "b" }, "bb" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.native) + " " + json (juce::Array<juce::var> (c.arguments.data(), (int) c.arguments.size())));
        EXPECT_EQ (json (run.call (c.native, c.arguments)), json (c.expected));
    }
}

TEST_F (StringNativeCalls, SearchesOverATextThatNearlyMatchesEverywhereTakeLinearWork)
{
    // Compared afresh at every position, each of these costs about 10^12 steps.
    const auto q = juce::String::repeatedString ("xy", 500'000);
    const auto a = juce::String::repeatedString ("a", 1'000'000);
    // With a `b` added, this agrees with `a` for 100,000 characters before it differs, at nearly
    // every start.
    const auto longA = juce::String::repeatedString ("a", 100'000);

    // The searched-for text is often one character longer than the text itself, so it can match
    // nearly to the end but never fully. Where a match does exist, as in the second case, it ends
    // just before the `!` that is returned.
    const TextCase cases[] = {
        { "findSubString", { q, q + "z", "" }, "" },
        { "findSubString", { q + "z!", q + "z", "" }, "!" },
        { "findSubString", { "=" + q, "=", q + "z" }, q },
        { "findSubStringBTF", { q, q + "z", q }, "" },
        { "findSubStringBTF", { a + ".", ".", longA + "b" }, a },
        { "containsString", { q, q + "z" }, false },
        { "containsString", { a, longA + "b" }, false },
        { "replaceInString", { q, q + "z", "-" }, q },
        { "replaceInString", { a, longA + "b", "-" }, a },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.native);
        const auto before = TextSearch::comparisonsOnThisThread();
        EXPECT_EQ (run.call (c.native, c.arguments), c.expected);

        // Adds up the text and its markers, since preparing a long marker costs work as well.
        juce::int64 bytes = 0;

        for (auto& argument : c.arguments)
            bytes += (juce::int64) argument.toString().getNumBytesAsUTF8();

        // Four steps per byte: `containsString` with `q` and `q + "z"` has 2,000,001 bytes and may
        // take 8,000,004 steps. Work that grew with the product of the lengths would go far past
        // that.
        EXPECT_LE ((juce::int64) (TextSearch::comparisonsOnThisThread() - before), 4 * bytes);
    }
}

TEST_F (StringNativeCalls, ASearchStopsSoonAfterCancel)
{
    const auto q = juce::String::repeatedString ("xy", 4'000'000);
    // Set before the first call and not reset, so each native starts with the stop already
    // requested.
    run.job->signalJobShouldExit();

    for (const auto* native : { "containsString", "findSubString", "replaceInString" })
    {
        SCOPED_TRACE (native);
        const auto before = TextSearch::comparisonsOnThisThread();
        // The answer of a cancelled search is ignored; only the work done counts.
        run.call (native, { q, q + "z", "" });
        // The limit is 262,144 steps, while the text alone has 8,000,000 bytes.
        EXPECT_LT (TextSearch::comparisonsOnThisThread() - before, 4u << 16) << "one look at the stop flag per 65,536 steps";
    }
}

// Goes through the recipe because `run.call` would reach the native directly and bypass the
// wrapper, which passes its absent argument on.
TEST_F (StringNativeCalls, AWrapperCalledWithoutItsTextWorksOnTheWordUndefined)
{
    EXPECT_EQ (run.evaluate ("upperOfNothing()").toString(), "UNDEFINED");
}

// The arguments are the text, the separators and the quote characters. Each character of the
// second is a separator by itself, so `;,` splits at both, and an undefined or empty one still
// splits at commas. Quotes stay in the token. A separator at the end leaves an empty last token,
// but an empty text has no tokens at all.
TEST_F (StringNativeCalls, Tokens)
{
    struct Case { std::vector<juce::var> arguments; const char* tokens; };
    const Case cases[] = {
        { { "a,,b", juce::var::undefined(), juce::var::undefined() }, R"(["a", "", "b"])" },
        { { "a,", "", "" }, R"(["a", ""])" },
        { { "x,\"y,z\",w", ",", "\"" }, R"(["x", "\"y,z\"", "w"])" },
        { { "a;b,c", ";,", "" }, R"(["a", "b", "c"])" },
        { { "a b", " ", juce::var::undefined() }, R"(["a", "b"])" },
        { { "", ",", "" }, "[]" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.tokens);
        EXPECT_EQ (json (run.call ("getStringTokens", c.arguments)), juce::String (c.tokens));
    }

    // A separator text as long as the text: looked up per character, that was
    // 10^12 steps. Quotes hold a separator inside a token.
    const auto longText = "a;'b;c'd;" + juce::String::repeatedString ("x", 1'000'000);
    // The only separator that occurs in the text is the `;` at the very end of the separator list,
    // behind a million others.
    const auto tokens = run.call ("getStringTokens", { longText, juce::String::repeatedString ("#", 1'000'000) + ";", "'" });
    ASSERT_TRUE (tokens.isArray());
    // Stops the test here on a wrong count, since the lines below index three tokens.
    ASSERT_EQ (tokens.size(), 3);
    EXPECT_EQ (tokens[0].toString(), "a");
    EXPECT_EQ (tokens[1].toString(), "'b;c'd");
    EXPECT_EQ (tokens[2].toString().length(), 1'000'000);
}

// `changesInPlace` pushes 7 onto what the native returned and then prints the array it passed in,
// so a trailing 7 proves that both are the same array. `sortedCopy` pushes 9 in the same way, and
// there the 9 shows only in the result: the argument is sorted too, but the result is a separate
// array. `reversedCopy` shows its argument unchanged.
TEST_F (StringNativeCalls, ArraysChangedInPlace)
{
    struct Case { const char* code; const char* result; };
    // Negative positions do not count from the end. With target -1, `copywithinArray` on `[1, 2,
    // 3]` would put 1 before the array and drops it, then puts 2 and 3 at 0 and 1, giving
    // `[2,3,3]`. Filling from -1 to 2 likewise touches only 0 and 1. Copies that would pass the
    // end are cut off, so the array keeps its length. `concatArray` ignores a second argument that
    // is no array, and adding an array to itself appends its original elements once.
    const Case cases[] = {
        { "changesInPlace('copywithinArray', [1, 2, 3, 4, 5], 0, 3)", "[4,5,3,4,5,7]" },
        { "changesInPlace('copywithinArray', [1, 2, 3, 4, 5], 3, 0)", "[1,2,3,1,2,7]" },
        { "changesInPlace('copywithinArray', [1, 2, 3, 4, 5], 1, 0, 2)", "[1,1,2,4,5,7]" },
        { "changesInPlace('copywithinArray', [1, 2, 3], -1, 0)", "[2,3,3,7]" },
        { "changesInPlace('fillArray', [1, 2, 3], 0, 1)", "[1,0,0,7]" },
        { "changesInPlace('fillArray', [1, 2, 3], 0, -1, 2)", "[0,0,3,7]" },
        { "changesInPlace('fillArray', [1, 2, 3], 0, 5, 9)", "[1,2,3,7]" },
        { "changesInPlace('concatArray', [1, 2], [3])", "[1,2,3,7]" },
        { "changesInPlace('concatArray', [1, 2], 3)", "[1,2,7]" },
        { "concatSelf()", "[1,2,1,2]" },
        { "sortedCopy([3, 1, 2])", "[1,2,3] [1,2,3,9]" },
        { "sortedCopy([\"b\", \"a\", \"B\"])", R"(["B","a","b"] ["B","a","b",9])" },
        { "reversedCopy([1, 2, 3])", "[1,2,3] [3,2,1]" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        EXPECT_VAR_EQ (run.evaluate (c.code), juce::var (c.result));
    }
}

TEST_F (StringNativeCalls, ArraySearchesAndOtherKinds)
{
    const juce::Array<juce::var> ones { 1, 2, 1 };
    EXPECT_EQ ((int) run.call ("lastindexofArray", { ones, 1 }), 2);
    // The third argument is the position from which the search goes backwards: from 1, the match
    // at 2 is out of reach. Positions outside the array, 99 or -3, search from the last element.
    EXPECT_EQ ((int) run.call ("lastindexofArray", { ones, 1, 1 }), 0);
    EXPECT_EQ ((int) run.call ("lastindexofArray", { ones, 1, 99 }), 2);
    EXPECT_EQ ((int) run.call ("lastindexofArray", { ones, 1, -3 }), 2);
    EXPECT_EQ ((int) run.call ("lastindexofArray", { ones, "2" }), 1);          // loose equality
    EXPECT_EQ ((int) run.call ("lastindexofArray", { ones, 5 }), -1);
    // A text is not searched as if it were an array, although it contains the digit.
    EXPECT_EQ ((int) run.call ("lastindexofArray", { "121", 1 }), -1);

    // What is no array comes back unchanged.
    for (auto* native : { "reverseArray", "sortArray", "copywithinArray", "fillArray", "concatArray" })
    {
        SCOPED_TRACE (native);
        EXPECT_EQ (run.call (native, { "text", 1, 2 }).toString(), "text");
    }
}

TEST_F (StringNativeCalls, SortingValuesWithoutAnOrderStaysInsideTheArray)
{
    juce::Array<juce::var> mixed;

    // Gives 40 objects, 53 texts and 107 numbers, mixed so that unlike kinds keep meeting in
    // comparisons.
    for (int i = 0; i < 200; ++i)
        mixed.add (i % 5 == 0 ? juce::var (new juce::DynamicObject()) : (i % 3 == 0 ? juce::var ("x" + juce::String (i)) : juce::var (200 - i)));

    const auto sorted = run.call ("sortArray", { mixed });
    ASSERT_TRUE (sorted.isArray());
    // Only the count is checked, since no order is defined between these kinds. A standard sort
    // may leave its range when the comparison is inconsistent, and that is the danger here.
    EXPECT_EQ (sorted.size(), 200);
}
