/*
 * Gives tests disposable folders, a home directory of their own, a message loop they can run in
 * short steps, and repeatable data. Both folder classes create their folder in the constructor
 * through one helper and delete it in the destructor. TemporaryHome also swaps process-wide
 * environment variables, so code that reads them before it is built or after it is gone sees the
 * real values.
 */
#include "support/TestEnvironment.h"

#include <cstdlib>

namespace testing_support
{
    namespace
    {
        const char* const savedVariables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" };

        juce::File makeTemporaryFolder (const juce::String& prefix)
        {
            // The random 64-bit number keeps test processes that run side by side apart; should
            // the name exist all the same, JUCE appends a number to it.
            auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), {}, false);
            folder.createDirectory();
            return folder;
        }
    }

    TemporaryHome::TemporaryHome()
        : home (makeTemporaryFolder ("kx-home-"))
    {
        for (auto* name : savedVariables)
        {
            // Only variables that were set are stored, so the destructor can tell an unset one,
            // which it unsets again, from one that was set to an empty text.
            if (auto* value = std::getenv (name))
                savedEnvironment.set (name, juce::String::fromUTF8 (value));

            ::unsetenv (name);
        }

        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    TemporaryHome::~TemporaryHome()
    {
        for (auto* name : savedVariables)
        {
            if (savedEnvironment.containsKey (name))
                ::setenv (name, savedEnvironment[name].toRawUTF8(), 1);
            else
                ::unsetenv (name);
        }

        home.deleteRecursively();
    }

    juce::File TemporaryHome::getDataFolder() const
    {
        // The XDG variables are cleared: the program's own rule gives this.
        return home.getChildFile (".config").getChildFile ("korvantix.app_data");
    }

    TemporaryFolder::TemporaryFolder()
        : folder (makeTemporaryFolder ("kx-test-"))
    {
    }

    TemporaryFolder::~TemporaryFolder()
    {
        folder.deleteRecursively();
    }

    bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            // The condition is asked once more at the deadline, so that a change made by the last
            // slice of the loop still counts.
            if (juce::Time::getMillisecondCounter() >= end)
                return done();

            // Short slices of 10 ms let done() be asked again soon after a message has changed
            // something.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return true;
    }

    void runMessageLoopFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    juce::MemoryBlock patternBytes (size_t n)
    {
        juce::MemoryBlock block (n);

        // As 7 and 26 share no factor, the letters run through the whole alphabet before they
        // repeat: a, h, o, v, c and so on, with a period of 26 bytes. A shift by a multiple of 26
        // therefore looks the same.
        for (size_t i = 0; i < n; ++i)
            block[i] = (char) ('a' + (i * 7) % 26);

        return block;
    }

    juce::StringArray listTree (const juce::File& folder)
    {
        juce::StringArray names;

        for (auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            names.add (entry.getRelativePathFrom (folder));

        // The order in which a folder is searched is not fixed; sorting, here with regard to case,
        // makes lists comparable.
        names.sort (false);
        return names;
    }
}
