#pragma once

#include "audio/MeasuredReader.h"

#include <vorbis/vorbisfile.h>

/** libvorbisfile on the file. A chained file is read link after link for
    as long as each link has the first one's layout.

    Used on one thread (the level engine's worker).
*/
class OggReader final : public MeasuredReader
{
public:
    /** Reads the first link's headers; error says why when they cannot be read. */
    OggReader (juce::InputStream* source, juce::String& error);
    ~OggReader() override;

protected:
    int decode (float* const* planes, int wanted) override;

private:
    /** The page headers, walked from the start to the first that is not
        one: the last granule of each link (a link starts with a page
        that begins a stream), summed. -1 when no page ends a packet.
        Walked here rather than by a seekable open, whose search through
        the links leaks what it read of a link that fails. */
    static juce::int64 claimedFrames (juce::InputStream& in);

    static size_t readCallback (void* destination, size_t size, size_t count, void* self);

    OggVorbis_File file {};
    bool opened = false;
    long serial = -1;
};
