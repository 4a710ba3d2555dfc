/*
 * Finds a byte sequence in time linear in needle plus text, with the Knuth-Morris-Pratt method.
 * The constructor builds the needle's border table, and scan reports matches to a callback from
 * findFirst or findLast. A per-thread comparison count paces the stop checks; once stopped, a
 * search object finds nothing more.
 */
#include "script/natives/TextSearch.h"

namespace
{
    thread_local std::uint64_t comparisons = 0;

    // How many comparisons pass between two looks at the stop flag.
    constexpr std::uint64_t stopInterval = 1 << 16;
}

TextSearch::TextSearch (std::string_view n, std::function<bool()> stop)
    : needle (n), border (n.size(), 0), shouldStop (std::move (stop))
{
    std::uint32_t k = 0;
    auto nextLook = comparisons + stopInterval;

    for (size_t i = 1; i < needle.size(); ++i)
    {
        if (comparisons >= nextLook)
        {
            nextLook = comparisons + stopInterval;

            if (shouldStop != nullptr && shouldStop())
            {
                stopped = true;
                return;
            }
        }

        while (k > 0 && needle[i] != needle[k])
        {
            k = border[k - 1];
            ++comparisons;
        }

        ++comparisons;

        if (needle[i] == needle[k])
            ++k;

        // Length of the longest proper prefix that also ends at i: "abab" gives 0, 0, 1, 2.
        border[i] = k;
    }
}

// Needs a non-empty needle, since needle[0] is read at once. Returns false when stopped.
template <typename Found>
bool TextSearch::scan (std::string_view text, size_t from, Found&& found)
{
    if (stopped)
        return false;

    size_t k = 0;
    auto nextLook = comparisons + stopInterval;

    for (auto i = from; i < text.size(); ++i)
    {
        while (k > 0 && text[i] != needle[k])
        {
            k = border[k - 1];
            ++comparisons;
        }

        ++comparisons;

        if (text[i] == needle[k] && ++k == needle.size())
        {
            if (! found (i + 1 - k))
                return true;

            // Brings k below the needle's size before needle[k] is read again, and lets matches
            // overlap.
            k = border[k - 1];
        }

        if (comparisons >= nextLook)
        {
            nextLook = comparisons + stopInterval;

            if (shouldStop != nullptr && shouldStop())
            {
                stopped = true;
                return false;
            }
        }
    }

    return true;
}

size_t TextSearch::findFirst (std::string_view text, size_t from)
{
    if (stopped || from > text.size())
        return none;

    if (needle.empty())
        return from;

    auto result = none;
    scan (text, from, [&] (size_t at) { result = at; return false; });
    return stopped ? none : result;
}

size_t TextSearch::findLast (std::string_view text)
{
    if (stopped)
        return none;

    if (needle.empty())
        return text.size();

    auto result = none;
    // Returning true keeps the scan going, so the last match wins: "aa" in "aaa" gives 1.
    scan (text, 0, [&] (size_t at) { result = at; return true; });
    return stopped ? none : result;
}

std::uint64_t TextSearch::comparisonsOnThisThread() noexcept
{
    return comparisons;
}
