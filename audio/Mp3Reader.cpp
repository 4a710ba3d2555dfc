#include "audio/Mp3Reader.h"

#include "audio/Mp3Search.h"
#include "audio/SimdKernels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{
    /** The bytes of the stream's first MPEG audio frame header and what
        follows it: enough for a Xing, Info or VBRI frame. */
    struct FirstFrame
    {
        unsigned char bytes[64] = {};
        bool found = false;

        FirstFrame (juce::InputStream& in, juce::int64 position)
        {
            found = in.setPosition (position) && in.read (bytes, 4) == 4 && isHeader (bytes);

            if (found)
                in.read (bytes + 4, (int) sizeof (bytes) - 4);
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

    /** The decoder's errors that mean the bytes where it stands are no
        frame (or a tag whose size the bytes after it do not bear out): the
        search takes over there. */
    bool searchesOn (int error)
    {
        return error == MPG123_OUT_OF_SYNC || error == MPG123_RESYNC_FAIL || error == MPG123_LSEEK_FAILED;
    }
}

Mp3Reader::Mp3Reader (juce::InputStream* source, juce::String& error, StopCheck stop)
    : MeasuredReader (source, "MP3 file", std::move (stop)), buffered (source, 1 << 16, false)
{
    usesFloatingPointData = true;

    // What a copy is written with, as before: floats of 32 bits.
    bitsPerSample = 32;

    int status = MPG123_OK;

    // Only floats are asked for, at every rate the library decodes, in
    // mono and in stereo: the library never converts, so a change in the
    // stream shows as a new format. The library never searches for a frame
    // itself: it stops where the bytes are not one, and the search (which
    // judges tags by what follows them and names what is not audio) finds
    // the next. An ID3v2 tag is skipped unparsed: the library would
    // allocate the size it claims (up to 256 MiB) before reading a byte of
    // it.
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates (&rates, &rateCount);

    if ((handle = mpg123_new (nullptr, &status)) == nullptr
        || mpg123_param2 (handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_NO_RESYNC, 0.0) != MPG123_OK
        || mpg123_param2 (handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0) != MPG123_OK
        || mpg123_format_none (handle) != MPG123_OK
        || mpg123_replace_reader_handle (handle, readCallback, seekCallback, nullptr) != MPG123_OK)
    {
        error = "the MPEG audio decoder cannot be set up";
        return;
    }

    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    long rate = 0;
    int channels = 0;

    // The decoder starts at the first frame the search finds, so that the
    // bytes before it are judged like any others. A stream of free bit
    // rate, whose frames say no length, is left to the decoder's own search.
    const auto first = Mp3Search::next (buffered, 0, input->getTotalLength(), [this] { return stopAsked(); });
    const bool counted = first.frame >= 0 && FirstFrame (buffered, first.frame).countsFrames();
    bool opened = first.frame >= 0 && openAt (first.frame, rate, channels);

    if (opened)
        noteNonAudio (first.frame - first.tagBytes, false);
    else if (! stopAsked())
        opened = openAt (0, rate, channels);

    if (! opened)
    {
        error = "no MPEG audio frame is found in it";
        return;
    }

    numChannels = (unsigned) channels;
    sampleRate = (double) rate;

    // A layer III frame of 1152 frames takes at least 24 bytes. Without a
    // frame count the library's length is a guess from the file's size.
    const auto length = (juce::int64) mpg123_length (handle);
    setLength (counted && base == first.frame && length >= 0 ? length : -1, input->getTotalLength(), 1152 / 24);

    if (! counted && length > 0)
        lengthInSamples = std::min (lengthInSamples, length);
}

Mp3Reader::~Mp3Reader()
{
    if (handle != nullptr)
        mpg123_delete (handle);
}

bool Mp3Reader::openAt (juce::int64 position, long& rate, int& channels)
{
    int encoding = 0;
    mpg123_close (handle);
    base = position;

    return buffered.setPosition (position) && mpg123_open_handle (handle, this) == MPG123_OK
        && mpg123_getformat (handle, &rate, &channels, &encoding) == MPG123_OK
        && encoding == MPG123_ENC_FLOAT_32 && channels >= 1 && channels <= 2 && rate > 0;
}

bool Mp3Reader::skipNonAudio()
{
    // The run starts where the last frame the decoder took ends, or at a
    // header of another layout that the frames after it do not bear out.
    auto start = std::exchange (doubtfulFrame, -1);
    auto from = start + 1;

    if (start < 0)
    {
        const auto resumed = buffered.getPosition();
        start = std::min (resumed, base + (juce::int64) mpg123_framepos (handle));
        unsigned char header[4] = {};

        if (start >= base && buffered.setPosition (start) && buffered.read (header, 4) == 4)
            start = std::min (resumed, start + Mp3Search::frameBytes (header));

        start = from = std::max (base, start);
    }

    const auto found = Mp3Search::next (buffered, from, input->getTotalLength(), [this] { return stopAsked(); });

    if (found.stopped)
        return false;

    const auto end = found.frame >= 0 ? found.frame : input->getTotalLength();
    const auto bytes = end - start - found.tagBytes;
    noteNonAudio (bytes, found.frame < 0);

    // Within the stream, as many frames as the run's bytes hold of the
    // frames after it are missed, and no more.
    unsigned char header[4] = {};

    if (found.frame >= 0 && bytes > 0 && buffered.setPosition (found.frame) && buffered.read (header, 4) == 4)
        if (const int frameLength = Mp3Search::frameBytes (header); frameLength > 0)
            framesInNonAudio += (bytes + frameLength - 1) / frameLength * (juce::int64) mpg123_spf (handle);

    return found.frame >= 0 && resumeAt (found.frame);
}

void Mp3Reader::noteNonAudio (juce::int64 bytes, bool atEnd)
{
    // A run within a few frames' bytes is the decoder's own business.
    if (bytes <= 4096)
        return;

    // A file of many runs is named by its first few and a sum of the rest.
    if (nonAudio.size() < namedRuns)
    {
        nonAudio.push_back ({ bytes, handedOut, atEnd });
    }
    else
    {
        ++moreRuns;
        moreBytes += bytes;
    }
}

bool Mp3Reader::resumeAt (juce::int64 frame)
{
    long rate = 0;
    int channels = 0;

    if (! openAt (frame, rate, channels))
    {
        finishReason = "the rest cannot be decoded (" + juce::String (mpg123_strerror (handle)) + ")";
        return false;
    }

    if (channels != (int) numChannels || (double) rate != sampleRate)
    {
        finishReason = "the stream goes on with " + describeLayout (channels, (double) rate) + " where it starts with "
                     + describeLayout ((int) numChannels, sampleRate);
        return false;
    }

    return true;
}

int Mp3Reader::decode (float* const* planes, int wanted)
{
    const int channels = (int) numChannels;
    interleaved.resize ((size_t) (wanted * channels));

    // Each read takes input, so this ends with the file; a read may give
    // nothing yet (a frame the gapless start drops whole).
    while (! finished)
    {
        if (std::exchange (searchNeeded, false))
        {
            finished = ! skipNonAudio();
            continue;
        }

        size_t bytes = 0;
        const int status = readFrames (interleaved.data(), interleaved.size(), bytes);

        if (status == MPG123_NEW_FORMAT)
        {
            long rate = 0;
            int newChannels = 0, encoding = 0;
            mpg123_getformat (handle, &rate, &newChannels, &encoding);

            // Another layout is believed only where the frames after its
            // header bear it out; else the header is bytes that are not audio.
            const bool changed = newChannels != channels || (double) rate != sampleRate;
            const auto at = base + (juce::int64) mpg123_framepos (handle);

            if (changed && ! Mp3Search::frameAt (buffered, at, input->getTotalLength()))
            {
                doubtfulFrame = at;
                searchNeeded = true;
            }
            else if (changed)
            {
                finished = true;
                finishReason = "the stream goes on with " + describeLayout (newChannels, (double) rate) + " where it starts with "
                             + describeLayout (channels, sampleRate);
            }
        }
        else if (status != MPG123_OK && status != MPG123_DONE && searchesOn (mpg123_errcode (handle)) && ! stopAsked())
        {
            searchNeeded = true;
        }
        else if (status != MPG123_OK)
        {
            finished = true;

            if (status != MPG123_DONE && ! stopAsked())
                finishReason = "the rest cannot be decoded (" + juce::String (mpg123_strerror (handle)) + ")";
        }

        // What came before the change or the error is the stream's own.
        if (const int frames = (int) (bytes / (sizeof (float) * (size_t) channels)); frames > 0)
        {
            for (int c = 0; c < channels; ++c)
                for (int f = 0; f < frames; ++f)
                    planes[c][f] = interleaved[(size_t) (f * channels + c)];

            handedOut += frames;
            return frames;
        }
    }

    end (finishReason);
    return 0;
}

juce::String Mp3Reader::describeNonAudio (const juce::String& fileName) const
{
    juce::StringArray runs;

    for (const auto& run : nonAudio)
    {
        // Before the first frame of audio, a run has no time to be named by.
        const bool atStart = ! run.atEnd && run.frame == 0;
        runs.add ("\"" + fileName + "\" " + (run.atEnd ? "ends with " : atStart ? "starts with " : "holds ")
                  + juce::File::descriptionOfSizeInBytes (run.bytes) + " that are not audio"
                  + (run.atEnd || atStart ? juce::String() : " at " + juce::String ((double) run.frame / sampleRate, 1) + " s"));
    }

    if (moreRuns > 0)
        runs.add ("\"" + fileName + "\" holds " + juce::String (moreRuns) + " more runs of bytes that are not audio, "
                  + juce::File::descriptionOfSizeInBytes (moreBytes) + " in all");

    return runs.joinIntoString ("; ");
}

int Mp3Reader::readFrames (float* out, size_t wanted, size_t& bytes)
{
    const auto channels = (size_t) numChannels;
    size_t done = 0;
    int status = MPG123_OK;

    while (done < wanted)
    {
        if (pendingAt < pending.size())
        {
            const auto n = std::min (wanted - done, pending.size() - pendingAt);
            std::copy_n (pending.data() + pendingAt, n, out + done);
            pendingAt += n;
            done += n;
            continue;
        }

        // A frame is judged whole before any of it is handed out.
        unsigned char* audio = nullptr;
        size_t frameBytes = 0;

        if ((status = mpg123_decode_frame (handle, nullptr, &audio, &frameBytes)) != MPG123_OK)
            break;

        const auto count = frameBytes / sizeof (float);
        takeFrame (reinterpret_cast<const float*> (audio), count, handedOut + (juce::int64) (done / channels), out + done, wanted - done);
        done += std::min (count, wanted - done);
    }

    bytes = done * sizeof (float);
    return status;
}

void Mp3Reader::takeFrame (const float* samples, size_t count, juce::int64 position, float* out, size_t room)
{
    const auto channels = (size_t) numChannels;
    const bool beyond = simdKernels().largestMagnitude (samples, (int) count) > brokenFrameLevel;

    const auto frames = (juce::int64) (count / channels);
    const auto silent = beyond ? frames : std::min (tailLeft, frames);
    tailLeft = beyond ? brokenTail : tailLeft - silent;
    silenced += silent;

    if (beyond && brokenFrames++ == 0)
        firstBroken = position;

    // The silent part comes first: a broken frame whole, or the tail of one.
    const auto zeros = (size_t) silent * channels;
    auto put = [&] (float* to, size_t from, size_t n)
    {
        const auto quiet = std::min (n, zeros > from ? zeros - from : 0);
        std::fill_n (to, quiet, 0.0f);
        std::copy_n (samples + from + quiet, n - quiet, to + quiet);
    };

    const auto now = std::min (count, room);
    put (out, 0, now);
    pending.resize (count - now);
    pendingAt = 0;
    put (pending.data(), now, count - now);
}

juce::String Mp3Reader::describeDamage (const juce::String& fileName) const
{
    if (brokenFrames == 0)
        return {};

    const auto at = juce::String ((double) firstBroken / sampleRate, 3) + " s";
    return "\"" + fileName + "\" holds " + (brokenFrames == 1 ? "1 broken frame at " + at : juce::String (brokenFrames) + " broken frames, the first at " + at)
         + " (samples beyond " + juce::String ((int) brokenFrameLevel) + " times full scale): "
         + juce::String ((double) silenced / sampleRate, 3) + " s are read as silence";
}

mpg123_ssize_t Mp3Reader::readCallback (void* self, void* buffer, size_t bytes)
{
    auto& reader = *static_cast<Mp3Reader*> (self);

    // A failed read ends the decoder's call, wherever it is in its search.
    if (reader.stopAsked())
        return -1;

    const auto wanted = (int) std::min<size_t> (bytes, 1 << 20);
    return wanted > 0 ? std::max (0, reader.buffered.read (buffer, wanted)) : 0;
}

bool Mp3Reader::tagClaimFails (juce::int64 claimEnd)
{
    const auto at = buffered.getPosition();
    unsigned char header[10] = {};
    const bool afterTagHeader = at >= base + 10 && buffered.setPosition (at - 10) && buffered.read (header, 10) == 10
                             && std::memcmp (header, "ID3", 3) == 0;
    const bool fails = afterTagHeader && ! Mp3Search::claimHolds (buffered, claimEnd, buffered.getTotalLength());
    buffered.setPosition (at);
    return fails;
}

off_t Mp3Reader::seekCallback (void* self, off_t offset, int whence)
{
    // The decoder's stream starts at base.
    auto& reader = *static_cast<Mp3Reader*> (self);
    auto& in = reader.buffered;
    const juce::int64 origin = whence == SEEK_SET ? reader.base : whence == SEEK_CUR ? in.getPosition() : in.getTotalLength();
    const juce::int64 target = origin + (juce::int64) offset;

    // The decoder skips an ID3v2 tag by the size it claims: a claim that
    // the bytes where it ends do not bear out is refused, and the search
    // judges the tag instead.
    if (whence == SEEK_CUR && offset > 0 && reader.tagClaimFails (target))
        return (off_t) -1;

    return target >= reader.base && target <= in.getTotalLength() && in.setPosition (target) ? (off_t) (target - reader.base) : (off_t) -1;
}
