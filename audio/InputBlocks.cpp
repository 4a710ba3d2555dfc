/*
 * Walks a reader from frame 0 in blocks of one size and turns its planar floats into interleaved
 * ones, checking each sample on the way. next moves the position, decides where the audio ends and
 * fills the buffer that interleaved hands out. Strays tallies the samples that are not finite or
 * too large, and describeOutOfRange words those tallies. Blocks come strictly in order, so a
 * second pass needs a new object.
 */
#include "audio/InputBlocks.h"

#include "audio/MeasuredReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>

InputBlocks::InputBlocks (juce::AudioFormatReader& readerToUse, juce::int64 lengthToRead, int blockFrames)
    : reader (readerToUse), length (lengthToRead), block (std::max (1, blockFrames)),
      planes ((size_t) reader.numChannels, std::vector<float> ((size_t) block, 0.0f)),
      samples ((size_t) block * reader.numChannels, 0.0f)
{
    for (auto& plane : planes)
        pointers.push_back (plane.data());
}

int InputBlocks::next()
{
    if (ended)
        return 0;

    start = position;
    // With a length of 2500 and blocks of 1024 this asks for 1024, 1024 and 452 frames.
    const int asked = length >= 0 ? (int) juce::jlimit<juce::int64> (0, block, length - start) : block;
    const int channels = (int) planes.size();
    int present = asked;

    if (asked > 0 && ! reader.read (pointers.data(), channels, start, asked))
        for (auto& plane : planes)
            std::fill (plane.begin(), plane.begin() + asked, 0.0f);

    // A decoder's audio may end anywhere within the block.
    if (auto* measured = dynamic_cast<MeasuredReader*> (&reader); measured != nullptr && measured->hasEnded())
        present = (int) juce::jlimit<juce::int64> (0, present, measured->framesDecoded() - start);

    // Set while the last audio is still being handed out: a known length of 2048 in blocks of 1024
    // gives two blocks and then 0, with no empty block between.
    if (present < asked || present == 0 || (length >= 0 && start + present >= length))
        ended = true;

    if (present == 0)
        return 0;

    for (auto& plane : planes)
        std::fill (plane.begin() + present, plane.end(), 0.0f);

    for (int c = 0; c < channels; ++c)
    {
        const float* source = planes[(size_t) c].data();

        for (int f = 0; f < block; ++f)
        {
            float x = source[f];

            // Tested first, so an infinity counts once, as not finite. A finite sample beyond the
            // limit is counted but passes on unchanged.
            if (! std::isfinite (x))
            {
                nonFinite.note (x, start + f);
                x = 0.0f;
            }
            else if (std::abs (x) > largestSample)
            {
                outOfRange.note (x, start + f);
            }

            samples[(size_t) (f * channels + c)] = x;
        }
    }

    // position moves by whole blocks, read by real frames: 2500 frames leave them at 3072 and
    // 2500.
    position += block;
    read += present;
    return present;
}

float InputBlocks::progressAt (juce::int64 frame) const
{
    juce::int64 expected = ended ? read : length;

    if (! ended && length < 0)
        if (auto* measured = dynamic_cast<MeasuredReader*> (&reader))
            expected = measured->expectedLength();

    // The floor of 1 covers an empty file and a length still unknown (-1), which would divide by
    // zero or turn the share negative.
    return (float) frame / (float) std::max<juce::int64> (1, expected);
}

void InputBlocks::Strays::note (float value, juce::int64 frame) noexcept
{
    // Channels are read one after the other: a later one may hold an earlier frame.
    if (count++ == 0 || frame < firstFrame)
    {
        first = value;
        firstFrame = frame;
    }
}

juce::String InputBlocks::describeOutOfRange (const juce::String& fileName) const
{
    const auto beyond = describe (fileName, outOfRange, "far out of range: " + juce::String (outOfRange.count) + " beyond "
                                                        + juce::String ((int) largestSample) + " times full scale");
    const auto notNumbers = describe (fileName, nonFinite, "that are not finite numbers: " + juce::String (nonFinite.count)
                                                           + " NaN or infinite");
    return beyond.isEmpty() || notNumbers.isEmpty() ? beyond + notNumbers : beyond + "; " + notNumbers;
}

juce::String InputBlocks::describe (const juce::String& fileName, const Strays& strays, const juce::String& what) const
{
    if (strays.count == 0)
        return {};

    // to_chars writes no terminator and ignores the locale; the byte held back leaves room for the
    // zero.
    char value[32] = {};
    *std::to_chars (value, value + sizeof (value) - 1, (double) strays.first, std::chars_format::general, 6).ptr = 0;
    const double seconds = reader.sampleRate > 0 ? (double) strays.firstFrame / reader.sampleRate : 0.0;

    return "\"" + fileName + "\" holds samples " + what + ", the first " + juce::String (value) + " at "
         + juce::String (seconds, 3) + " s";
}
