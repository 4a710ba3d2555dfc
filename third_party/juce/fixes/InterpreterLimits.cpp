#include "KorvantixJuceFixes.h"

#if JUCE_LINUX
 #include <pthread.h>
#endif

namespace korvantix::juce_fixes
{
    bool isNearStackEnd() noexcept
    {
       #if JUCE_LINUX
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
        if (deadline != juce::Time())
            deadline = outer;
    }

    //==============================================================================
    juce::String assignArrayElement (juce::Array<juce::var>& array, const juce::var& key, const juce::var& value,
                                     const std::function<void()>& checkStop)
    {
        const auto wanted = static_cast<double> (key);

        if (wanted >= (double) maximumArrayLength && wanted >= (double) array.size())
            return "Execution error: array index " + key.toString() + " is past the largest array length ("
                     + juce::String (maximumArrayLength) + ")";

        // The index the interpreter's conversion to int gave, without its
        // undefined cases; a negative one changes nothing, as it did, but
        // without the array's assertion.
        if (! (wanted > -1.0))
            return {};

        const int index = static_cast<int> (wanted);

        // One element at a time, with no look at the stop, a[1000000000] = 1
        // would grow by 20 MB/s until memory ran out.
        while (array.size() < index)
        {
            checkStop();
            array.insertMultiple (-1, juce::var::undefined(), juce::jmin (index - array.size(), 1 << 16));
        }

        array.set (index, value);
        return {};
    }
}
