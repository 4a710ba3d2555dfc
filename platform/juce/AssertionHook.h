#pragma once

namespace korvantix
{
    /** Receives failed assertions instead of JUCE's default logging. The
        handler is called on the thread whose assertion failed; nullptr
        restores the default (JUCE's logAssertion). Tests install a handler
        that fails the running test. */
    using AssertionHandler = void (*) (const char* file, int line);

    void setAssertionHandler (AssertionHandler handler) noexcept;
}
