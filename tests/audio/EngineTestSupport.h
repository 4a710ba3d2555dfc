#pragma once

// The level engine called as api.call calls it, with a recording progress
// listener and a folder of its own: what the engine suites share.

#include "audio/LevelEngine.h"

#include "TestSignals.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace enginetests
{
    using namespace testsignals;

    /** Records every progress line the engine evaluates, and in which order the listeners heard it. */
    struct RecordingScript : public CoreJSListener
    {
        explicit RecordingScript (juce::String nameToUse = "script", juce::StringArray* orderToUse = nullptr)
            : name (nameToUse), order (orderToUse) {}

        void evaluate (const juce::String& code, juce::var& result) override
        {
            lines.add (code);

            if (order != nullptr)
                order->add (name);

            result = juce::var();
        }

        juce::String name;
        juce::StringArray* order;
        juce::StringArray lines;
    };

    /** Calls the engine as api.call does: two bridge arguments, the name, then the script's. */
    inline juce::var call (LevelEngine& engine, const juce::String& name, juce::Array<juce::var> scriptArguments, bool* handled = nullptr)
    {
        juce::Array<juce::var> arguments { juce::var ("entry"), juce::var ("job"), juce::var (name) };
        arguments.addArray (scriptArguments);
        const NativeArguments args (juce::var(), arguments.getRawDataPointer(), arguments.size());
        juce::var result ("untouched");
        const bool answered = engine.dispatch (args, result);

        if (handled != nullptr)
            *handled = answered;

        return result;
    }

    inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();

        for (const auto& [key, value] : properties)
            o->setProperty (key, value);

        return juce::var (o);
    }

    struct EngineTest : public ::testing::Test
    {
        EngineTest() { engine.progressListeners.add (&script); }

        juce::File write (const juce::String& name, const Audio& audio, int bits = 24)
        {
            auto file = folder.getChildFile (name);
            EXPECT_TRUE (writeWav (file, audio, bits));
            return file;
        }

        juce::var analyse (const juce::File& file, const juce::var& options = object ({}))
        {
            return call (engine, "levelFileAnalyse", { file.getFullPathName(), options });
        }

        juce::var process (const juce::File& input, const juce::File& output, const juce::var& options)
        {
            return call (engine, "levelFileProcess", { input.getFullPathName(), output.getFullPathName(), options });
        }

        testing_support::TemporaryFolder folder;
        RecordingScript script;
        LevelEngine engine;
    };
}

using enginetests::EngineTest;
