#include "support/FuzzSupport.h"

#include "platform/juce/AssertionHook.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzing
{
    namespace
    {
        void abortOnAssertion (const char* file, int line)
        {
            // JUCE's JSON parser asserts on some malformed texts before it
            // handles them itself: a number made of a lone "-", and a property
            // name "" (an Identifier is made before it is checked, then refused
            // as "Invalid property name"). Those are no findings.
            const juce::String source (file);

            if (source.endsWith ("juce_Identifier.cpp") || source.endsWith ("juce_JSON.cpp"))
                return;

            std::fprintf (stderr, "JUCE assertion failed: %s:%d\n", file, line);
            std::abort();
        }
    }

    void initialise()
    {
        static const bool done = []
        {
            korvantix::setAssertionHandler (abortOnAssertion);
            return true;
        }();

        juce::ignoreUnused (done);
    }

    juce::String toText (const uint8_t* data, size_t size)
    {
        return juce::String::createStringFromData (data, (int) size);
    }

    const juce::File& scratchFolder()
    {
        // Never destroyed: the exit handler that removes the folder runs
        // after the destructors of statics made before it was registered.
        static const juce::File* const folder = []
        {
            // In memory where there is such a folder: JUCE syncs every file it
            // writes, which on a disk would bound a target to a few runs a second.
            const juce::File memory ("/dev/shm");
            const auto parent = memory.isDirectory() && memory.hasWriteAccess()
                              ? memory : juce::File::getSpecialLocation (juce::File::tempDirectory);
            auto* made = new juce::File (parent.getNonexistentChildFile ("korvantix-fuzz", {}, false));
            made->createDirectory();
            std::atexit ([] { scratchFolder().deleteRecursively(); });
            return made;
        }();

        return *folder;
    }
}
