/*
 * Splits a type code into family bits and a low-byte version, then compares that version with the
 * family's highest accepted one.
 */
#include "app/SystemGuard.h"

namespace
{
    constexpr int macFamily = 0x100, windowsFamily = 0x200;
}

bool isUnsupportedOperatingSystem (int typeCode)
{
    const auto version = typeCode & 0xff;

    // 0x208 gives version 8 and passes; 0x209 gives 9 and is refused.
    if ((typeCode & windowsFamily) != 0)
        return version > 8;

    if ((typeCode & macFamily) != 0)
        return version > 17;

    return false;
}

juce::String makeUnsupportedSystemMessage (int typeCode, const juce::String& webSiteRoot)
{
    juce::String text ("This OS version not supported! Please update Korvantix.app");

    if ((typeCode & macFamily) != 0)
        text << ".";

    return text + "\ngo to " + webSiteRoot;
}
