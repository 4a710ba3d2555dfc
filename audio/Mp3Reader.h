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
    serves progress alone.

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
    bool finished = false;       // the decoder has nothing more (the samples last handed out were its last)
    juce::String finishReason;   // why, when it ended early
};
