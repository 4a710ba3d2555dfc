#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Where the next MPEG audio frame starts after bytes that are not audio:
    a linear search in large reads that asks for a stop between them, where
    the decoder's own search takes the bytes one at a time. The tags a
    stream may carry between or after its frames (ID3v1, ID3v2, APE,
    Lyrics3) are counted apart: they are no audio lost. A tag's size is a
    claim like any header's: it counts only as far as what stands where it
    ends (or starts, for a footer) bears it out, so that neither junk nor
    frames hide under it.

    Plain functions of a stream; called on the reader's thread.
*/
namespace Mp3Search
{
    /** The bytes of the frame whose 4-byte header h is, 0 when h is no
        frame header or one of free bit rate. */
    int frameBytes (const unsigned char* h) noexcept;

    struct Result
    {
        juce::int64 frame = -1;      // where the next frame starts; -1: none before the end
        juce::int64 tagBytes = 0;    // bytes of tags met on the way
        bool stopped = false;        // the run asked for a stop before the search ended
    };

    /** Searches in [from, end): a frame counts when another frame of the
        same stream (version, layer, rate and channel count), a tag or the
        end follows it where its length says. Each byte is read about once,
        in blocks that grow from a few kilobytes to blockBytes. */
    Result next (juce::InputStream& in, juce::int64 from, juce::int64 end, const std::function<bool()>& stop);

    /** True when a frame starts at position that the bytes after it confirm,
        as next() asks of every frame it finds. */
    bool frameAt (juce::InputStream& in, juce::int64 position, juce::int64 end);

    /** True when a tag that claims the bytes up to claimEnd may be skipped
        to there: the stream ends there, or a frame or another tag starts. */
    bool claimHolds (juce::InputStream& in, juce::int64 claimEnd, juce::int64 end);

    /** The bytes read at a time, between two questions for a stop: the
        first block, and the most a block grows to. */
    constexpr int firstBlockBytes = 1 << 14;
    constexpr int blockBytes = 1 << 20;
}
