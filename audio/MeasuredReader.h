#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

/** A reader for the formats whose length is a claim: FLAC (the total in its
    stream info), Ogg Vorbis (the last page's granule) and MP3 (a Xing or
    Info frame count, else a guess from the file's size). It decodes in
    order and knows where the audio really ends: at the decoder's end, at the
    first error, or where a chained Ogg file changes its layout. Up to there
    every frame is the file's own; after it a read answers silence and the
    engine stops. lengthInSamples holds the claim, bounded by what the file's
    size can hold, and is only an estimate for progress: the engine reads
    on to the end, wherever it lies.

    64-bit float WAV and AIFF-C data are read by one too (JUCE's readers stop
    at 32 bits), within the sample data the chunk walker found.

    Used on one thread (the level engine's worker).
*/
class MeasuredReader : public juce::AudioFormatReader
{
public:
    /** Asked while a reader waits on its input for long (a search for the
        next frame through bytes that are not audio): true ends the read
        there. Called on the reader's thread. */
    using StopCheck = std::function<bool()>;

    /** The reader for a FLAC, Ogg or MP3 file, or null with why in error. */
    static std::unique_ptr<MeasuredReader> open (const juce::File& file, const juce::String& container, juce::String& error);

    /** The same over a stream of the codec's bytes (a file, or the sample
        data chunk of a WAV file that holds them); the reader owns it. */
    static std::unique_ptr<MeasuredReader> open (std::unique_ptr<juce::InputStream> stream, const juce::String& container,
                                                 juce::String& error, StopCheck stop = {});

    /** A reader of 64-bit floats from the file: frames of channels × 8
        bytes from dataStart, as many as the header claims (lengthInSamples)
        and at most as many as the file holds. */
    static std::unique_ptr<MeasuredReader> openFloat64 (const juce::File& file, juce::int64 dataStart, juce::int64 claimedFrames,
                                                        juce::int64 heldFrames, int channels, double sampleRate, bool bigEndian);

    ~MeasuredReader() override;

    /** Reads in order; a start before the frames already decoded answers
        silence and false (the engine never seeks back). */
    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** True once the audio has ended: then framesDecoded() is its length. */
    bool hasEnded() const noexcept           { return ended; }
    juce::int64 framesDecoded() const noexcept { return decoded; }

    /** Why the audio ended before the length the file claims, for the
        engine's "warning"; empty when it ended where it said it would. */
    juce::String describeEarlyEnd (const juce::String& fileName) const;

    /** What the file holds that is not audio, for the engine's "warning";
        empty when there is nothing to name. */
    virtual juce::String describeNonAudio (const juce::String& fileName) const;

    /** The frames the decoder gave that were broken and read as silence, as
        far as the audio was read, for the engine's "warning"; empty when
        there were none. */
    virtual juce::String describeDamage (const juce::String& fileName) const;

    /** The length the header claims, -1 when it claims none. */
    juce::int64 claimedLength() const noexcept { return claimed; }

    /** What the audio is expected to hold, for progress only: its length
        once it has ended, else the claim or estimate while decoding has not
        passed it, else what the rest of the file holds at the rate so far. */
    juce::int64 expectedLength() const;

protected:
    MeasuredReader (juce::InputStream* source, const juce::String& formatName, StopCheck stopToUse = {});

    /** Decodes up to wanted frames into the planes (numChannels of them) and
        returns how many it decoded; 0 ends the audio (call end() first with
        a reason when it is an error). */
    virtual int decode (float* const* planes, int wanted) = 0;

    /** Ends the audio here; a reason says why it ended early. */
    void end (const juce::String& reason = {});

    /** Sets the claimed length (negative: none) and the estimate, bounded
        by at most framesPerByte frames for each byte of the file. */
    void setLength (juce::int64 claim, juce::int64 fileBytes, juce::int64 framesPerByte);

    /** Frames that runs of bytes which are not audio within the stream (an
        erased block) may have held: the audio falls short of a claim by as
        many without being cut short, and the runs are named instead. */
    juce::int64 framesInNonAudio = 0;

    /** True once the run that reads this asked for a stop. */
    bool stopAsked() const { return stop != nullptr && stop(); }

    /** "1 channel", "2 channels": for the texts that say why audio ended. */
    static juce::String channelWord (int channels);

    /** "2 channels at 44100 Hz". */
    static juce::String describeLayout (int channels, double rate);

private:
    StopCheck stop;
    bool ended = false;
    juce::int64 decoded = 0, claimed = -1;
    juce::String endReason;
    juce::AudioBuffer<float> scratch;
};
