#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace testing_support
{
    /** Runs body in a forked child that has a mount namespace of its own,
        with every mount made private first, so that the bind mounts it makes
        (bindMount) are seen by it alone and vanish with it. What body
        returns comes back as JSON; a child that could not make its namespace,
        or died, gives an object with an "error" text instead. The child runs
        on the forking thread only: body must not wait for another thread of
        the test. Tests run as root, which unshare and mount need. */
    juce::var inPrivateMountNamespace (const std::function<juce::var()>& body);

    /** Inside inPrivateMountNamespace: makes the folder reachable a second
        time, at `at` (an existing folder). Empty on success, else why not. */
    juce::String bindMount (const juce::File& folder, const juce::File& at);

    /** Inside inPrivateMountNamespace: puts a tmpfs of that many bytes over
        `at` (an existing folder), a disk that fills up. Empty on success,
        else why not. */
    juce::String mountSmallDisk (const juce::File& at, int bytes);
}
