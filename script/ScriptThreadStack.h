#pragma once

#include <cstddef>

/** The stack size, in bytes, of the job pool's worker thread that runs script
    jobs; the application passes it when it creates the pool:

        juce::ThreadPool pool (1, scriptJobThreadStackSize);

    The interpreter recurses on the native stack for every nested script call,
    and std::regex recurses once per character it matches: a 1 MB text under a
    plain star pattern needs about 300 MB, a star over a group about 750 MB.
    Only the pages a run touches take memory. The frames of sanitizer builds
    are some times larger (KORVANTIX_LARGE_STACK_FRAMES, which the tests of
    the interpreter's own reserve follow too): AddressSanitizer's builds get a
    larger stack; ThreadSanitizer cannot keep one of 4 GB.
*/
#if defined (__SANITIZE_ADDRESS__)
 #define KORVANTIX_UNDER_ASAN 1
#elif defined (__SANITIZE_THREAD__)
 #define KORVANTIX_UNDER_TSAN 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define KORVANTIX_UNDER_ASAN 1
 #elif __has_feature (thread_sanitizer)
  #define KORVANTIX_UNDER_TSAN 1
 #endif
#endif

#if defined (KORVANTIX_UNDER_ASAN) || defined (KORVANTIX_UNDER_TSAN)
 #define KORVANTIX_LARGE_STACK_FRAMES 1
#endif

#if defined (KORVANTIX_UNDER_ASAN)
inline constexpr std::size_t scriptJobThreadStackSize = std::size_t (4) << 30;
#else
inline constexpr std::size_t scriptJobThreadStackSize = std::size_t (1) << 30;
#endif
