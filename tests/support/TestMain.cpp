#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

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

    // The test thread is the message thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
