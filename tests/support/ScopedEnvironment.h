#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support
{
    /** Sets (or, with no value, unsets) one environment variable for the
        object's lifetime and restores the earlier state after. Message thread
        (the test thread) only, while no other thread reads the environment. */
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* variableName, std::optional<juce::String> value)
            : name (variableName)
        {
            if (auto* earlier = std::getenv (variableName))
                saved = earlier;

            if (value.has_value())
                ::setenv (variableName, value->toRawUTF8(), 1);
            else
                ::unsetenv (variableName);
        }

        ~ScopedEnvironment()
        {
            if (saved.has_value())
                ::setenv (name.c_str(), saved->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }

    private:
        std::string name;
        std::optional<std::string> saved;

        JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
    };
}
