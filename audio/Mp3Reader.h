#pragma once

#include "audio/MeasuredReader.h"

#include <mpg123.h>

#include <vector>

/** libmpg123 on the file: every MPEG version (1, 2, 2.5) and layer (I, II,
    III), gapless where the encoder's tag names its delay and padding. The
    audio ends where the decoder's does, whatever a Xing or Info frame
    counts; a frame that changes the rate or the channel count ends it
    there, with the reason. Only a Xing, Info or VBRI frame count is a claim
    of length: the estimate from the file's size serves progress alone.

    Used on one thread (the level engine's worker).
*/
class Mp3Reader final : public MeasuredReader
{
public:
    /** Finds the first frame; error says why when there is none. */
    Mp3Reader (juce::InputStream* source, juce::String& error);
    ~Mp3Reader() override;

protected:
    int decode (float* const* planes, int wanted) override;

private:
    static mpg123_ssize_t readCallback (void* self, void* buffer, size_t bytes);
    static off_t seekCallback (void* self, off_t offset, int whence);

    mpg123_handle* handle = nullptr;
    std::vector<float> interleaved;
    bool finished = false;       // the decoder has nothing more (the samples last handed out were its last)
    juce::String finishReason;   // why, when it ended early
};
