#pragma once

#include "support/JucePrinters.h"

#include <gtest/gtest.h>

// juce::var's own == converts between kinds: var (false) == var ("any text")
// and var (0) == var ("") are true, so an assertion on what a native answered
// passes when it answered false. These compare the kind first (void,
// undefined, bool, number, text, array, object, binary, method) and then the
// value: numbers by value whatever their width, texts exactly, arrays element
// by element under the same rule, objects and methods by identity.
namespace testing_support
{
    bool sameVar (const juce::var& actual, const juce::var& expected);

    ::testing::AssertionResult sameVarFormat (const char* actualText, const char* expectedText,
                                              const juce::var& actual, const juce::var& expected);
    ::testing::AssertionResult otherVarFormat (const char* actualText, const char* expectedText,
                                               const juce::var& actual, const juce::var& expected);
}

#define EXPECT_VAR_EQ(actual, expected) EXPECT_PRED_FORMAT2 (::testing_support::sameVarFormat, actual, expected)
#define ASSERT_VAR_EQ(actual, expected) ASSERT_PRED_FORMAT2 (::testing_support::sameVarFormat, actual, expected)
#define EXPECT_VAR_NE(actual, expected) EXPECT_PRED_FORMAT2 (::testing_support::otherVarFormat, actual, expected)
#define ASSERT_VAR_NE(actual, expected) ASSERT_PRED_FORMAT2 (::testing_support::otherVarFormat, actual, expected)
