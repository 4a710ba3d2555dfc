#pragma once

#include <juce_graphics/juce_graphics.h>

/** Turns image bytes from outside (a downloaded cover, a file a recipe wrote)
    into a juce::Image without handing them to JUCE's own loader: that one
    crashes on truncated or corrupt PNG and JPEG files and allocates whatever
    a header declares, so a 100-byte file claiming 20000 by 20000 pixels costs
    1.6 GB.

    Here libpng and libjpeg report every error back to the caller (their
    error handlers jump out instead of ending the process), warnings about
    damaged data count as errors, the declared size is checked against the
    caps before any pixel memory is taken, and a JPEG with an absurd number of
    progressive scans is stopped before it can spin. Only PNG and JPEG are
    read; anything else is refused.

    Plain functions; any thread. Decoding a large image takes a while, so the
    callers run it off the message thread.
*/
namespace CoverImageDecoder
{
    struct Limits
    {
        size_t maxBytes = 16 * 1024 * 1024;     // the encoded file
        int maxSide = 12000;                    // either side, in pixels
        juce::int64 maxPixels = 36000000;       // width times height: 144 MB of ARGB
        int maxJpegScans = 200;                 // a baseline JPEG has 1, a progressive one about 10
    };

    /** Decodes PNG or JPEG bytes into a premultiplied ARGB software image.
        On failure the image is null and the result says why. */
    juce::Result decode (const void* data, size_t numBytes, const Limits& limits, juce::Image& image);

    /** Reads a whole regular file of at most maxBytes. The file is opened
        without blocking and checked on the open descriptor, so a FIFO, a
        device or a folder at the path is refused without waiting on it. */
    juce::Result readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes);

    /** readRegularFile with the limits' byte cap, then decode. */
    juce::Result decodeFile (const juce::File& file, const Limits& limits, juce::Image& image);
}
