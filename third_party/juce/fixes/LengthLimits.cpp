/*
 * Measures arrays and strings made for a script against two shared atomic limits. The refuse
 * functions return a sentence or an empty string, the keep functions throw that sentence as
 * PastLimit, and callWithinLimits catches it around a native and hands it back as text.
 * LimitedArray and LimitedText check before they grow, so a refusal leaves what they held
 * unchanged. concatenate and joinElements return the bare sentence instead of throwing, while
 * assignArrayElement returns its text with the error prefix already on.
 */
#include "KorvantixJuceFixes.h"

#include <atomic>

namespace korvantix::juce_fixes
{
    namespace
    {
        // Each limit is read on its own and no other data is published through it, so relaxed
        // loads are enough.
        std::atomic<int> arrayLength { maximumArrayLength };
        std::atomic<std::size_t> stringBytes { maximumStringBytes };

        [[noreturn]] void endRun (const juce::String& refusal)
        {
            throw PastLimit { "Execution error: " + refusal };
        }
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
        // Nested scopes must end in the reverse order of their making, or an older value is put
        // back and stays in force.
        arrayLength = previousArrayLength;
        stringBytes = previousStringBytes;
    }

    juce::String refuseArrayGrowth (juce::int64 size, juce::int64 count)
    {
        // A negative count is taken as 0, and reaching the limit exactly is allowed: with a limit
        // of 10, size 9 and count 1 pass, size 10 and count 1 do not.
        const auto wanted = size + juce::jmax<juce::int64> (0, count);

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

    //==============================================================================
    void keepArrayGrowth (juce::int64 size, juce::int64 count)
    {
        if (auto refused = refuseArrayGrowth (size, count); refused.isNotEmpty())
            endRun (refused);
    }

    void keepStringBytes (std::size_t bytes)
    {
        if (auto refused = refuseStringOf (bytes); refused.isNotEmpty())
            endRun (refused);
    }

    void keepWithinLimits (const juce::var& value)
    {
        // Only the value itself is measured; the elements of an array are not looked into, and
        // other kinds of value pass.
        if (const auto* array = value.getArray())
            keepArrayGrowth (array->size(), 0);
        else if (value.isString())
            keepStringBytes (value.toString().getNumBytesAsUTF8());
    }

    juce::var callWithinLimits (const juce::var::NativeFunction& native, const juce::var::NativeFunctionArgs& args,
                                juce::String& refused)
    {
        // The measure sits inside the try so that its own PastLimit is reported like one from the
        // native. Exceptions of other types go on to the caller.
        try
        {
            auto answer = native (args);
            keepWithinLimits (answer);
            return answer;
        }
        catch (const PastLimit& past)
        {
            refused = past.error;
        }

        return {};
    }

    void LimitedArray::add (juce::var element)
    {
        keepArrayGrowth (elements.size(), 1);
        elements.add (std::move (element));
    }

    juce::var LimitedArray::take()
    {
        return juce::var (std::move (elements));
    }

    bool LimitedText::write (const void* data, std::size_t numBytes)
    {
        // No addition that could wrap: the size so far is within the limit.
        if (numBytes > stringBytesLimit() - bytes.size())
            keepStringBytes (bytes.size() + numBytes);

        bytes.append (static_cast<const char*> (data), numBytes);
        return true;
    }

    juce::String LimitedText::toString() const
    {
        // The cast to int keeps its value because write() holds the size within the limit, at most
        // 2^30 unless the limits were changed.
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }

    //==============================================================================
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

            // Separators stand only between texts: three texts of 2 bytes with a 1-byte separator
            // come to 6 + 2 = 8 bytes, known before the joined string is built.
            if (texts.size() > 1)
                bytes += (std::size_t) (texts.size() - 1) * separator.getNumBytesAsUTF8();
        }

        if (auto refused = refuseStringOf (bytes); refused.isNotEmpty())
            return refused;

        joined = texts.joinIntoString (separator);
        return {};
    }

    juce::var splitText (const juce::String& text, const juce::String& separator)
    {
        // StringArray::addTokens' cut, a part at a time: addTokens would make
        // all of them before the first could be refused.
        LimitedArray parts;
        auto start = text.getCharPointer();

        if (separator.isEmpty())
        {
            for (auto p = start; ! p.isEmpty(); ++p)
                parts.add (juce::String::charToString (*p));
        }
        else if (text.isNotEmpty())
        {
            // Only the first character cuts, so "a--b" split by "--" gives "a", "" and "b".
            const auto cut = separator[0];

            for (auto p = start;;)
            {
                if (p.isEmpty())
                {
                    // The rest after the last cut is added even when empty: "a,b," gives "a", "b"
                    // and "".
                    parts.add (juce::String (start, p));
                    break;
                }

                const auto here = p;

                if (p.getAndAdvance() == cut)
                {
                    parts.add (juce::String (start, here));
                    start = p;
                }
            }
        }

        // A text without the separator still gives one part, the whole text; an empty text gives
        // none.
        return parts.size() > 0 ? parts.take() : juce::var();
    }

    juce::String assignArrayElement (juce::Array<juce::var>& array, const juce::var& key, const juce::var& value,
                                     const std::function<void()>& checkStop)
    {
        const auto wanted = static_cast<double> (key);
        const auto limit = arrayLengthLimit();

        // The second test lets an array already longer than the limit have its existing elements
        // replaced. Not-a-number fails both comparisons and is turned away by the next test.
        if (wanted >= (double) limit && wanted >= (double) array.size())
            return "Execution error: array index " + key.toString() + " is past the largest array length ("
                     + juce::String (limit) + ")";

        // The index the interpreter's conversion to int gave, without its
        // undefined cases; a negative one changes nothing, as it did, but
        // without the array's assertion.
        if (! (wanted > -1.0))
            return {};

        // The cast is defined here, as wanted is above -1 and below the limit or the array's size;
        // it cuts towards zero, so -0.5 writes element 0.
        const int index = static_cast<int> (wanted);

        // One element at a time, with no look at the stop, a[1000000000] = 1
        // would grow by 20 MB/s until memory ran out.
        while (array.size() < index)
        {
            // When this throws, the array keeps the blocks already added.
            checkStop();
            array.insertMultiple (-1, juce::var::undefined(), juce::jmin (index - array.size(), 1 << 16));
        }

        // The size is now at least index, so this replaces an element or appends exactly one: size
        // 3 and index 5 get two undefined values first, then the value as the sixth element.
        array.set (index, value);
        return {};
    }
}
