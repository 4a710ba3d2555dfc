#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

/** Exact search for one text in another, over their UTF-8 bytes, in time
    linear in both: a prefix table of the needle lets the scan go on without
    ever stepping back in the text. JUCE's String::indexOf (and the
    standard library's find) compare afresh at every position, which takes
    length × length steps on texts such as "xyxy…" searched for "xyxy…z".

    A match of whole UTF-8 sequences can only begin at a character's start,
    so byte offsets found here always cut a text between characters. The
    comparison is exact, with case.

    A long scan asks shouldStop now and then; once it says yes, every search
    reports no match and wasStopped() is true. One object per thread.
*/
class TextSearch
{
public:
    static constexpr size_t none = std::string_view::npos;

    explicit TextSearch (std::string_view needle, std::function<bool()> shouldStop = {});

    /** The byte offset of the first occurrence at or after from; none when
        there is none. An empty needle is found at from. */
    size_t findFirst (std::string_view text, size_t from = 0);

    /** The byte offset of the last occurrence; none when there is none. An
        empty needle is found at the end. */
    size_t findLast (std::string_view text);

    bool wasStopped() const noexcept                    { return stopped; }

    /** Byte comparisons made by every search on the calling thread so far:
        the work a search costs, for tests and benchmarks. */
    static std::uint64_t comparisonsOnThisThread() noexcept;

private:
    // Scans text from from; calls found (offset) for every match (overlapping
    // ones too) until it returns false. Returns false when stopped.
    template <typename Found>
    bool scan (std::string_view text, size_t from, Found&& found);

    std::string_view needle;
    std::vector<std::uint32_t> border;     // longest proper border of each prefix
    std::function<bool()> shouldStop;
    bool stopped = false;
};
