/*
 * Turns a codec's piecewise decoding into forward-only reads: open picks the codec's reader,
 * setLength bounds its claim, and readSamples pulls frames through decode into the caller's
 * channels. The count of decoded frames ties these together, being the read position and, once end
 * has latched, the real length. The expected length and the early-end text come from that state,
 * so they speak only for what has been read so far.
 */
#include "audio/MeasuredReader.h"

#include "audio/FlacReader.h"
#include "audio/Float64Reader.h"
#include "audio/Mp3Reader.h"
#include "audio/OggReader.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
    juce::String seconds (juce::int64 frames, double rate)
    {
        // A rate of 0 gives "0.0 s" instead of a division by zero; 66150 frames at 44100 Hz give
        // "1.5 s".
        return juce::String (rate > 0 ? (double) frames / rate : 0.0, 1) + " s";
    }
}

juce::String MeasuredReader::channelWord (int channels)
{
    return juce::String (channels) + (channels == 1 ? " channel" : " channels");
}

juce::String MeasuredReader::describeLayout (int channels, double rate)
{
    return channelWord (channels) + " at " + juce::String ((juce::int64) rate) + " Hz";
}

//==============================================================================
MeasuredReader::MeasuredReader (juce::InputStream* source, const juce::String& formatName, StopCheck stopToUse)
    : juce::AudioFormatReader (source, formatName), stop (std::move (stopToUse))
{
}

MeasuredReader::~MeasuredReader() = default;

std::unique_ptr<MeasuredReader> MeasuredReader::open (const juce::File& file, const juce::String& container, juce::String& error)
{
    // A file that cannot be opened arrives as a null stream, which the overload turns into the
    // error text.
    return open (file.createInputStream(), container, error);
}

// The error must come in empty: nothing here clears it, and any text in it after construction
// discards the reader.
std::unique_ptr<MeasuredReader> MeasuredReader::open (std::unique_ptr<juce::InputStream> stream, const juce::String& container,
                                                      juce::String& error, StopCheck stop)
{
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
        reader = std::make_unique<Mp3Reader> (stream.release(), error, stop);
    else
        error = "it is not FLAC, Ogg or MP3";

    // Mp3Reader gets its own copy of the stop check because its constructor already searches the
    // stream; a reader built without one receives it here. An unknown container has set the error,
    // so the null reader is never dereferenced.
    if (error.isNotEmpty())
        reader.reset();
    else if (reader->stop == nullptr)
        reader->stop = std::move (stop);

    return reader;
}

std::unique_ptr<MeasuredReader> MeasuredReader::openFloat64 (const juce::File& file, juce::int64 dataStart, juce::int64 claimedFrames,
                                                             juce::int64 heldFrames, int channels, double sampleRate, bool bigEndian)
{
    auto stream = file.createInputStream();

    // Null is the only sign of failure here, as there is no error text to fill.
    if (stream == nullptr || channels < 1)
        return {};

    return std::make_unique<Float64Reader> (stream.release(), dataStart, claimedFrames, heldFrames, channels, sampleRate, bigEndian);
}

void MeasuredReader::end (const juce::String& reason)
{
    // The first call wins: a decode that ends with a reason then returns 0, and the plain end() in
    // readSamples must not wipe that reason.
    if (ended)
        return;

    ended = true;
    endReason = reason;
}

void MeasuredReader::setLength (juce::int64 claim, juce::int64 fileBytes, juce::int64 framesPerByte)
{
    // Kept unbounded, so describeEarlyEnd can still report a claim larger than the file could
    // hold.
    claimed = claim;
    const auto bytes = std::max<juce::int64> (0, fileBytes);
    // Dividing first keeps the product from overflowing. At 48 frames per byte, 1000 bytes hold at
    // most 48000 frames, so a claim of 60000 is cut to 48000.
    const auto held = bytes > std::numeric_limits<juce::int64>::max() / std::max<juce::int64> (1, framesPerByte)
                          ? std::numeric_limits<juce::int64>::max()
                          : bytes * framesPerByte;
    lengthInSamples = claim >= 0 ? std::min (claim, held) : held;
}

juce::int64 MeasuredReader::expectedLength() const
{
    if (ended)
        return decoded;

    if (lengthInSamples > decoded)
        return lengthInSamples;

    const auto total = (double) input->getTotalLength(), at = (double) input->getPosition();
    // With 1000 frames decoded from 400 of 1000 bytes, the other 600 bytes add 1500. An unknown
    // total or a position of 0 adds nothing, and the cap keeps the cast in range.
    const double rest = at > 0 && total > at ? (double) decoded * (total - at) / at : 0.0;
    return decoded + (juce::int64) std::min (rest, 1.0e18);
}

juce::String MeasuredReader::describeNonAudio (const juce::String&) const
{
    return {};
}

juce::String MeasuredReader::describeDamage (const juce::String&) const
{
    return {};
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

    // An MP3 claim of 100000 passes with 98848 frames decoded and warns at 98847. A claim of -1
    // never warns.
    if (claimed > decoded + slack + framesInNonAudio)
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

    // Both loops ask decode for at most 4096 frames, so scratch must hold that many; raising one
    // limit means raising the other.
    if (scratch.getNumChannels() < channels || scratch.getNumSamples() < 4096)
        scratch.setSize (channels, 4096);

    std::vector<float*> planes ((size_t) channels);

    // Frames skipped up to the start are decoded and dropped.
    while (! ended && decoded < startSampleInFile)
    {
        for (int c = 0; c < channels; ++c)
            planes[(size_t) c] = scratch.getWritePointer (c);

        // Skipping from 0 to 10000 asks for 4096, 4096 and 1808 frames if each request is met in
        // full.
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

        // Decode may return fewer frames than asked, so the planes move on by what has arrived and
        // the loop asks again.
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

    // True even when the audio ended and silence filled the rest; hasEnded and framesDecoded tell
    // the two apart.
    return true;
}
