#pragma once

#include <juce_core/juce_core.h>

/** The guard against operating systems newer than the program knows: a
    Windows newer than Windows 11 or a macOS newer than macOS 12. Other
    systems (Linux among them) always pass. typeCode is a
    juce::SystemStats::OperatingSystemType. Pure functions; any thread. */
bool isUnsupportedOperatingSystem (int typeCode);

/** The text of the guard's message box. */
juce::String makeUnsupportedSystemMessage (int typeCode, const juce::String& webSiteRoot);
