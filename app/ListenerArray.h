#pragma once

#include <juce_core/juce_core.h>

/** An array of listener pointers that the program calls in one fixed way:

    - adding ignores nullptr and a pointer that is already present;
    - a call goes from the last added entry to the first, reading the size
      again before every step, so an entry that removes itself (or others)
      during a call never makes the pass read past the end.

    The array is not locked. Owners fill it before other threads call through
    it, or touch it from one thread only; each owner says which in its own
    comment. The listeners are not owned.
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
