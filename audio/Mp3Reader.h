#pragma once

#include "audio/MeasuredReader.h"

#include <mpg123.h>

#include <vector>

/** libmpg123 on the file: every MPEG version (1, 2, 2.5) and layer (I, II,
    III), gapless where the encoder's tag names its delay and padding. The
    audio ends where the decoder's does, whatever a Xing or Info frame
    counts; a frame that changes the rate or the channel count ends it
    there, with the reason, when the frame after it bears the change out.
    Every stretch that is no frame (before, between or after the frames) is
    judged by Mp3Search, never by the decoder. Only a Xing, Info or VBRI
    frame count is a claim of length: the estimate from the file's size
    serves progress alone. A broken frame is handed out as silence, as long
    as it lasts, and named.

    Used on one thread (the level engine's worker).
*/
class Mp3Reader final : public MeasuredReader
{
public:
    /** Finds the first frame; error says why when there is none. */
    Mp3Reader (juce::InputStream* source, juce::String& error, StopCheck stop = {});
    ~Mp3Reader() override;

    /** "… ends with 8.4 MB that are not audio", "… holds 2.1 MB that are
        not audio at 10.0 s": the runs of bytes between or after the frames
        that are neither frames nor tags, as far as the audio was read. */
    juce::String describeNonAudio (const juce::String& fileName) const override;

    /** "… holds 2 broken frames, the first at 1.920 s (samples beyond 8
        times full scale): 0.072 s are read as silence". */
    juce::String describeDamage (const juce::String& fileName) const override;

    /** A frame with a sample beyond this many times full scale (+18 dB) is
        broken: encodes of masters clipped as hard as they go peak near 2.4
        times (+7.8 dB), while zeroed bytes in a layer II frame make its
        scale factors the largest, most often a burst of 10 to 40 times.
        libmpg123 checks no frame's data (not even its CRC) and reports no
        broken frame, so its samples are all there is to judge it by. */
    static constexpr float brokenFrameLevel = 8.0f;

    /** The sample frames after a broken frame that still carry it, also
        read as silence: the synthesis filter's memory (512) and layer
        III's overlap (576). */
    static constexpr int brokenTail = 1152;

protected:
    int decode (float* const* planes, int wanted) override;

private:
    /** Opens the decoder on the stream as if it started at position: the
        first frame the search finds (the file's start for a stream of free
        bit rate), or one found after bytes that are not audio. */
    bool openAt (juce::int64 position, long& rate, int& channels);

    /** Where the decoder met bytes that are no frame (it never searches
        itself: it would take them one at a time, and take a header found
        among them for a frame): finds the next frame in large reads that
        ask for a stop, and names the bytes before it; false when no frame
        follows. */
    bool skipNonAudio();

    /** Keeps a run of bytes that are not audio to be named. */
    void noteNonAudio (juce::int64 bytes, bool atEnd);

    /** Reopens the decoder at a frame found by the search; false when the
        stream goes on in another layout (the reason is kept). */
    bool resumeAt (juce::int64 frame);

    /** True when the decoder, just past an ID3v2 tag's header, would skip
        to claimEnd where the bytes do not bear the claim out. */
    bool tagClaimFails (juce::int64 claimEnd);

    /** As mpg123_read, into wanted floats: decodes frame by frame, and hands
        out a broken frame and its tail as silence. */
    int readFrames (float* out, size_t wanted, size_t& bytes);

    /** Judges a decoded frame that starts at the frame position given, and
        puts it into out and (what does not fit) into pending. */
    void takeFrame (const float* samples, size_t count, juce::int64 position, float* out, size_t room);

    static mpg123_ssize_t readCallback (void* self, void* buffer, size_t bytes);
    static off_t seekCallback (void* self, off_t offset, int whence);

    /** A run of bytes that are neither frames nor tags. */
    struct NonAudio
    {
        juce::int64 bytes = 0, frame = 0;   // its size, and the audio frames before it
        bool atEnd = false;
    };

    juce::BufferedInputStream buffered;   // the decoder's and the search's reads of the input
    mpg123_handle* handle = nullptr;
    std::vector<float> interleaved;
    juce::int64 base = 0;        // where the stream the decoder reads starts in the file
    juce::int64 handedOut = 0;   // the frames decode() has given so far
    static constexpr size_t namedRuns = 3;
    std::vector<NonAudio> nonAudio;        // the first namedRuns runs
    juce::int64 moreRuns = 0, moreBytes = 0;
    bool searchNeeded = false;   // the decoder met bytes that are no frame: search before it reads again
    juce::int64 doubtfulFrame = -1;   // a header of another layout that no frame after it bears out
    std::vector<float> pending;            // the rest of the frame last decoded, not yet handed out
    size_t pendingAt = 0;
    juce::int64 brokenFrames = 0, firstBroken = -1;   // and the frame position of the first
    juce::int64 silenced = 0, tailLeft = 0;           // frames read as silence; those of the tail still to come
    bool finished = false;       // the decoder has nothing more (the samples last handed out were its last)
    juce::String finishReason;   // why, when it ended early
};
