#include "script/ScriptThreadStack.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

namespace
{
    // The stack the interpreter keeps in reserve (see cmake/KorvantixJuceCorePatch.cmake),
    // and room above it for starting the call: the sanitizers' frames are
    // several times larger, so they need more of both.
   #if defined (KORVANTIX_LARGE_STACK_FRAMES)
    constexpr std::size_t interpreterStackReserve = std::size_t (4) << 20;
    constexpr std::size_t roomToStartTheCall = std::size_t (1) << 20;
   #else
    constexpr std::size_t interpreterStackReserve = std::size_t (1) << 20;
    constexpr std::size_t roomToStartTheCall = std::size_t (128) << 10;
   #endif

    // Runs one piece of work on a thread with a stack of the given size.
    class SmallStackThread : public juce::Thread
    {
    public:
        SmallStackThread (std::size_t stackSize, std::function<void()> w)
            : juce::Thread ("small stack", stackSize), work (std::move (w)) {}

        void runOnce()
        {
            ASSERT_TRUE (startThread());
            ASSERT_TRUE (waitForThreadToExit (120000));
        }

    private:
        void run() override  { work(); }
        std::function<void()> work;
    };
}

TEST (InterpreterNesting, AnExpressionParsedOnALargeStackStopsOnASmallOne)
{
    // A function parsed on one thread may be called on another with a much
    // smaller stack (a dialog's callback on the message thread).
    juce::JavascriptEngine engine;
    const auto parsed = engine.execute ("function sum() { return 1" + juce::String::repeatedString ("+1", 10000) + "; }");
    ASSERT_TRUE (parsed.wasOk()) << parsed.getErrorMessage();

    auto outcome = juce::Result::ok();
    juce::var value;
    SmallStackThread thread (interpreterStackReserve + roomToStartTheCall,
                             [&] { value = engine.evaluate ("sum()", &outcome); });
    thread.runOnce();

    EXPECT_TRUE (outcome.getErrorMessage().endsWith ("Execution error: expressions nested too deeply"))
        << outcome.getErrorMessage();

    // Where the stack suffices, the same engine evaluates the same function.
    EXPECT_EQ ((int) engine.evaluate ("sum()"), 10001);
}

TEST (InterpreterNesting, AValueNestedFarDeeperThanTheStackIsReleasedOnASmallOne)
{
    // Far more levels than the small stack holds frames: a release that
    // recursed once per level would overflow it.
    constexpr int depth = 100000;
    const auto smallStack = interpreterStackReserve + roomToStartTheCall;

    const auto nestedArray = []
    {
        juce::var value { juce::Array<juce::var>() };

        for (int i = 0; i < depth; ++i)
            value = juce::Array<juce::var> { value };

        return value;
    };

    const auto nestedObject = []
    {
        juce::var value { new juce::DynamicObject() };

        for (int i = 0; i < depth; ++i)
        {
            auto* outer = new juce::DynamicObject();
            outer->setProperty ("inner", value);
            value = outer;
        }

        return value;
    };

    for (const auto& build : { std::function<juce::var()> (nestedArray), std::function<juce::var()> (nestedObject) })
    {
        auto value = build();
        SmallStackThread thread (smallStack, [&] { value = juce::var(); });
        thread.runOnce();
        EXPECT_TRUE (value.isVoid());
    }

    const juce::String building = "var a = []; for (var i = 0; i < " + juce::String (depth) + "; i++) a = [a];";

    // A value the script left in a global goes with the interpreter.
    {
        auto engine = std::make_unique<juce::JavascriptEngine>();
        ASSERT_TRUE (engine->execute (building + " var g = a; a = 0;").wasOk());
        SmallStackThread thread (smallStack, [&] { engine.reset(); });
        thread.runOnce();
        EXPECT_EQ (engine, nullptr);
    }

    // Two such values compared, and their parts found by value.
    {
        juce::JavascriptEngine engine;
        ASSERT_TRUE (engine.execute ("function compare() { " + building + " var b = []; for (var j = 0; j < " + juce::String (depth)
                                     + "; j++) b = [b]; var c = [1, [b]]; return (a == b ? 'same' : 'different') + ' ' + c.indexOf (a)"
                                       " + ' ' + ([[1]] == [[2]]); }").wasOk());

        auto outcome = juce::Result::fail ("not run");
        juce::var returned;
        SmallStackThread thread (smallStack, [&] { returned = engine.evaluate ("compare()", &outcome); });
        thread.runOnce();

        EXPECT_TRUE (outcome.wasOk()) << outcome.getErrorMessage();
        EXPECT_EQ (returned.toString(), "same -1 0");
    }

    // A callback's local value goes when it returns, on the caller's stack.
    {
        juce::JavascriptEngine engine;
        ASSERT_TRUE (engine.execute ("function build() { " + building + " return 7; }").wasOk());

        auto outcome = juce::Result::fail ("not run");
        juce::var returned;
        SmallStackThread thread (smallStack, [&] { returned = engine.evaluate ("build()", &outcome); });
        thread.runOnce();

        EXPECT_TRUE (outcome.wasOk()) << outcome.getErrorMessage();
        EXPECT_EQ ((int) returned, 7);
    }
}
