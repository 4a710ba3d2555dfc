#pragma once

#include "audio/MeasuredReader.h"

#include <FLAC/stream_decoder.h>

/** libFLAC's stream decoder on the file, one frame at a time.

    Used on one thread (the level engine's worker).
*/
class FlacReader final : public MeasuredReader
{
public:
    /** Reads the metadata; error says why when the stream cannot be read. */
    FlacReader (juce::InputStream* source, juce::String& error);
    ~FlacReader() override;

protected:
    int decode (float* const* planes, int wanted) override;

private:
    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self);
    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self);
    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* self);
    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self);

    FLAC__StreamDecoder* decoder;
    bool streamInfoSeen = false;
    FLAC__uint64 totalClaimed = 0;
    juce::AudioBuffer<float> pending;
    int pendingFrames = 0, pendingRead = 0;
    juce::String problem;
};
