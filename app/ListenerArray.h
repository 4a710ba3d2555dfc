#pragma once

#include <juce_core/juce_core.h>

/** An array of listener pointers that the program calls in one fixed way:

    - adding ignores nullptr and a pointer that is already present;
    - a call goes from the last added entry to the first, reading the size
      again before every step, so an entry that removes itself (or others)
      during a call never makes the pass read past the end.

    The array is not locked. Owners fill it before other threads call through
    it, or touch it from one thread only; each owner says which in its own
    comment. An array that changes while another thread calls through it is a
    LockedListenerArray (below). The listeners are not owned.
*/
template <typename ListenerType>
class ListenerArray
{
public:
    void add (ListenerType* listener)
    {
        if (listener != nullptr && ! listeners.contains (listener))
            listeners.add (listener);
    }

    void remove (ListenerType* listener)        { listeners.removeFirstMatchingValue (listener); }
    void clear()                                { listeners.clear(); }

    bool contains (ListenerType* listener) const noexcept { return listeners.contains (listener); }
    int size() const noexcept                   { return listeners.size(); }
    bool isEmpty() const noexcept               { return listeners.isEmpty(); }
    ListenerType* operator[] (int index) const noexcept { return listeners[index]; }

    /** Calls fn (listener) on every entry, last added first. */
    template <typename Callback>
    void call (Callback&& fn) const
    {
        for (int index = listeners.size(); index > 0;)
        {
            --index;

            if (index >= listeners.size())
            {
                index = listeners.size() - 1;

                if (index < 0)
                    return;
            }

            if (auto* listener = listeners.getUnchecked (index))
                fn (*listener);
        }
    }

private:
    juce::Array<ListenerType*> listeners;
};

/** A ListenerArray that other threads call through while its owner changes
    it, as a script job's worker calls the application while the job list
    takes the application out.

    Calls run under a read lock: several threads may call at once, and a
    listener may call through the array again. Changes take the write lock,
    so once a removal has returned, no call is inside the removed listener and
    none reaches it any more. A listener that removes itself during a call
    does so at once when no other thread is calling.
*/
template <typename ListenerType>
class LockedListenerArray
{
public:
    void add (ListenerType* listener)
    {
        const juce::ScopedWriteLock writing (lock);
        listeners.add (listener);
    }

    void remove (ListenerType* listener)
    {
        const juce::ScopedWriteLock writing (lock);
        listeners.remove (listener);
    }

    /** Removes the listener once no other thread is calling, waiting at most
        timeoutMs for that; false (and the listener still there) when calls
        went on all that time. */
    bool removeWithin (ListenerType* listener, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

        while (! lock.tryEnterWrite())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            juce::Thread::sleep (1);
        }

        listeners.remove (listener);
        lock.exitWrite();
        return true;
    }

    bool contains (ListenerType* listener) const        { const juce::ScopedReadLock reading (lock); return listeners.contains (listener); }
    int size() const                                    { const juce::ScopedReadLock reading (lock); return listeners.size(); }
    bool isEmpty() const                                { const juce::ScopedReadLock reading (lock); return listeners.isEmpty(); }

    /** Calls fn (listener) on every entry, in ListenerArray's order. */
    template <typename Callback>
    void call (Callback&& fn) const
    {
        const juce::ScopedReadLock reading (lock);
        listeners.call (std::forward<Callback> (fn));
    }

private:
    ListenerArray<ListenerType> listeners;
    juce::ReadWriteLock lock;
};
