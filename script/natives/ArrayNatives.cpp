#include "script/natives/ArrayNatives.h"

#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"

#include <KorvantixJuceFixes.h>

#include <algorithm>

namespace ArrayNatives
{
    using namespace native;

    namespace
    {
        // The end position: the array's length when the argument is left out.
        juce::int64 endArgument (const NativeArguments& args, int n, int length)
        {
            return isMissing (args, n) ? length : (juce::int64) argInt (args, n);
        }
    }

    juce::var concatArray (CoreJS_Api&, const NativeArguments& args)
    {
        const auto first = arg (args, 0);
        const auto second = arg (args, 1);

        if (first.isArray() && second.isArray())
        {
            // Refused before anything is copied: concatArray (a, a) in a loop
            // doubles the array at every call.
            korvantix::juce_fixes::keepArrayGrowth (first.getArray()->size(), second.getArray()->size());

            const auto elements = *second.getArray();   // the two may be one array
            first.getArray()->addArray (elements);
        }

        return first;
    }

    juce::var copywithinArray (CoreJS_Api&, const NativeArguments& args)
    {
        const auto value = arg (args, 0);
        auto* array = value.getArray();

        if (array == nullptr)
            return value;

        const auto length = (juce::int64) array->size();
        const juce::int64 target = argInt (args, 1), start = argInt (args, 2);
        const auto end = endArgument (args, 3, (int) length);
        const auto source = *array;

        // Only the steps whose source and target both lie inside the array count.
        const auto first = std::max<juce::int64> ({ 0, -start, -target });
        const auto last = std::min ({ end - start, length - start, length - target });

        for (auto i = first; i < last; ++i)
            array->setUnchecked ((int) (target + i), source.getUnchecked ((int) (start + i)));

        return value;
    }

    juce::var fillArray (CoreJS_Api&, const NativeArguments& args)
    {
        const auto value = arg (args, 0);
        auto* array = value.getArray();

        if (array == nullptr)
            return value;

        const auto fill = arg (args, 1);
        const auto length = (juce::int64) array->size();
        const auto first = std::max<juce::int64> (0, argInt (args, 2));
        const auto last = std::min (length, endArgument (args, 3, (int) length));

        for (auto i = first; i < last; ++i)
            array->setUnchecked ((int) i, fill);

        return value;
    }

    juce::var lastindexofArray (CoreJS_Api&, const NativeArguments& args)
    {
        const auto* array = arg (args, 0).getArray();

        if (array == nullptr)
            return -1;

        const auto item = arg (args, 1);
        const auto lastPosition = array->size() - 1;
        auto position = (isMissing (args, 2) || argDouble (args, 2) < 0) ? lastPosition
                                                                         : std::min (argInt (args, 2), lastPosition);

        for (; position >= 0; --position)
            if (array->getReference (position) == item)
                return position;

        return -1;
    }

    juce::var reverseArray (CoreJS_Api&, const NativeArguments& args)
    {
        const auto value = arg (args, 0);
        const auto* array = value.getArray();

        if (array == nullptr)
            return value;

        juce::Array<juce::var> reversed (*array);
        std::reverse (reversed.begin(), reversed.end());
        return reversed;
    }

    juce::var sortArray (CoreJS_Api&, const NativeArguments& args)
    {
        const auto value = arg (args, 0);
        auto* array = value.getArray();

        if (array == nullptr)
            return value;

        // juce::var's ordering is no strict weak order (texts compare as texts,
        // mixed pairs as numbers; objects never compare), so the sort must be
        // one that stays inside the array whatever the comparison answers.
        if (array->size() > 1)
            std::stable_sort (array->begin(), array->end(), [] (const juce::var& a, const juce::var& b) { return a < b; });

        return juce::Array<juce::var> (*array);
    }
}
