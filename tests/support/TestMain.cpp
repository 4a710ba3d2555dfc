#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#include "platform/juce/AssertionHook.h"

namespace
{
    // A JUCE assertion during a test fails that test, on whatever thread it fired.
    void failOnAssertion (const char* file, int line)
    {
        ADD_FAILURE_AT (file, line) << "JUCE assertion failed";
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleMock (&argc, argv);
    korvantix::setAssertionHandler (failOnAssertion);

    // No test reaches the maker's real servers: every job asks "/time/" when
    // it starts, and a refused port on this machine answers offline at once.
    // Tests that want a server point these at their loopback server.
    ::setenv ("KORVANTIX_SERVICE_SERVER", "http://127.0.0.1:1", 0);
    ::setenv ("KORVANTIX_WEB_SITE", "http://127.0.0.1:1", 0);

    // The test thread is the message thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
