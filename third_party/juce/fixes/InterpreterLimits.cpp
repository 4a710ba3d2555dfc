#include "KorvantixJuceFixes.h"

#include <atomic>
#include <limits>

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
    namespace
    {
        std::atomic<int> arrayLength { maximumArrayLength };
        std::atomic<std::size_t> stringBytes { maximumStringBytes };
    }

    int arrayLengthLimit() noexcept                 { return arrayLength.load (std::memory_order_relaxed); }
    std::size_t stringBytesLimit() noexcept         { return stringBytes.load (std::memory_order_relaxed); }

    ScopedLimitsForTesting::ScopedLimitsForTesting (int newArrayLength, std::size_t newStringBytes) noexcept
        : previousArrayLength (arrayLength.exchange (newArrayLength)),
          previousStringBytes (stringBytes.exchange (newStringBytes))
    {
    }

    ScopedLimitsForTesting::~ScopedLimitsForTesting() noexcept
    {
        arrayLength = previousArrayLength;
        stringBytes = previousStringBytes;
    }

    juce::String refuseArrayGrowth (int size, int count)
    {
        const auto wanted = (juce::int64) size + (juce::int64) juce::jmax (0, count);

        if (wanted <= (juce::int64) arrayLengthLimit())
            return {};

        return "an array of " + juce::String (wanted) + " elements is past the largest array length ("
                 + juce::String (arrayLengthLimit()) + ")";
    }

    juce::String refuseStringOf (std::size_t bytes)
    {
        if (bytes <= stringBytesLimit())
            return {};

        return "a string of " + juce::String ((juce::uint64) bytes) + " bytes is past the largest string length ("
                 + juce::String ((juce::uint64) stringBytesLimit()) + " bytes)";
    }

    juce::String concatenate (const juce::String& first, const juce::String& second, juce::String& joined)
    {
        if (auto refused = refuseStringOf (first.getNumBytesAsUTF8() + second.getNumBytesAsUTF8()); refused.isNotEmpty())
            return refused;

        joined = first + second;
        return {};
    }

    juce::String joinElements (const juce::Array<juce::var>* array, const juce::String& separator, juce::String& joined)
    {
        juce::StringArray texts;
        std::size_t bytes = 0;

        if (array != nullptr)
        {
            // No more than maximumArrayLength texts of at most
            // maximumStringBytes each: the sum fits in 64 bits.
            for (auto& element : *array)
            {
                texts.add (element.toString());
                bytes += texts.getReference (texts.size() - 1).getNumBytesAsUTF8();
            }

            if (texts.size() > 1)
                bytes += (std::size_t) (texts.size() - 1) * separator.getNumBytesAsUTF8();
        }

        if (auto refused = refuseStringOf (bytes); refused.isNotEmpty())
            return refused;

        joined = texts.joinIntoString (separator);
        return {};
    }

    juce::String assignArrayElement (juce::Array<juce::var>& array, const juce::var& key, const juce::var& value,
                                     const std::function<void()>& checkStop)
    {
        const auto wanted = static_cast<double> (key);
        const auto limit = arrayLengthLimit();

        if (wanted >= (double) limit && wanted >= (double) array.size())
            return "Execution error: array index " + key.toString() + " is past the largest array length ("
                     + juce::String (limit) + ")";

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
