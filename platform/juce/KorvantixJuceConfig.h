#pragma once

// Included by JUCE's own headers before anything else (JUCE_APP_CONFIG_HEADER),
// in the modules' sources and in every file of the project that includes JUCE.

#define JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED 1

#ifdef __cplusplus
namespace korvantix
{
    /** Called for every failed jassert, in JUCE's sources and in ours. May be
        called on any thread. */
    void assertionFailed (const char* file, int line) noexcept;
}

 #define JUCE_LOG_CURRENT_ASSERTION ::korvantix::assertionFailed (__FILE__, __LINE__);
#endif
