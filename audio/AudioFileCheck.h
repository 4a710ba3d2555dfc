#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** What the chunks of an audio file say, read before any reader is trusted
    with the file: which container it is, and for WAV and AIFF the layout
    fields and where the sample data lies. A header can lie (a length far
    beyond the file, no channels, an impossible rate, a second format chunk)
    or be cut; the level engine refuses such files with a reason and reads a
    cut file only as far as it goes.

    The chunk list of a WAV or AIFF file is walked once, by this walker
    alone: every length is checked against the file's size, at most
    maxChunks chunks are visited and no chunk body is read beyond a few
    dozen bytes. The readers never see the file itself: they read a view of
    it that holds the format chunk and the sample data and nothing else, so
    metadata (cue points, loops, labels, text) that does not fit the file
    never reaches code that trusts its counts.

    Plain functions of the file; called on the level engine's worker thread.
*/
struct AudioFileCheck
{
    /** "WAV", "AIFF", "FLAC", "Ogg", "MP3" or empty when the bytes match none. */
    juce::String container;

    /** WAV and AIFF: the format and the sample data chunks were both found. */
    bool headerComplete = false;

    /** WAV and AIFF: why the chunk list cannot be trusted (two format or two
        data chunks, more chunks than the walker visits), else empty. */
    juce::String structureProblem;

    juce::int64 channels = -1, sampleRate = -1, bitsPerSample = -1;
    bool floatingPoint = false;

    /** WAV: "MP3" or "Ogg" when the sample data chunk holds that codec's
        stream, which its own reader decodes; else empty. */
    juce::String compressed;

    /** WAV and AIFF-C: the encoding no reader here decodes, as its format
        tag or compression type ("format tag 0x0002"); else empty. */
    juce::String unknownEncoding;

    /** WAV and AIFF holding PCM or floats: the file offset of the first
        sample frame, else -1. */
    juce::int64 dataStart = -1;

    /** Walks the chunks of the file. */
    static AudioFileCheck of (const juce::File& file);

    /** Why a file the readers refused cannot be read, for the "error" key. */
    juce::String describeUnreadable (const juce::File& file) const;

    /** A header value that no reader should be handed, as an "error" text;
        empty when the layout is usable. */
    juce::String layoutProblem (const juce::File& file) const;

    /** The whole frames the file holds after dataStart, or -1 when unknown
        (compressed containers). */
    juce::int64 framesHeld (const juce::File& file) const;

    /** The whole frames the file claims to hold (WAV: its sample data
        chunk; AIFF: its COMM chunk), or -1 when unknown. */
    juce::int64 framesClaimed() const;

    /** Why the file is cut short, for the "warning": its sample data chunk
        claims more than the file holds of it ("… is cut short: its header
        claims 264600 frames, the file holds 132300"), counted in frames of
        plain samples and in bytes of a codec's stream (AIFF: the frames its
        COMM chunk claims). Empty when the file holds what it claims, when
        the size means "to the end of the file", and for the containers
        whose claims their own readers judge. */
    juce::String describeCutShort (const juce::File& file) const;

    /** The bytes of the sample data chunk the file holds, for a codec's
        reader (compressed); null when there is no such chunk. */
    std::unique_ptr<juce::InputStream> openSampleData (const juce::File& file) const;

    /** What a WAV or AIFF reader is given in place of the file: a header of
        the form and format chunk as found, then the sample data chunk with
        the length it claims, holding the bytes the file has of it. Null for
        other containers and for a header that is incomplete. */
    std::unique_ptr<juce::InputStream> openForReader (const juce::File& file) const;

    /** The highest sample rate a file may have to be measured. */
    static constexpr juce::int64 maxSampleRate = 768000;

    /** Chunks visited at most; a real file has a handful. */
    static constexpr int maxChunks = 4096;

    /** Bytes of a format chunk kept: more than any reader looks at. */
    static constexpr int maxFormatBytes = 64;

private:
    bool rf64 = false, aifc = false;
    juce::MemoryBlock formatBody;          // the format chunk's first bytes, at most maxFormatBytes
    juce::int64 soundStart = -1;           // file offset of the sample data chunk's bytes
    juce::uint64 soundClaim = 0;           // the bytes that chunk claims to hold
    juce::int64 commFrames = -1;           // AIFF: the frames COMM claims

    /** The bytes of the sample data chunk a file of that size holds. */
    juce::int64 soundHeld (juce::int64 fileSize) const noexcept;

    /** The file, when its header is complete and it has a sample data
        chunk, and in held the bytes of that chunk it holds; else null. */
    std::unique_ptr<juce::FileInputStream> openSound (const juce::File& file, juce::int64& held) const;

    friend struct AudioChunkWalker;
};
