/*
 * Bounds recursion by two tests at once: a fixed count of levels and the stack left to the calling
 * thread. RestoresDeadline separately saves a deadline and writes it back at scope end.
 */
#include "KorvantixJuceFixes.h"

#if JUCE_LINUX
 #include <pthread.h>
#endif

namespace korvantix::juce_fixes
{
    bool isNearStackEnd() noexcept
    {
       #if JUCE_LINUX
        // Worked out on a thread's first call and kept; when it is null, only the counts limit the
        // depth.
        thread_local const char* const lowest = []() -> const char*
        {
            pthread_attr_t attributes;

            if (pthread_getattr_np (pthread_self(), &attributes) != 0)
                return nullptr;

            void* address = nullptr;
            size_t size = 0;
            const auto gotStack = pthread_attr_getstack (&attributes, &address, &size) == 0;
            pthread_attr_destroy (&attributes);
            return gotStack ? static_cast<const char*> (address) : nullptr;
        }();

        // The frame address, not a local's: sanitizers may keep locals elsewhere.
        const auto* here = static_cast<const char*> (__builtin_frame_address (0));
        // The stack grows down towards lowest, so the difference is what remains.
        return lowest != nullptr && here > lowest && (std::size_t) (here - lowest) < stackReserve;
       #else
        return false;
       #endif
    }

    bool mayCallDeeper (int callDepth) noexcept
    {
        return callDepth < maximumCallDepth && ! isNearStackEnd();
    }

    bool mayNestDeeper (int nesting) noexcept
    {
        return nesting < maximumNesting && ! isNearStackEnd();
    }

    //==============================================================================
    RestoresDeadline::RestoresDeadline (juce::Time& d) noexcept  : deadline (d), outer (d) {}

    RestoresDeadline::~RestoresDeadline() noexcept
    {
        // A default Time marks a cleared deadline; writing outer over it would undo the stop.
        if (deadline != juce::Time())
            deadline = outer;
    }
}
