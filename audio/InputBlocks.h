#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** The blocks of an input file in order, interleaved, for the level engine's
    analysis and processing alike. A WAV or AIFF file is read as far as the
    frames its sample data holds; a compressed file to the real end of its
    decoder's audio, whatever its header claims. Past the end a block is
    padded with silence. Samples that are not finite (read as 0) and
    samples beyond largestSample are counted: no figure made from them
    would be true.

    Used on one thread (the level engine's worker).
*/
class InputBlocks
{
public:
    /** length: the frames to read, or -1 to read until the reader's audio ends. */
    InputBlocks (juce::AudioFormatReader& reader, juce::int64 length, int blockFrames);

    /** Reads the next block; returns how many of its frames the file holds,
        0 once its audio has ended. */
    int next();

    const float* interleaved() const noexcept  { return samples.data(); }
    float* interleaved() noexcept              { return samples.data(); }

    /** Where the block last read starts, in frames. */
    juce::int64 blockStart() const noexcept    { return start; }

    /** The frames read so far: once next() answered 0, the file's length. */
    juce::int64 framesRead() const noexcept    { return read; }

    /** A frame position as a share of the length expected: the real one once
        known, until then a header's claim or an estimate (progress only). */
    float progressAt (juce::int64 position) const;

    /** The largest magnitude measured: 60 dB over full scale. A float file
        may hold overs, but far past this its squares overflow the meter's
        floats and its loudness lies beyond every bin of the histograms. */
    static constexpr float largestSample = 1000.0f;

    /** Empty, or the refusal that names the samples read so far that are
        not finite or lie beyond largestSample. */
    juce::String describeOutOfRange (const juce::String& fileName) const;

private:
    /** Samples of one kind that no figure may be made from. */
    struct Strays
    {
        juce::int64 count = 0, firstFrame = -1;
        float first = 0;

        void note (float value, juce::int64 frame) noexcept;
    };

    juce::String describe (const juce::String& fileName, const Strays& strays, const juce::String& what) const;

    juce::AudioFormatReader& reader;
    const juce::int64 length;
    const int block;
    std::vector<std::vector<float>> planes;
    std::vector<float*> pointers;
    std::vector<float> samples;
    juce::int64 start = 0, position = 0, read = 0;
    bool ended = false;
    Strays outOfRange, nonFinite;
};
