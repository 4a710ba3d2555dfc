/*
 * Turns dotted version texts into integer lists and orders two of them. compareVersions has
 * versionParts split both texts, and versionParts peels parts off the right end, reading each
 * through trailingInteger. The first differing part decides, then the number of parts.
 */
#include "app/VersionCompare.h"

#include <limits>

namespace
{
    /** The integer formed by the digits at the text's very end, negated after
        a '-', 0 without trailing digits; saturated to 32 bits. */
    int trailingInteger (const juce::String& text)
    {
        int start = text.length();

        while (start > 0 && juce::CharacterFunctions::isDigit (text[start - 1]))
            --start;

        if (start == text.length())
            return 0;

        // This is 2^31, one past the largest int, so that -2147483648 stays reachable. Clamping at
        // each digit keeps the product within 64 bits however long the run is.
        constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
        juce::int64 value = 0;

        for (int i = start; i < text.length(); ++i)
            value = juce::jmin (limit, value * 10 + (text[i] - '0'));

        if (start > 0 && text[start - 1] == '-')
            return (int) -value;

        return (int) juce::jmin (value, limit - 1);
    }
}

juce::Array<int> versionParts (const juce::String& version)
{
    juce::Array<int> parts;
    auto remaining = version;

    while (remaining.isNotEmpty())
    {
        // Only the end of the remaining text is read, so it needs no cutting first: "1.2b3." gives
        // 0, then 3, then 1, stored as {1, 3, 0}.
        parts.insert (0, trailingInteger (remaining));

        const auto lastDot = remaining.lastIndexOfChar ('.');
        remaining = lastDot < 0 ? juce::String() : remaining.substring (0, lastDot);
    }

    return parts;
}

int compareVersions (juce::String a, juce::String b)
{
    const auto partsA = versionParts (a);
    const auto partsB = versionParts (b);
    const auto common = juce::jmin (partsA.size(), partsB.size());

    for (int i = 0; i < common; ++i)
        if (partsA[i] != partsB[i])
            return partsA[i] > partsB[i] ? 1 : -1;

    if (partsA.size() == partsB.size())
        return 0;

    return partsA.size() < partsB.size() ? -1 : 1;
}
