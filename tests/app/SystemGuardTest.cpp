/*
 * Checks which operating system codes count as too new for the program, and the exact message
 * shown for them.
 */
#include <gtest/gtest.h>

#include "app/SystemGuard.h"
#include "support/JucePrinters.h"

namespace
{
    using OS = juce::SystemStats::OperatingSystemType;

    TEST (SystemGuard, FiresOnlyForSystemsNewerThanTheProgramKnows)
    {
        // A code joins a version number to a family flag, so Windows | 9 stands for a version past
        // Windows 11. The Linux and Android rows stay false even with high numbers.
        const std::pair<int, bool> cases[] = {
            { OS::Windows10, false }, { OS::Windows11, false }, { OS::Windows | 9, true }, { OS::Windows | 0x20, true },
            { OS::MacOS_12, false }, { OS::MacOS_13, true }, { OS::MacOSX_10_15, false },
            { OS::Linux, false }, { OS::Linux | 0xff, false }, { OS::Android | 0x40, false }, { OS::UnknownOS, false },
        };

        for (auto [typeCode, fires] : cases)
            EXPECT_EQ (isUnsupportedOperatingSystem (typeCode), fires) << std::hex << typeCode;

        // Uses the system running the tests, so the result depends on that machine.
        EXPECT_FALSE (isUnsupportedOperatingSystem (juce::SystemStats::getOperatingSystemType()));
    }

    TEST (SystemGuard, MessageNamesTheWebSite)
    {
        EXPECT_EQ (makeUnsupportedSystemMessage (OS::Windows | 9, "https://site.test"),
                   "This OS version not supported! Please update Korvantix.app\ngo to https://site.test");
        EXPECT_EQ (makeUnsupportedSystemMessage (OS::MacOS_13, "https://site.test"),
                   "This OS version not supported! Please update Korvantix.app.\ngo to https://site.test");
    }
}
