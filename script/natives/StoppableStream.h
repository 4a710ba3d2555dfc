#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Reads a source stream in large blocks and ends early when asked to stop:
    shouldStop is asked before every block is fetched, and once it says yes
    the stream gives nothing more and wasStopped() is true. Readers that take
    a few bytes at a time (juce::SHA256 takes 64) then cost one source read
    and one stop check per block. The reader's thread only.
*/
class StoppableStream final : public juce::InputStream
{
public:
    static constexpr int blockSize = 1 << 20;

    StoppableStream (juce::InputStream& sourceStream, std::function<bool()> stopCheck)
        : source (sourceStream), shouldStop (std::move (stopCheck)), position (sourceStream.getPosition())
    {
    }

    bool wasStopped() const noexcept                { return stopped; }

    /** True once the source had nothing more to give (not a stop). */
    bool sourceEnded() const noexcept               { return ended; }

    juce::int64 getTotalLength() override           { return source.getTotalLength(); }
    juce::int64 getPosition() override              { return position; }
    bool isExhausted() override                     { return stopped || (next == end && source.isExhausted()); }

    bool setPosition (juce::int64 newPosition) override
    {
        if (! source.setPosition (newPosition))
            return false;

        position = source.getPosition();
        next = end = 0;
        ended = false;
        return true;
    }

    int read (void* destination, int bytes) override
    {
        auto* out = static_cast<char*> (destination);
        int done = 0;

        while (done < bytes)
        {
            if (next == end && ! refill())
                break;

            const auto n = juce::jmin (bytes - done, end - next);
            std::memcpy (out + done, buffer.getData() + next, (size_t) n);
            next += n;
            done += n;
        }

        position += done;
        return done;
    }

private:
    bool refill()
    {
        if (stopped || (shouldStop != nullptr && shouldStop()))
        {
            stopped = true;
            return false;
        }

        // A small source (most archive entries) needs no whole block.
        if (capacity == 0)
        {
            const auto total = source.getTotalLength();
            capacity = total > 0 ? (int) juce::jmin ((juce::int64) blockSize, total + 1) : blockSize;
            buffer.allocate ((size_t) capacity, false);
        }

        next = 0;
        end = juce::jmax (0, source.read (buffer.getData(), capacity));
        ended = end == 0;
        return end > 0;
    }

    juce::InputStream& source;
    std::function<bool()> shouldStop;
    juce::HeapBlock<char> buffer;
    int capacity = 0, next = 0, end = 0;
    juce::int64 position;
    bool stopped = false, ended = false;
};
