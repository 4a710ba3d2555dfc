/*
 * Copies, compares and releases nested juce::var values with lists on the heap in place of native
 * recursion, so that deeply nested arrays and plain objects do not use up the stack. Both clone
 * functions run cloneIteratively and differ in how they treat a value that holds itself and in how
 * many values they allow. arraysEqual walks pairs of arrays in the same manner. release gathers
 * the releases that arrive on a thread while it is deleting there, and deletes those objects in a
 * loop.
 */
#include "KorvantixJuceFixes.h"

#include <limits>
#include <typeinfo>
#include <unordered_set>
#include <vector>

namespace korvantix::juce_fixes
{
    namespace
    {
        enum class CloneOutcome { done, holdsItself, tooLarge };

        // Arrays and plain objects are copied here; any other object (a script
        // function) makes its own copy, as it always did.
        const void* containerOf (const juce::var& value)
        {
            if (auto* array = value.getArray())
                return array;

            // Only the exact type counts: copying a subclass as a plain DynamicObject would lose
            // whatever the subclass adds.
            if (auto* object = value.getDynamicObject())
                if (typeid (*object) == typeid (juce::DynamicObject))
                    return object;

            return nullptr;
        }

        int sizeOf (juce::var& container)
        {
            if (auto* array = container.getArray())
                return array->size();

            return container.getDynamicObject()->getProperties().size();
        }

        // The reference points into the container's own storage. The walk replaces elements but
        // adds and removes none, so the slots kept in its open list stay valid.
        juce::var& elementOf (juce::var& container, int index)
        {
            if (auto* array = container.getArray())
                return array->getReference (index);

            return *container.getDynamicObject()->getProperties().getVarPointerAt (index);
        }

        // A copy walked with a list of its own instead of the native stack. Each
        // open copy still refers to the original's elements until they are
        // replaced by copies of their own, one after another. A part that holds
        // itself is refused, or left shared with the original.
        CloneOutcome cloneIteratively (const juce::var& original, juce::var& copy,
                                       bool refuseWhatHoldsItself, std::size_t maximumValues)
        {
            struct Open { const void* original; juce::var* copy; int next; };
            std::vector<Open> open;
            // Holds the containers from the root down to the one being walked, by their original
            // addresses. A container met twice side by side is therefore no cycle: [x, x] gets two
            // separate copies of x.
            std::unordered_set<const void*> onPath;
            std::size_t values = 1;

            const auto enter = [&] (juce::var& slot) -> CloneOutcome
            {
                const auto* container = containerOf (slot);

                if (onPath.count (container) != 0)
                    return refuseWhatHoldsItself ? CloneOutcome::holdsItself : CloneOutcome::done;

                // Counted before the container is copied, so an oversized one costs no memory.
                // Cloning [1, [2, 3]] starts at 1 and adds 1 + 2 for the outer array and 1 + 2 for
                // the inner, 7 in all; a maximum of 6 stops at the inner array.
                values += 1 + (std::size_t) sizeOf (slot);

                if (values > maximumValues)
                    return CloneOutcome::tooLarge;

                if (auto* array = slot.getArray())
                {
                    juce::Array<juce::var> elements (*array);
                    slot = juce::var (std::move (elements));
                }
                else
                {
                    slot = juce::var (new juce::DynamicObject (*slot.getDynamicObject()));
                }

                onPath.insert (container);
                open.push_back ({ container, &slot, 0 });
                return CloneOutcome::done;
            };

            copy = original;

            if (containerOf (copy) == nullptr)
            {
                if (auto* object = copy.getDynamicObject())
                    copy = object->clone().get();

                return CloneOutcome::done;
            }

            if (const auto outcome = enter (copy); outcome != CloneOutcome::done)
                return outcome;

            while (! open.empty())
            {
                auto& top = open.back();

                if (top.next >= sizeOf (*top.copy))
                {
                    onPath.erase (top.original);
                    open.pop_back();
                    continue;
                }

                // The index moves on before enter runs, so the parent resumes at the following
                // element once the child is popped.
                auto& element = elementOf (*top.copy, top.next++);

                if (containerOf (element) != nullptr)
                {
                    // The element stays as it is: for an array a that holds only itself, the copy
                    // is a new array whose one element is the original a.
                    if (onPath.count (containerOf (element)) != 0 && ! refuseWhatHoldsItself)
                        continue;

                    // enter may grow the list, which moves top.
                    if (const auto outcome = enter (element); outcome != CloneOutcome::done)
                        return outcome;
                }
                else if (auto* object = element.getDynamicObject())
                {
                    element = object->clone().get();
                }
            }

            return CloneOutcome::done;
        }

        // Takes an object whose count is already zero. Raising it to one and dropping it again
        // makes decReferenceCount delete it.
        void deleteUnreferenced (juce::ReferenceCountedObject* object) noexcept
        {
            object->incReferenceCount();
            object->decReferenceCount();
        }
    }

    juce::var cloneWithoutRecursion (const juce::var& original)
    {
        juce::var copy;
        cloneIteratively (original, copy, false, std::numeric_limits<std::size_t>::max());
        return copy;
    }

    juce::String cloneForScript (const juce::var& original, juce::var& copy)
    {
        // cloneIteratively may stop with a half-made value, so the caller's copy is assigned only
        // after done and keeps its old value on an error.
        juce::var made;

        switch (cloneIteratively (original, made, true, (std::size_t) maximumClonedValues))
        {
            case CloneOutcome::holdsItself:
                return "Execution error: clone() of a value that holds itself";

            case CloneOutcome::tooLarge:
                return "Execution error: clone() would copy more than " + juce::String (maximumClonedValues) + " values";

            case CloneOutcome::done:
                break;
        }

        copy = made;
        return {};
    }

    bool arraysEqual (const juce::Array<juce::var>* first, const juce::Array<juce::var>* second)
    {
        if (first == second)
            return true;

        if (first == nullptr || second == nullptr || first->size() != second->size())
            return false;

        struct Pair { const juce::Array<juce::var>* mine; const juce::Array<juce::var>* other; int next; };
        std::vector<Pair> open { { first, second, 0 } };

        while (! open.empty())
        {
            auto& top = open.back();

            if (top.next >= top.mine->size())
            {
                open.pop_back();
                continue;
            }

            const auto& mine = top.mine->getReference (top.next);
            const auto& other = top.other->getReference (top.next);
            // Advanced before the push below, which may move the list and leave top dangling. The
            // sizes of a pair were found equal before it was pushed, so next fits both arrays.
            ++top.next;

            auto* mineArray = mine.getArray();
            auto* otherArray = other.getArray();

            if (mineArray != nullptr && otherArray != nullptr)
            {
                if (mineArray == otherArray)
                    continue;

                if (mineArray->size() != otherArray->size())
                    return false;

                open.push_back ({ mineArray, otherArray, 0 });
                continue;
            }

            // At most one of them is an array here: one step, no descent.
            if (! (other == mine))
                return false;
        }

        return true;
    }

    void release (juce::ReferenceCountedObject* object) noexcept
    {
        if (object == nullptr || ! object->decReferenceCountWithoutDeleting())
            return;

        // The queue lives on the outermost release's stack: a thread_local
        // with a destructor would be gone while values held by statics and by
        // a thread's last frames are still released.
        thread_local std::vector<juce::ReferenceCountedObject*>* pending = nullptr;

        if (pending != nullptr)
        {
            // Reached when a destructor run by the outer call releases something. If a holds b and
            // b holds c, deleting a queues b, and deleting b from the loop queues c, instead of
            // one destructor running inside the other.
            pending->push_back (object);
            return;
        }

        std::vector<juce::ReferenceCountedObject*> unreferenced;
        pending = &unreferenced;
        deleteUnreferenced (object);

        while (! unreferenced.empty())
        {
            auto* next = unreferenced.back();
            unreferenced.pop_back();
            deleteUnreferenced (next);
        }

        // Cleared before the vector goes away, or the next release on this thread would push into
        // a dead list.
        pending = nullptr;
    }
}
