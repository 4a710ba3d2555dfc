// The pre-check that keeps over-deep text away from JUCE's recursive parsers.

#include "script/NestingLimits.h"
#include "support/VarAssertions.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    // The default stop of 1000 lies far above the depths in the table of cases, so those results
    // are true depths and not cut off.
    int depthOf (const std::string& text, int stopAbove = 1000)
    {
        return findNestingDepth (text.data(), text.size(), stopAbove);
    }

    std::string nested (int levels, const std::string& inside = "1")
    {
        // nested (2) gives "[[1]]": the depth equals the number of levels, as the inner text adds
        // none by default.
        return std::string ((size_t) levels, '[') + inside + std::string ((size_t) levels, ']');
    }
}

TEST (NestingLimits, CountsBracketsAsTheParsersSeeThem)
{
    struct Case { const char* name; std::string text; int depth; };

    // The escaped backslash case shows why escapes are taken in pairs: the quote after the pair
    // closes the text, so the two brackets behind it count and the depth is 3. For unmatched
    // closers the count must stay at zero, otherwise four of them would hide the two levels that
    // follow.
    const Case cases[] =
    {
        { "nothing",                         "",                                  0 },
        { "flat",                            "{\"a\": 1, \"b\": 2}",              1 },
        { "all three kinds",                 "f({\"a\": [1, (2)]})",             4 },
        { "siblings do not add up",          "[[1], [2], [[3]]]",                 3 },
        { "brackets in a double-quoted text", "[\"[[[{{{(((\"]",                  1 },
        { "brackets in a single-quoted text", "['[[[{{{' + \"x\"]",               1 },
        { "the other quote inside a text",   "[\"it's [[[\", '\"[[[']",           1 },
        { "escaped quote stays in the text", "[\"\\\"[[[\"]",                     1 },
        { "escaped backslash ends before the quote", "[\"\\\\\"[[]]]",            3 },
        { "line comment",                    "[// [[[\n[1]]",                     2 },
        { "block comment",                   "[/* [[[ */ [1]]",                   2 },
        { "a comment opener inside a text",  "[\"/*\", [1]]",                     2 },
        { "a quote inside a comment",        "[/* ' */ [1]]",                     2 },
        { "unmatched closers are ignored",   "]]]] [[1]]",                        2 },
        { "unterminated text hides the rest", "[\"[[[[",                          1 },
        { "multi-byte characters",           "[\"\xc3\xa9[\", \xe2\x82\xac[1]]",  2 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (depthOf (c.text), c.depth) << c.name << ": " << c.text;
}

TEST (NestingLimits, StopsCountingAboveTheLimit)
{
    // A hundred million levels would take a while to count to the end.
    const std::string deep (100'000'000, '[');
    // The result is the limit plus one as soon as it is passed, not the real depth: the 300 levels
    // below give 257 as well. A caller learns that the text is too deep, not by how much.
    EXPECT_EQ (depthOf (deep, 256), 257);
    EXPECT_EQ (depthOf (nested (300), 256), 257);
}

TEST (NestingLimits, LimitsAreInclusive)
{
    // At most three levels and ten bytes. Each limit is tried at its exact value and one above.
    const NestingLimits limits { 3, 10 };

    EXPECT_TRUE (isWithinNestingLimits ("[[[1]]]", limits));
    EXPECT_FALSE (isWithinNestingLimits ("[[[[1]]]]", limits));
    EXPECT_TRUE (isWithinNestingLimits ("[1,2,3,45]", limits));          // 10 bytes
    EXPECT_FALSE (isWithinNestingLimits ("[1,2,3,456]", limits));        // 11 bytes
    // Four two-byte letters with two brackets and two quotes make 12 bytes but only 8 characters,
    // so counting characters would let this text through.
    EXPECT_FALSE (isWithinNestingLimits (juce::String::fromUTF8 ("[\"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\"]"), limits))
        << "the size is counted in UTF-8 bytes, not characters";
}

TEST (NestingLimits, ParsingRefusesWhatIsTooDeepLikeBrokenJson)
{
    // Taken from the constant, so the two cases around the limit move with it if it changes.
    const auto limit = NestingLimits::json.maximumDepth;

    EXPECT_TRUE (parseJsonWithinLimits (nested (limit), NestingLimits::json).isArray());
    EXPECT_TRUE (parseJsonWithinLimits (nested (limit + 1), NestingLimits::json).isVoid());
    // Must be refused before parsing starts, because a recursive parser could exhaust the stack at
    // this depth.
    EXPECT_TRUE (parseJsonWithinLimits (nested (100'000), NestingLimits::json).isVoid());
    // Broken JSON within the limits gives the same undefined value, so callers need only one check
    // for both failures.
    EXPECT_TRUE (parseJsonWithinLimits ("{\"a\": ", NestingLimits::json).isVoid());
    // Only one level is allowed, and the four brackets inside the text do not count towards it.
    // The value also comes through unchanged.
    EXPECT_VAR_EQ (parseJsonWithinLimits ("{\"a\": \"[[[[\"}", { 1, 100 })["a"], juce::var ("[[[["));
}
