/*
 * Checks that the build time, formatted back field by field, gives exactly the build date text,
 * and that it lies neither in the future nor before 2021.
 */
#include <gtest/gtest.h>

#include "app/BuildInfo.h"
#include "support/JucePrinters.h"

namespace
{
    TEST (BuildInfo, TheBuildTimeIsTheStampedDateAndTime)
    {
        // "Apr 29 2024 16:42:59", the day padded with a blank below 10.
        const auto text = getBuildDateText();
        // The date takes 11 characters, the blank 1 and the time 8: "Apr 29 2024" + " " +
        // "16:42:59" makes 20.
        ASSERT_EQ (text.length(), 20);

        const auto time = getBuildTime();
        const auto day = juce::String (time.getDayOfMonth()).paddedLeft (' ', 2);
        const auto expected = time.getMonthName (true) + " " + day + " " + juce::String (time.getYear()) + " "
                            + juce::String (time.getHours()).paddedLeft ('0', 2) + ":"
                            + juce::String (time.getMinutes()).paddedLeft ('0', 2) + ":"
                            + juce::String (time.getSeconds()).paddedLeft ('0', 2);

        EXPECT_EQ (expected, text);
        EXPECT_LE (time, juce::Time::getCurrentTime());
        EXPECT_GT (time.getYear(), 2020);
    }
}
