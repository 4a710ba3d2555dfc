/*
 * Pulls a FLAC stream through libFLAC and hands it out as planar floats. Each step that decode
 * asks for runs the callbacks before it returns: readCallback feeds bytes, metadataCallback sets
 * the layout, and writeCallback leaves one decoded block in pending, which decode then empties
 * over one or more calls. The callbacks cannot return a text, so they leave it in problem, and the
 * constructor and decode look there after stepping.
 */
#include "audio/FlacReader.h"

#include <algorithm>
#include <cstring>

FlacReader::FlacReader (juce::InputStream* source, juce::String& error)
    : MeasuredReader (source, "FLAC file"), decoder (FLAC__stream_decoder_new())
{
    usesFloatingPointData = true;

    // The chain stops at the first failure, so a decoder that is null is never initialised. The
    // four null callbacks are seek, tell, length and end of file: the stream is only read
    // forwards.
    if (decoder == nullptr
        || FLAC__stream_decoder_init_stream (decoder, readCallback, nullptr, nullptr, nullptr, nullptr,
                                             writeCallback, metadataCallback, errorCallback, this)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! streamInfoSeen || problem.isNotEmpty())
    {
        error = problem.isNotEmpty() ? problem : juce::String ("its stream information cannot be read");
        return;
    }

    // A frame holds at most 65535 frames in a few bytes (a constant subframe).
    setLength (totalClaimed > 0 ? (juce::int64) totalClaimed : -1, input->getTotalLength(), 65535 / 8);
}

FlacReader::~FlacReader()
{
    if (decoder != nullptr)
        FLAC__stream_decoder_delete (decoder);
}

int FlacReader::decode (float* const* planes, int wanted)
{
    // Loops because a step can succeed without delivering audio, for instance on a metadata block.
    // Both counters start at 0, so the first call decodes too.
    while (pendingFrames == pendingRead)
    {
        pendingFrames = pendingRead = 0;

        // Asked before stepping: at the end of the stream a further step succeeds but delivers
        // nothing, and the loop would never finish.
        if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
        {
            end();
            return 0;
        }

        const bool ok = FLAC__stream_decoder_process_single (decoder);

        // The first error ends the audio: what follows a lost frame
        // would be read with a gap that nothing marks.
        if (! ok || problem.isNotEmpty())
        {
            end (problem.isNotEmpty() ? problem : juce::String ("the rest cannot be decoded"));
            return 0;
        }
    }

    const int n = std::min (wanted, pendingFrames - pendingRead);

    for (int c = 0; c < (int) numChannels; ++c)
        std::memcpy (planes[c], pending.getReadPointer (c, pendingRead), (size_t) n * sizeof (float));

    pendingRead += n;
    return n;
}

FLAC__StreamDecoderReadStatus FlacReader::readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
{
    auto& reader = *static_cast<FlacReader*> (self);
    // The cap of 1 MiB keeps the size within the int that read takes.
    const auto wanted = (int) std::min<size_t> (*bytes, 1 << 20);
    const int got = wanted > 0 ? reader.input->read (buffer, wanted) : 0;
    *bytes = (size_t) std::max (0, got);
    return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

void FlacReader::metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
{
    auto& reader = *static_cast<FlacReader*> (self);

    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || reader.streamInfoSeen)
        return;

    const auto& info = metadata->data.stream_info;
    reader.streamInfoSeen = true;
    reader.numChannels = info.channels;
    reader.sampleRate = (double) info.sample_rate;
    reader.bitsPerSample = info.bits_per_sample;
    // libFLAC gives 0 here when the total is unknown; the constructor turns that into a length of
    // -1.
    reader.totalClaimed = info.total_samples;
    reader.pending.setSize ((int) info.channels, (int) std::max<unsigned> (info.max_blocksize, 16));
}

FLAC__StreamDecoderWriteStatus FlacReader::writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                          const FLAC__int32* const buffer[], void* self)
{
    auto& reader = *static_cast<FlacReader*> (self);
    const auto& header = frame->header;

    // A frame may name its own layout; only the stream's is read.
    if (header.channels != reader.numChannels || header.sample_rate != (unsigned) reader.sampleRate
        || header.bits_per_sample != reader.bitsPerSample || header.bits_per_sample < 4 || header.bits_per_sample > 32)
    {
        reader.problem = "a frame changes the layout to " + channelWord ((int) header.channels) + ", "
                       + juce::String (header.sample_rate) + " Hz, " + juce::String (header.bits_per_sample) + " bits";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    const int frames = (int) header.blocksize;

    if (frames > reader.pending.getNumSamples())
        reader.pending.setSize ((int) reader.numChannels, frames);

    // At 16 bits this is 1/32768, so -32768 becomes exactly -1 and 32767 just under 1. The 64-bit
    // one lets 32-bit samples shift by 31 without overflow.
    const double scale = 1.0 / (double) ((juce::int64) 1 << (header.bits_per_sample - 1));

    for (int c = 0; c < (int) reader.numChannels; ++c)
    {
        auto* out = reader.pending.getWritePointer (c);

        for (int f = 0; f < frames; ++f)
            out[f] = (float) (buffer[c][f] * scale);
    }

    // Overwriting pending loses nothing, as decode steps only once all of it has been handed out.
    reader.pendingFrames = frames;
    reader.pendingRead = 0;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacReader::errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
{
    auto& reader = *static_cast<FlacReader*> (self);

    // The first error is kept, since later ones may only follow from it. LOST_SYNC, for instance,
    // reads "the rest cannot be decoded (lost sync)".
    if (reader.problem.isEmpty())
        reader.problem = juce::String ("the rest cannot be decoded (")
                       + juce::String (FLAC__StreamDecoderErrorStatusString[status]).fromFirstOccurrenceOf ("FLAC__STREAM_DECODER_ERROR_STATUS_", false, false)
                             .toLowerCase().replaceCharacter ('_', ' ')
                       + ")";
}
