#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** What the first bytes of an audio file say, read before any reader is
    trusted with the file: which container it is, and for WAV and AIFF the
    layout fields and where the sample data starts. A header can lie (a
    length far beyond the file, no channels, an impossible rate) or be cut;
    the level engine refuses such files with a reason and reads a cut file
    only as far as it goes.

    Plain functions of the file; called on the level engine's worker thread.
*/
struct AudioFileCheck
{
    /** "WAV", "AIFF", "FLAC", "Ogg", "MP3" or empty when the bytes match none. */
    juce::String container;

    /** WAV and AIFF: the format and the sample data chunks were both found. */
    bool headerComplete = false;

    juce::int64 channels = -1, sampleRate = -1, bitsPerSample = -1;
    bool floatingPoint = false;

    /** WAV and AIFF holding PCM or floats: the file offset of the first
        sample frame, else -1. */
    juce::int64 dataStart = -1;

    /** Walks the header of the file, chunk by chunk. */
    static AudioFileCheck of (const juce::File& file);

    /** Why a file the readers refused cannot be read, for the "error" key. */
    juce::String describeUnreadable (const juce::File& file) const;

    /** A header value that no reader should be handed, as an "error" text;
        empty when the layout is usable. */
    juce::String layoutProblem (const juce::File& file) const;

    /** The whole frames the file holds after dataStart, or -1 when unknown
        (compressed containers). */
    juce::int64 framesHeld (const juce::File& file) const;

    /** The highest sample rate a file may have to be measured. */
    static constexpr juce::int64 maxSampleRate = 768000;
};
