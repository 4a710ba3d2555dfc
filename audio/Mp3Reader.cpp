#include "audio/Mp3Reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
    /** The bytes of the file's first MPEG audio frame header and what follows
        it: enough for a Xing, Info or VBRI frame. */
    struct FirstFrame
    {
        unsigned char bytes[64] = {};
        bool found = false;

        explicit FirstFrame (juce::InputStream& in)
        {
            juce::int64 position = 0;

            // ID3v2 tags come first, one after the other (a footer adds 10 bytes).
            for (int tags = 0; tags < 16; ++tags)
            {
                unsigned char tag[10] = {};

                if (! in.setPosition (position) || in.read (tag, 10) != 10 || std::memcmp (tag, "ID3", 3) != 0)
                    break;

                const juce::int64 size = (tag[6] & 0x7f) << 21 | (tag[7] & 0x7f) << 14 | (tag[8] & 0x7f) << 7 | (tag[9] & 0x7f);
                position += 10 + size + ((tag[5] & 0x10) != 0 ? 10 : 0);
            }

            // Within the first few bytes after the tags, where a decoder finds it.
            unsigned char window[4096] = {};

            if (! in.setPosition (position))
                return;

            const int got = std::max (0, in.read (window, (int) sizeof (window)));

            for (int o = 0; o + 4 <= got; ++o)
            {
                if (isHeader (window + o))
                {
                    std::memcpy (bytes, window + o, (size_t) std::min<int> ((int) sizeof (bytes), got - o));
                    found = true;
                    return;
                }
            }
        }

        static bool isHeader (const unsigned char* h)
        {
            return h[0] == 0xff && (h[1] & 0xe0) == 0xe0 && ((h[1] >> 3) & 3) != 1 && ((h[1] >> 1) & 3) != 0
                && (h[2] >> 4) != 15 && ((h[2] >> 2) & 3) != 3;
        }

        /** True when the frame is a Xing or Info frame that counts the
            stream's frames, or a VBRI frame (which always does). */
        bool countsFrames() const
        {
            if (! found)
                return false;

            const bool mpeg1 = ((bytes[1] >> 3) & 3) == 3, mono = (bytes[3] >> 6) == 3;
            const bool layer3 = ((bytes[1] >> 1) & 3) == 1, crc = (bytes[1] & 1) == 0;
            const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);

            if (std::memcmp (bytes + 36, "VBRI", 4) == 0)
                return true;

            for (int offset : { 4 + sideInfo, 4 + sideInfo + (crc ? 2 : 0) })
                if (layer3 && offset + 8 <= (int) sizeof (bytes)
                    && (std::memcmp (bytes + offset, "Xing", 4) == 0 || std::memcmp (bytes + offset, "Info", 4) == 0))
                    return (bytes[offset + 7] & 1) != 0;

            return false;
        }
    };
}

Mp3Reader::Mp3Reader (juce::InputStream* source, juce::String& error)
    : MeasuredReader (source, "MP3 file")
{
    usesFloatingPointData = true;

    // What a copy is written with, as before: floats of 32 bits.
    bitsPerSample = 32;

    const bool counted = FirstFrame (*input).countsFrames();
    int status = MPG123_OK;

    // Only floats are asked for, at every rate the library decodes, in
    // mono and in stereo: the library never converts, so a change in the
    // stream shows as a new format. Bytes that are no frame (tags, padding)
    // are skipped as far as they go: frames after them are the stream's.
    // An ID3v2 tag is skipped unparsed: the library would allocate the size
    // it claims (up to 256 MiB) before reading a byte of it.
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates (&rates, &rateCount);

    if (! input->setPosition (0) || (handle = mpg123_new (nullptr, &status)) == nullptr
        || mpg123_param2 (handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0) != MPG123_OK
        || mpg123_param2 (handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0) != MPG123_OK
        || mpg123_param2 (handle, MPG123_RESYNC_LIMIT, -1, 0.0) != MPG123_OK
        || mpg123_format_none (handle) != MPG123_OK)
    {
        error = "the MPEG audio decoder cannot be set up";
        return;
    }

    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    long rate = 0;
    int channels = 0, encoding = 0;

    if (mpg123_replace_reader_handle (handle, readCallback, seekCallback, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, this) != MPG123_OK
        || mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
        || encoding != MPG123_ENC_FLOAT_32 || channels < 1 || channels > 2 || rate <= 0)
    {
        error = "no MPEG audio frame is found in it";
        return;
    }

    numChannels = (unsigned) channels;
    sampleRate = (double) rate;

    // A layer III frame of 1152 frames takes at least 24 bytes. Without a
    // frame count the library's length is a guess from the file's size.
    const auto length = (juce::int64) mpg123_length (handle);
    setLength (counted && length >= 0 ? length : -1, input->getTotalLength(), 1152 / 24);

    if (! counted && length > 0)
        lengthInSamples = std::min (lengthInSamples, length);
}

Mp3Reader::~Mp3Reader()
{
    if (handle != nullptr)
        mpg123_delete (handle);
}

int Mp3Reader::decode (float* const* planes, int wanted)
{
    const int channels = (int) numChannels;
    interleaved.resize ((size_t) (wanted * channels));

    // Each read takes input, so this ends with the file; a read may give
    // nothing yet (a frame the gapless start drops whole).
    while (! finished)
    {
        size_t bytes = 0;
        const int status = mpg123_read (handle, reinterpret_cast<unsigned char*> (interleaved.data()),
                                        interleaved.size() * sizeof (float), &bytes);

        if (status == MPG123_NEW_FORMAT)
        {
            long rate = 0;
            int newChannels = 0, encoding = 0;
            mpg123_getformat (handle, &rate, &newChannels, &encoding);

            if (newChannels != channels || (double) rate != sampleRate)
            {
                finished = true;
                finishReason = "the stream goes on with " + describeLayout (newChannels, (double) rate) + " where it starts with "
                             + describeLayout (channels, sampleRate);
            }
        }
        else if (status != MPG123_OK)
        {
            finished = true;

            if (status != MPG123_DONE)
                finishReason = "the rest cannot be decoded (" + juce::String (mpg123_strerror (handle)) + ")";
        }

        // What came before the change or the error is the stream's own.
        if (const int frames = (int) (bytes / (sizeof (float) * (size_t) channels)); frames > 0)
        {
            for (int c = 0; c < channels; ++c)
                for (int f = 0; f < frames; ++f)
                    planes[c][f] = interleaved[(size_t) (f * channels + c)];

            return frames;
        }
    }

    end (finishReason);
    return 0;
}

mpg123_ssize_t Mp3Reader::readCallback (void* self, void* buffer, size_t bytes)
{
    auto& reader = *static_cast<Mp3Reader*> (self);
    const auto wanted = (int) std::min<size_t> (bytes, 1 << 20);
    return wanted > 0 ? std::max (0, reader.input->read (buffer, wanted)) : 0;
}

off_t Mp3Reader::seekCallback (void* self, off_t offset, int whence)
{
    auto& in = *static_cast<Mp3Reader*> (self)->input;
    const juce::int64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in.getPosition() : in.getTotalLength();
    const juce::int64 target = base + (juce::int64) offset;
    return target >= 0 && target <= in.getTotalLength() && in.setPosition (target) ? (off_t) target : (off_t) -1;
}
