#pragma once

#include <cstddef>

/** The stack size, in bytes, of the job pool's worker thread that runs script
    jobs; the application passes it when it creates the pool:

        juce::ThreadPool pool (1, scriptJobThreadStackSize);

    The interpreter recurses on the native stack for every nested script call,
    and std::regex recurses once per character it matches: a 1 MB text under a
    plain star pattern needs about 300 MB, a star over a group about 750 MB.
    Only the pages a run touches take memory. AddressSanitizer's frames are
    some times larger, so its builds get more.
*/
#if defined (__SANITIZE_ADDRESS__)
inline constexpr std::size_t scriptJobThreadStackSize = std::size_t (4) << 30;
#else
inline constexpr std::size_t scriptJobThreadStackSize = std::size_t (1) << 30;
#endif
