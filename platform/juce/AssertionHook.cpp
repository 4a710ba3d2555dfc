/*
 * Routes failed assertions to one process-wide handler, or to JUCE's log.
 */
#include "AssertionHook.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace korvantix
{
    static std::atomic<AssertionHandler> currentHandler { nullptr };

    void setAssertionHandler (AssertionHandler handler) noexcept
    {
        currentHandler.store (handler);
    }

    void assertionFailed (const char* file, int line) noexcept
    {
        // Read once, so a concurrent reset to nullptr cannot come between the test and the call.
        if (auto handler = currentHandler.load())
            handler (file, line);
        else
            juce::logAssertion (file, line);
    }
}
