/*
 * Decides whether two values match by sorting each into a kind and comparing values only within
 * one kind. sameVar holds the whole rule and calls itself for array elements. The two formatters
 * behind the assertion macros ask it the same question and turn opposite answers into a failure,
 * and only then is a description of the values built.
 */
#include "support/VarAssertions.h"

#include <sstream>

namespace testing_support
{
    namespace
    {
        // The order must match the names in describe, which uses the enumerator as an index.
        enum class Kind { nothing, undefined, boolean, number, text, array, object, binary, method };

        Kind kindOf (const juce::var& v)
        {
            if (v.isUndefined())                              return Kind::undefined;
            if (v.isVoid())                                   return Kind::nothing;
            if (v.isBool())                                   return Kind::boolean;
            if (v.isInt() || v.isInt64() || v.isDouble())     return Kind::number;
            if (v.isString())                                 return Kind::text;
            if (v.isArray())                                  return Kind::array;
            if (v.isBinaryData())                             return Kind::binary;
            if (v.isMethod())                                 return Kind::method;
            // What none of the checks above claimed counts as an object, so a new kind needs its
            // own check before this line.
            return Kind::object;
        }

        std::string describe (const juce::var& v)
        {
            static const char* const names[] { "void", "undefined", "bool", "number", "text", "array", "object", "binary", "method" };
            std::ostringstream text;
            text << names[(int) kindOf (v)] << ' ';
            juce::PrintTo (v, &text);
            // The limit covers the kind's name as well and keeps a large array or binary block
            // from flooding the test log.
            return text.str().substr (0, 2000);
        }
    }

    bool sameVar (const juce::var& actual, const juce::var& expected)
    {
        const auto kind = kindOf (actual);

        if (kind != kindOf (expected))
            return false;

        switch (kind)
        {
            case Kind::nothing:
            case Kind::undefined: return true;
            case Kind::boolean:   return (bool) actual == (bool) expected;
            // Two whole numbers are compared as 64-bit integers, which keeps every digit. Once
            // either side is a double, both are compared as doubles: 1 equals 1.0, but
            // 9007199254740993 also equals 9007199254740992.0, since a double cannot hold the odd
            // value. A NaN does not even equal itself.
            case Kind::number:    return actual.isDouble() || expected.isDouble() ? (double) actual == (double) expected
                                                                                  : (juce::int64) actual == (juce::int64) expected;
            case Kind::text:      return actual.toString() == expected.toString();
            case Kind::binary:    return *actual.getBinaryData() == *expected.getBinaryData();
            case Kind::array:
            {
                const auto& a = *actual.getArray();
                const auto& b = *expected.getArray();

                // Equal sizes are settled first, so that the index below is valid in both arrays.
                // The arrays [1, "1"] and [1, 1] then differ at index 1, a text against a number.
                if (a.size() != b.size())
                    return false;

                for (int i = 0; i < a.size(); ++i)
                    if (! sameVar (a.getReference (i), b.getReference (i)))
                        return false;

                return true;
            }
            // Two objects built separately with equal properties count as different, and so does
            // an object read back from its own JSON; a test has to compare their properties one by
            // one.
            case Kind::object:
            case Kind::method:    return actual.equalsWithSameType (expected);
        }

        // Each Kind returns inside the switch; this line serves a value outside the enumeration.
        return false;
    }

    ::testing::AssertionResult sameVarFormat (const char* actualText, const char* expectedText,
                                              const juce::var& actual, const juce::var& expected)
    {
        // The two texts are the argument expressions as written in the test, which the gtest macro
        // passes along with the values.
        if (sameVar (actual, expected))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "Expected " << actualText << " to be the same kind and value as " << expectedText
                                             << "\n  actual:   " << describe (actual)
                                             << "\n  expected: " << describe (expected);
    }

    ::testing::AssertionResult otherVarFormat (const char* actualText, const char* expectedText,
                                               const juce::var& actual, const juce::var& expected)
    {
        if (! sameVar (actual, expected))
            return ::testing::AssertionSuccess();

        // One description is enough here, because both sides have just been found the same. For 1
        // against 1.0 it shows the actual side only.
        return ::testing::AssertionFailure() << "Expected " << actualText << " to differ from " << expectedText
                                             << " in kind or value; both are " << describe (actual);
    }
}
