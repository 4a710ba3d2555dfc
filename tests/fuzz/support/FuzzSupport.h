#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/*  Shared by the fuzz targets. libFuzzer calls LLVMFuzzerTestOneInput on one
    thread, over and over, in one process: whatever a target sets up once
    lives for the whole run.
*/
namespace fuzzing
{
    /** Once per process: a failed JUCE assertion aborts, so libFuzzer keeps
        the input that led to it as it keeps a crash (all but those JUCE's
        JSON parser raises on malformed texts that it then handles). */
    void initialise();

    /** The input as JUCE takes a file's bytes: UTF-8, or with a byte-order
        mark UTF-16 (what juce::File::loadFileAsString does). */
    juce::String toText (const uint8_t* data, size_t size);

    /** A folder of this process's own under the temporary folder, made on the
        first call and removed when the process ends. */
    const juce::File& scratchFolder();
}
