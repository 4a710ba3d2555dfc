#pragma once

// Outside programs run from audio tests, with an argument vector (no shell).

#include "support/CommandRunner.h"

#include <string>
#include <vector>

namespace testsignals
{
    /** True when the program is found on PATH. */
    inline bool toolExists (const std::string& name)
    {
        return testing_support::isOnPath (name);
    }

    /** Runs argv[0] to its end; true when it exits with 0. */
    inline bool runTool (const std::vector<std::string>& arguments)
    {
        juce::StringArray words;

        for (const auto& argument : arguments)
            words.add (argument);

        return testing_support::runCommand (words).exitCode == 0;
    }
}
