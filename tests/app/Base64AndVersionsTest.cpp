/*
 * Pins down how base64Decode and the version functions treat odd input as well as regular input.
 * Both are tested with tables of input and expected result, and the failing input is printed.
 * Neither reports an error: decoding keeps what came before the first foreign character, and
 * unreadable version parts count as 0.
 */
#include <gtest/gtest.h>

#include "app/Base64.h"
#include "app/VersionCompare.h"

#include <limits>

namespace
{
    // The expected value is a std::string because decoded bytes may be zero, as for "AAAA".
    struct DecodeCase { const char* input; std::string expected; };

    TEST (Base64Decode, DecodesAndStopsWhereTheAlphabetEnds)
    {
        // Each character carries 6 bits and only whole bytes come out: the 7 characters of
        // "TWFuTWE" hold 42 bits, which give 5 bytes with 2 bits left over.
        const DecodeCase cases[] =
        {
            { "",             "" },
            { "TWFu",         "Man" },                      // 4n characters give 3n bytes
            { "TWFuTWE",      "ManMa" },                    // 4n + 3 give 3n + 2
            { "TWFuTWE=",     "ManMa" },                    // padding optional
            { "TWFuTQ",       "ManM" },                     // 4n + 2 give 3n + 1
            { "TWFuTQ==",     "ManM" },
            { "TWFuT",        "Man" },                      // 4n + 1: the lone character adds nothing
            { "TWFu\nTWFu",   "Man" },                      // a line break ends the decoding
            { "TWFu TWFu",    "Man" },
            { "TWFu-TWFu",    "Man" },                      // URL-safe characters are outside the alphabet
            { "TWFu_TWFu",    "Man" },
            { "TW=Fu",        "M" },                        // '=' ends it too
            { "/+/+",         std::string ("\xff\xef\xfe", 3) },
            { "AAAA",         std::string (3, '\0') },
        };

        for (const auto& c : cases)
            EXPECT_EQ (base64Decode (c.input), c.expected) << "input: " << c.input;
    }

    TEST (Base64Decode, BytesAbove127EndTheDecoding)
    {
        EXPECT_EQ (base64Decode ("TWFu\xc3\xa4TWFu"), "Man");
    }

    struct VersionCase { const char* a; const char* b; int expected; };

    TEST (CompareVersions, OrdersDottedPartsNumerically)
    {
        // Parts are compared from the left, and only if all shared ones are equal does the number
        // of parts decide. An empty part in the middle counts as 0, but a leading dot adds no
        // part, so ".5" equals "5".
        const VersionCase cases[] =
        {
            { "1.2.10", "1.2.9",  1 },
            { "1.2.9",  "1.2.10", -1 },
            { "1.02",   "1.2",    0 },
            { "0.6.5",  "0.6.5",  0 },
            { "1.0",    "1.0.0",  -1 },               // fewer parts is lower, a missing part is not 0
            { "1.0.0",  "1.0",    1 },
            { "",       "",       0 },
            { "",       "0.6.5",  -1 },
            { "1.2beta","1.0",    0 },                 // a part not ending in a digit counts as 0
            { "1..2",   "1.0.2",  0 },
            { ".5",     "5",      0 },
            { "1.2-3",  "1.0",    -1 },                // the parts 1 and -3
            { "0.7",    "0.6.5",  1 },
            { "0.6.4.9","0.6.5",  -1 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }

    TEST (CompareVersions, LongDigitRunsSaturateInsteadOfOverflowing)
    {
        EXPECT_EQ (versionParts ("99999999999999999999"), juce::Array<int> { std::numeric_limits<int>::max() });
        EXPECT_EQ (versionParts ("1.-99999999999999999999"), (juce::Array<int> { 1, std::numeric_limits<int>::min() }));
        EXPECT_EQ (versionParts ("2147483647"), juce::Array<int> { 2147483647 });
        // Both second parts are the largest int once the long one is capped, hence equal; against
        // 2147483646 the capped part is greater by one.
        EXPECT_EQ (compareVersions ("1.99999999999", "1.2147483647"), 0);
        EXPECT_EQ (compareVersions ("1.99999999999", "1.2147483646"), 1);
    }

    TEST (VersionParts, SplitsAtDots)
    {
        EXPECT_EQ (versionParts ("0.6.5"), (juce::Array<int> { 0, 6, 5 }));
        EXPECT_EQ (versionParts ("1..2"), (juce::Array<int> { 1, 0, 2 }));
        // Empty text gives no parts rather than a single 0, which is why it ranks below "0.6.5" in
        // the table above.
        EXPECT_TRUE (versionParts ("").isEmpty());
    }
}
