#pragma once

#include "support/JucePrinters.h"

#include <functional>

namespace testing_support
{
    /** Points HOME at a fresh temporary folder for the object's lifetime, so
        that the data folder, the stores and the settings file of the code
        under test live there. The XDG variables are cleared and restored.
        Message thread (the test thread) only. */
    class TemporaryHome
    {
    public:
        TemporaryHome();
        ~TemporaryHome();

        juce::File getHome() const                 { return home; }

        /** Where the program keeps its data below this home. */
        juce::File getDataFolder() const;

    private:
        juce::File home;
        juce::StringPairArray savedEnvironment;

        JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
    };

    /** A fresh temporary folder, deleted with its content by the destructor. */
    class TemporaryFolder
    {
    public:
        TemporaryFolder();
        ~TemporaryFolder();

        juce::File getFolder() const               { return folder; }
        juce::File getChildFile (const juce::String& name) const { return folder.getChildFile (name); }

    private:
        juce::File folder;

        JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
    };

    /** Runs the message loop until done() is true or the time-out passes;
        returns done()'s last answer. Call on the message thread. */
    bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs = 5000);

    /** Runs the message loop for the given time. */
    void runMessageLoopFor (int milliseconds);

    /** n bytes of letters that do not repeat within a chunk, so a misplaced or
        lost chunk shows in a comparison. */
    juce::MemoryBlock patternBytes (size_t n);

    /** Every entry below the folder, hidden ones too, as sorted relative paths:
        a left-over temporary file shows. */
    juce::StringArray listTree (const juce::File& folder);
}
