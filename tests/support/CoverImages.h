#pragma once

#include <juce_graphics/juce_graphics.h>

namespace testing_support
{
    /** Image files made at test time for the cover decoder and the cover
        view: sound ones from JUCE's writers, and damaged or hostile variants
        of them. Plain functions; any thread. */

    /** A w x h image of one opaque colour. */
    juce::Image makeFilledImage (int width, int height, juce::Colour colour);

    juce::MemoryBlock encodePng (const juce::Image& image);
    juce::MemoryBlock encodeJpeg (const juce::Image& image);

    /** The PNG with the size in its header changed and the header's
        checksum made right again: a file that declares this size but holds
        the pixel data of the original. */
    juce::MemoryBlock withDeclaredPngSize (const juce::MemoryBlock& png, juce::uint32 width, juce::uint32 height);

    /** The JPEG with the size in its frame header changed. */
    juce::MemoryBlock withDeclaredJpegSize (const juce::MemoryBlock& jpeg, int width, int height);

    /** The PNG with one byte of its pixel data changed and the checksum left
        as it was. */
    juce::MemoryBlock withBrokenPngChecksum (const juce::MemoryBlock& png);

    /** The first numBytes of the data. */
    juce::MemoryBlock truncated (const juce::MemoryBlock& data, size_t numBytes);
}
