/*
 * Converts audio between one buffer per channel, as JUCE readers deliver it, and a single
 * interleaved buffer. On the way in, frames past the audio's end and samples that are not finite
 * become zero, and the count of real frames is returned so that the caller can tell the end from
 * silence.
 */
#include "audio/LevelEngineSupport.h"

#include "audio/MeasuredReader.h"

#include <cmath>

namespace levelengine
{
    // Each plane must hold at least the given frames, and interleaved that many times the
    // channels. With length 1000, start 960 and 64 frames, present is 40; a start past the length
    // gives 0.
    int readInterleaved (juce::AudioFormatReader& reader, juce::int64 start, int frames, juce::int64 length,
                         std::vector<std::vector<float>>& planes, std::vector<float*>& pointers,
                         std::vector<float>& interleaved)
    {
        const int channels = (int) planes.size();
        int present = (int) juce::jlimit<juce::int64> (0, frames, length - start);

        // A failed read becomes silence but is not taken for the end: present keeps its value.
        if (! reader.read (pointers.data(), channels, start, present))
            for (auto& plane : planes)
                std::fill (plane.begin(), plane.begin() + present, 0.0f);

        // Only after reading is a decoder's true end known, so the count is cut again, never
        // raised.
        if (auto* measured = dynamic_cast<MeasuredReader*> (&reader); measured != nullptr && measured->hasEnded())
            present = (int) juce::jlimit<juce::int64> (0, present, measured->framesDecoded() - start);

        // Past the length (the last block, or what a cut file lacks) is silence.
        for (auto& plane : planes)
            std::fill (plane.begin() + present, plane.begin() + frames, 0.0f);

        for (int c = 0; c < channels; ++c)
        {
            const float* source = planes[(size_t) c].data();

            for (int f = 0; f < frames; ++f)
            {
                const float x = source[f];
                interleaved[(size_t) (f * channels + c)] = std::isfinite (x) ? x : 0.0f;
            }
        }

        return present;
    }

    // The offset counts frames, not samples: in stereo, offset 3 puts the right channel's first
    // sample at index 7.
    void deinterleave (const float* interleaved, int frames, int offset, std::vector<std::vector<float>>& planes)
    {
        const int channels = (int) planes.size();

        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                planes[(size_t) c][(size_t) f] = interleaved[(size_t) ((offset + f) * channels + c)];
    }
}
