#include "audio/MeasuredReader.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    juce::String seconds (juce::int64 frames, double rate)
    {
        return juce::String (rate > 0 ? (double) frames / rate : 0.0, 1) + " s";
    }

    juce::String channelWord (int channels)
    {
        return juce::String (channels) + (channels == 1 ? " channel" : " channels");
    }

    //==============================================================================
    /** libFLAC's stream decoder on the file, one frame at a time. */
    class FlacReader final : public MeasuredReader
    {
    public:
        FlacReader (juce::InputStream* source, juce::String& error)
            : MeasuredReader (source, "FLAC file"), decoder (FLAC__stream_decoder_new())
        {
            usesFloatingPointData = true;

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

        ~FlacReader() override
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

    protected:
        int decode (float* const* planes, int wanted) override
        {
            while (pendingFrames == pendingRead)
            {
                pendingFrames = pendingRead = 0;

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

    private:
        static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
        {
            auto& reader = *static_cast<FlacReader*> (self);
            const auto wanted = (int) std::min<size_t> (*bytes, 1 << 20);
            const int got = wanted > 0 ? reader.input->read (buffer, wanted) : 0;
            *bytes = (size_t) std::max (0, got);
            return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
        {
            auto& reader = *static_cast<FlacReader*> (self);

            if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || reader.streamInfoSeen)
                return;

            const auto& info = metadata->data.stream_info;
            reader.streamInfoSeen = true;
            reader.numChannels = info.channels;
            reader.sampleRate = (double) info.sample_rate;
            reader.bitsPerSample = info.bits_per_sample;
            reader.totalClaimed = info.total_samples;
            reader.pending.setSize ((int) info.channels, (int) std::max<unsigned> (info.max_blocksize, 16));
        }

        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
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

            const double scale = 1.0 / (double) ((juce::int64) 1 << (header.bits_per_sample - 1));

            for (int c = 0; c < (int) reader.numChannels; ++c)
            {
                auto* out = reader.pending.getWritePointer (c);

                for (int f = 0; f < frames; ++f)
                    out[f] = (float) (buffer[c][f] * scale);
            }

            reader.pendingFrames = frames;
            reader.pendingRead = 0;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
        {
            auto& reader = *static_cast<FlacReader*> (self);

            if (reader.problem.isEmpty())
                reader.problem = juce::String ("the rest cannot be decoded (")
                               + juce::String (FLAC__StreamDecoderErrorStatusString[status]).fromFirstOccurrenceOf ("FLAC__STREAM_DECODER_ERROR_STATUS_", false, false)
                                     .toLowerCase().replaceCharacter ('_', ' ')
                               + ")";
        }

        FLAC__StreamDecoder* decoder;
        bool streamInfoSeen = false;
        FLAC__uint64 totalClaimed = 0;
        juce::AudioBuffer<float> pending;
        int pendingFrames = 0, pendingRead = 0;
        juce::String problem;
    };

    //==============================================================================
    /** libvorbisfile on the file. A chained file is read link after link for
        as long as each link has the first one's layout. */
    class OggReader final : public MeasuredReader
    {
    public:
        OggReader (juce::InputStream* source, juce::String& error)
            : MeasuredReader (source, "Ogg-Vorbis file")
        {
            usesFloatingPointData = true;

            // The claim is each link's last granule, summed over the links.
            // Decoding then runs in a stream-only open from the first page
            // on, whose layout is always that of the link being read.
            const auto total = claimedFrames (*input);

            if (! input->setPosition (0)
                || ov_open_callbacks (this, &file, nullptr, 0, ov_callbacks { readCallback, nullptr, nullptr, nullptr }) != 0)
            {
                error = "its Vorbis headers cannot be read";
                return;
            }

            opened = true;
            const auto* info = ov_info (&file, -1);

            if (info == nullptr || info->channels < 1)
            {
                error = "its Vorbis headers cannot be read";
                return;
            }

            numChannels = (unsigned) info->channels;
            sampleRate = (double) info->rate;
            bitsPerSample = 16;
            serial = ov_serialnumber (&file, -1);
            setLength (total > 0 ? total : -1, input->getTotalLength(), 4096);
        }

        ~OggReader() override
        {
            if (opened)
                ov_clear (&file);
        }

    protected:
        int decode (float* const* planes, int wanted) override
        {
            float** pcm = nullptr;
            int link = 0;
            auto got = ov_read_float (&file, &pcm, wanted, &link);

            // A stream-only read reports the start of the next link as a
            // hole: what follows belongs to a stream of another serial
            // number. A hole within one stream is a real gap.
            if (got == OV_HOLE)
            {
                got = ov_read_float (&file, &pcm, wanted, &link);

                if (got > 0 && ov_serialnumber (&file, -1) == serial)
                    got = OV_HOLE;
            }

            if (got > 0)
                serial = ov_serialnumber (&file, -1);

            if (got == 0)
            {
                end();
                return 0;
            }

            if (got < 0)
            {
                end (got == OV_HOLE ? "pages are missing there" : "the rest cannot be decoded");
                return 0;
            }

            // The layout of the link that produced these samples: a chained
            // file may change it at any link.
            const auto* info = ov_info (&file, -1);

            if (info == nullptr || info->channels != (int) numChannels || (double) info->rate != sampleRate)
            {
                end (info == nullptr ? juce::String ("a link of the chain cannot be read")
                                     : "the next link of the chain has " + channelWord (info->channels) + " at "
                                           + juce::String (info->rate) + " Hz where the first has "
                                           + channelWord ((int) numChannels) + " at " + juce::String ((juce::int64) sampleRate) + " Hz");
                return 0;
            }

            const int n = (int) std::min<long> (got, wanted);

            for (int c = 0; c < (int) numChannels; ++c)
                std::memcpy (planes[c], pcm[c], (size_t) n * sizeof (float));

            return n;
        }

    private:
        /** The page headers, walked from the start to the first that is not
            one: the last granule of each link (a link starts with a page
            that begins a stream), summed. -1 when no page ends a packet.
            Walked here rather than by a seekable open, whose search through
            the links leaks what it read of a link that fails. */
        static juce::int64 claimedFrames (juce::InputStream& in)
        {
            constexpr juce::uint64 noGranule = ~(juce::uint64) 0;
            const auto size = in.getTotalLength();
            juce::uint64 total = 0, linkLast = noGranule;
            bool any = false;

            for (juce::int64 position = 0; position + 27 <= size && in.setPosition (position);)
            {
                unsigned char header[27 + 255];

                if (in.read (header, 27) != 27 || std::memcmp (header, "OggS", 4) != 0 || header[4] != 0
                    || in.read (header + 27, header[26]) != header[26])
                    break;

                juce::int64 body = 0;

                for (int segment = 0; segment < header[26]; ++segment)
                    body += header[27 + segment];

                if ((header[5] & 2) != 0 && linkLast != noGranule)
                {
                    total = std::min (total + linkLast, (juce::uint64) 1 << 62);
                    linkLast = noGranule;
                }

                if (const auto granule = juce::ByteOrder::littleEndianInt64 (header + 6); granule != noGranule && granule < ((juce::uint64) 1 << 62))
                {
                    linkLast = granule;
                    any = true;
                }

                position += 27 + header[26] + body;
            }

            if (linkLast != noGranule)
                total = std::min (total + linkLast, (juce::uint64) 1 << 62);

            in.setPosition (0);
            return any ? (juce::int64) total : -1;
        }

        static size_t readCallback (void* destination, size_t size, size_t count, void* self)
        {
            auto& reader = *static_cast<OggReader*> (self);
            const auto wanted = size > 0 ? std::min<size_t> (size * count, 1 << 20) : 0;
            const int got = wanted > 0 ? reader.input->read (destination, (int) wanted) : 0;
            return size > 0 ? (size_t) std::max (0, got) / size : 0;
        }

        OggVorbis_File file {};
        bool opened = false;
        long serial = -1;
    };

    //==============================================================================
    /** JUCE's MP3 decoder, one frame's worth of samples at a time. Its reader
        answers false once no further frame decodes, whatever length a Xing
        or Info frame claimed or the file's size suggested: that is the end.
        (Digital silence decodes to zeros too, so zeros are no sign of it.) */
    class Mp3Reader final : public MeasuredReader
    {
    public:
        Mp3Reader (juce::InputStream* source, juce::String& error)
            : MeasuredReader (source, "MP3 file")
        {
            usesFloatingPointData = true;
            source->setPosition (0);
            inner.reset (mp3.createReaderFor (new Unowned (*source), true));

            if (inner == nullptr || inner->numChannels < 1 || inner->numChannels > 2 || inner->sampleRate <= 0)
            {
                error = "no MPEG audio frame is found in it";
                return;
            }

            numChannels = inner->numChannels;
            sampleRate = inner->sampleRate;
            bitsPerSample = inner->bitsPerSample;

            // A layer III frame of 1152 frames takes at least 24 bytes.
            setLength (inner->lengthInSamples > 0 ? inner->lengthInSamples : -1, source->getTotalLength(), 1152 / 24);
        }

    protected:
        int decode (float* const* planes, int wanted) override
        {
            const int n = std::min (wanted, frameLength);
            int* pointers[2] = { reinterpret_cast<int*> (planes[0]), numChannels > 1 ? reinterpret_cast<int*> (planes[1]) : nullptr };

            if (! inner->readSamples (pointers, (int) numChannels, 0, position, n))
            {
                end();
                return 0;
            }

            position += n;
            return n;
        }

    private:
        /** The file's stream, lent to JUCE's reader: this reader owns it. */
        struct Unowned final : public juce::InputStream
        {
            explicit Unowned (juce::InputStream& sourceToUse) : source (sourceToUse) {}

            juce::int64 getTotalLength() override     { return source.getTotalLength(); }
            bool isExhausted() override               { return source.isExhausted(); }
            juce::int64 getPosition() override        { return source.getPosition(); }
            bool setPosition (juce::int64 p) override { return source.setPosition (p); }
            int read (void* destination, int bytes) override { return source.read (destination, bytes); }

            juce::InputStream& source;
        };

        static constexpr int frameLength = 1152;

        juce::MP3AudioFormat mp3;
        std::unique_ptr<juce::AudioFormatReader> inner;
        juce::int64 position = 0;
    };

    //==============================================================================
    /** Plain 64-bit floats within the sample data of a WAV or AIFF-C file. */
    class Float64Reader final : public MeasuredReader
    {
    public:
        Float64Reader (juce::InputStream* source, juce::int64 start, juce::int64 claimedFrames, juce::int64 heldFrames,
                       int channels, double rate, bool bigEndianToUse)
            : MeasuredReader (source, "64-bit float file"), bigEndian (bigEndianToUse)
        {
            usesFloatingPointData = true;
            numChannels = (unsigned) channels;
            sampleRate = rate;

            // What a copy is written with: the formats' writers stop at 32
            // bits, and a 32-bit float keeps every audible detail.
            bitsPerSample = 32;
            input->setPosition (start);

            // The engine bounds the claim by what the file holds, and names
            // the difference, as for every WAV and AIFF file.
            lengthInSamples = std::max<juce::int64> (0, claimedFrames);
            remaining = std::max<juce::int64> (0, std::min (claimedFrames, heldFrames));
        }

    protected:
        int decode (float* const* planes, int wanted) override
        {
            const int n = (int) std::min<juce::int64> (std::min (wanted, chunkFrames), remaining);

            if (n <= 0)
            {
                end();
                return 0;
            }

            const auto frameBytes = (size_t) numChannels * 8;
            bytes.resize ((size_t) n * frameBytes);
            const int got = input->read (bytes.data(), (int) bytes.size());
            const int frames = (int) ((size_t) std::max (0, got) / frameBytes);

            for (int f = 0; f < frames; ++f)
            {
                for (int c = 0; c < (int) numChannels; ++c)
                {
                    juce::uint64 word = 0;
                    std::memcpy (&word, bytes.data() + (size_t) f * frameBytes + (size_t) c * 8, 8);
                    word = bigEndian ? juce::ByteOrder::swapIfLittleEndian (word) : juce::ByteOrder::swapIfBigEndian (word);
                    double value = 0;
                    std::memcpy (&value, &word, 8);
                    planes[c][f] = (float) value;
                }
            }

            remaining -= frames;

            if (frames < n)
                end();

            return frames;
        }

    private:
        static constexpr int chunkFrames = 4096;
        const bool bigEndian;
        juce::int64 remaining = 0;
        std::vector<char> bytes;
    };
}

//==============================================================================
MeasuredReader::MeasuredReader (juce::InputStream* source, const juce::String& formatName)
    : juce::AudioFormatReader (source, formatName)
{
}

MeasuredReader::~MeasuredReader() = default;

std::unique_ptr<MeasuredReader> MeasuredReader::open (const juce::File& file, const juce::String& container, juce::String& error)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
    {
        error = "it cannot be opened";
        return {};
    }

    std::unique_ptr<MeasuredReader> reader;

    // The reader owns its stream from here on, whatever happens.
    if (container == "FLAC")
        reader = std::make_unique<FlacReader> (stream.release(), error);
    else if (container == "Ogg")
        reader = std::make_unique<OggReader> (stream.release(), error);
    else if (container == "MP3")
        reader = std::make_unique<Mp3Reader> (stream.release(), error);
    else
        error = "it is not FLAC, Ogg or MP3";

    if (error.isNotEmpty())
        reader.reset();

    return reader;
}

std::unique_ptr<MeasuredReader> MeasuredReader::openFloat64 (const juce::File& file, juce::int64 dataStart, juce::int64 claimedFrames,
                                                             juce::int64 heldFrames, int channels, double sampleRate, bool bigEndian)
{
    auto stream = file.createInputStream();

    if (stream == nullptr || channels < 1)
        return {};

    return std::make_unique<Float64Reader> (stream.release(), dataStart, claimedFrames, heldFrames, channels, sampleRate, bigEndian);
}

void MeasuredReader::end (const juce::String& reason)
{
    if (ended)
        return;

    ended = true;
    endReason = reason;
}

void MeasuredReader::setLength (juce::int64 claim, juce::int64 fileBytes, juce::int64 framesPerByte)
{
    claimed = claim;
    const auto bytes = std::max<juce::int64> (0, fileBytes);
    const auto held = bytes > std::numeric_limits<juce::int64>::max() / std::max<juce::int64> (1, framesPerByte)
                          ? std::numeric_limits<juce::int64>::max()
                          : bytes * framesPerByte;
    lengthInSamples = claim >= 0 ? std::min (claim, held) : held;
}

juce::String MeasuredReader::describeEarlyEnd (const juce::String& fileName) const
{
    if (! ended)
        return {};

    const auto where = "\"" + fileName + "\" is cut short after " + seconds (decoded, sampleRate);

    if (endReason.isNotEmpty())
        return where + ": " + endReason;

    // Within one MP3 frame of the claim is the decoder's own rounding.
    const juce::int64 slack = getFormatName() == "MP3 file" ? 1152 : 0;

    if (claimed > decoded + slack)
        return where + ": its header claims " + seconds (claimed, sampleRate);

    return {};
}

bool MeasuredReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    auto silence = [&] (int from)
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (destSamples[c] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + from, numSamples - from, 0.0f);
    };

    if (startSampleInFile < decoded)
    {

        silence (0);
        return false;
    }

    const int channels = (int) numChannels;

    if (scratch.getNumChannels() < channels || scratch.getNumSamples() < 4096)
        scratch.setSize (channels, 4096);

    std::vector<float*> planes ((size_t) channels);

    // Frames skipped up to the start are decoded and dropped.
    while (! ended && decoded < startSampleInFile)
    {
        for (int c = 0; c < channels; ++c)
            planes[(size_t) c] = scratch.getWritePointer (c);

        const int got = decode (planes.data(), (int) std::min<juce::int64> (4096, startSampleInFile - decoded));

        if (got <= 0)
            end();
        else
            decoded += got;
    }

    int done = 0;

    while (! ended && done < numSamples)
    {
        // Channels the caller does not take still need a place to go.
        for (int c = 0; c < channels; ++c)
            planes[(size_t) c] = c < numDestChannels && destSamples[c] != nullptr
                                     ? reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + done
                                     : scratch.getWritePointer (c);

        const int got = decode (planes.data(), std::min (numSamples - done, 4096));

        if (got <= 0)
            end();
        else
        {
            done += got;
            decoded += got;
        }
    }

    if (done < numSamples)
        silence (done);

    return true;
}
