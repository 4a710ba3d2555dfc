#pragma once

#include "script/CoreJS.h"
#include "support/FakeAppListener.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace script_testing
{
    /** The title in the header object of every test recipe. */
    inline const juce::String recipeTitle ("Test recipe");

    struct RunOptions
    {
        juce::String gvar = R"({"flavour": true, "recipe_name": "test"})";
        juce::String folders = R"({"home": "/home/user", "output": "/data/output/test"})";
        juce::String apps = "{}";
        int permissionPreset = 0;
        bool debugDialogs = false;
        juce::String entryFunction = "main";
    };

    /** A script job over a test recipe: a header object, the probe functions
        t0 … t6 (tN calls api.call with the native's name and N arguments),
        nothing() (returns no value) and the given code. The fake listener is
        in both of the job's listener arrays. */
    class ScriptRun
    {
    public:
        explicit ScriptRun (const juce::String& recipeCode = {}, RunOptions options = {});
        ~ScriptRun();

        /** The recipe text the job was made with. */
        static juce::String makeRecipe (const juce::String& recipeCode);

        /** Runs the job on the calling thread. */
        void run();

        /** Runs the job on a one-thread pool made with the script stack size
            and waits for it to finish; the deadline is generous, as some jobs
            take half a minute on a busy machine. */
        void runOnPool (int timeoutMs = 120000);

        /** api.call of the native with these arguments (void is passed as no
            value, undefined as undefined), through the job's bridge. */
        juce::var call (const juce::String& native, const std::vector<juce::var>& arguments = {});

        /** CoreJSListener::evaluate of the code. */
        juce::var evaluate (const juce::String& code);

        juce::StringArray logLines() const          { return app.getLogLines(); }

        testing_support::FakeAppListener app;
        std::unique_ptr<CoreJS> job;
    };

    /** Every entry below the folders, links as links, with the bytes of each
        file: two equal snapshots mean nothing there changed. */
    juce::StringArray snapshot (std::initializer_list<juce::File> folders);

    /** A value as script code. */
    juce::String toScriptCode (const juce::var& value);

    /** One-line JSON of a value, for comparisons. */
    juce::String json (const juce::var& value);

    /** The result the dialog view gives a prompt closed by okay or by cancel. */
    juce::var promptAnswer (bool okay);

    /** Answers every dialog as a prompt closed by okay (1) or cancel (0). */
    void answerDialogs (testing_support::FakeAppListener& app, int okayButton);

    /** Sets TZ for the test's lifetime. */
    class ScopedTimeZone
    {
    public:
        explicit ScopedTimeZone (const char* zone);
        ~ScopedTimeZone();

    private:
        juce::String saved;
        bool hadZone = false;
    };
}
