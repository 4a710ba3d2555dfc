#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** A fixed ring of entries that any thread hands to one consumer.

    Threads: push may be called from any thread; pushes are serialised by a
    lock on the writing side only, so a producer never waits for the consumer.
    pop and clear are for the one consumer thread (the message thread).
    A ring of numSlots keeps one slot free: at most numSlots - 1 entries wait.
*/
template <typename Entry, int numSlots = 1000>
class HandOverQueue
{
public:
    HandOverQueue() = default;

    /** Copies the entry into a free slot; false (and nothing stored) when the ring is full. */
    bool push (const Entry& entry)
    {
        const juce::ScopedLock writing (writeLock);
        const auto scope = fifo.write (1);

        if (scope.blockSize1 <= 0)
            return false;

        slots[(size_t) scope.startIndex1] = entry;
        return true;
    }

    /** Takes the oldest entry; false when none waits. The slot is emptied. */
    bool pop (Entry& entry)
    {
        const auto scope = fifo.read (1);

        if (scope.blockSize1 <= 0)
            return false;

        auto& slot = slots[(size_t) scope.startIndex1];
        entry = std::move (slot);
        slot = Entry();
        return true;
    }

    int getNumReady() const noexcept        { return fifo.getNumReady(); }
    bool isEmpty() const noexcept           { return getNumReady() == 0; }

    static constexpr int capacity = numSlots - 1;

private:
    juce::AbstractFifo fifo { numSlots };
    std::array<Entry, (size_t) numSlots> slots;
    juce::CriticalSection writeLock;

    JUCE_DECLARE_NON_COPYABLE (HandOverQueue)
};
