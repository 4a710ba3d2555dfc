#pragma once

#include <functional>

namespace testing_support
{
    /** Runs body in a forked child and returns its answer, or false when it
        did not end within the time (it is killed then) or died. For code that
        may never return: the test fails at the deadline instead of hanging.
        The child must only touch files and its own memory; what it checks
        goes into its answer, since its test assertions reach nobody. */
    bool finishesWithin (int timeoutMs, const std::function<bool()>& body);
}
