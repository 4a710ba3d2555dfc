#include "script/ScriptThreadStack.h"

#include <juce_core/juce_core.h>
#include <KorvantixJuceFixes.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

namespace
{
    // The stack the interpreter keeps in reserve (third_party/juce/fixes/KorvantixJuceFixes.h),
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

TEST (InterpreterNesting, AValueNestedFarDeeperThanTheStackIsClonedOnASmallOne)
{
    constexpr int depth = 100000;
    const auto smallStack = interpreterStackReserve + roomToStartTheCall;

    // Arrays and objects in turn, a number at the bottom.
    juce::var value (7);

    for (int i = 0; i < depth; ++i)
    {
        if (i % 2 == 0)
        {
            value = juce::Array<juce::var> { i, value };
        }
        else
        {
            auto* outer = new juce::DynamicObject();
            outer->setProperty ("inner", value);
            value = outer;
        }
    }

    juce::var copy;
    SmallStackThread thread (smallStack, [&] { copy = value.clone(); });
    thread.runOnce();

    // A copy all the way down: no part is the original's.
    int levels = 0;
    auto original = value, copied = copy;

    for (; copied.isArray() || copied.isObject(); ++levels)
    {
        ASSERT_TRUE (copied.isArray() == original.isArray()) << "level " << levels;

        if (copied.isArray())
        {
            ASSERT_NE (copied.getArray(), original.getArray()) << "level " << levels;
            ASSERT_EQ ((int) (*copied.getArray())[0], (int) (*original.getArray())[0]);
            original = (*original.getArray())[1];
            copied = (*copied.getArray())[1];
        }
        else
        {
            ASSERT_NE (copied.getDynamicObject(), original.getDynamicObject()) << "level " << levels;
            original = original["inner"];
            copied = copied["inner"];
        }
    }

    EXPECT_EQ (levels, depth);
    EXPECT_TRUE (copied.isInt() && (int) copied == 7);

    // The program's own clones of a value that holds itself end, sharing that part.
    juce::var holder (new juce::DynamicObject());
    holder.getDynamicObject()->setProperty ("list", juce::Array<juce::var> { 1, holder });
    const auto selfCopy = holder.clone();
    EXPECT_NE (selfCopy.getDynamicObject(), holder.getDynamicObject());
    EXPECT_NE (selfCopy["list"].getArray(), holder["list"].getArray());
    EXPECT_EQ ((*selfCopy["list"].getArray())[1].getDynamicObject(), holder.getDynamicObject());
    holder.getDynamicObject()->clear();   // the loop would keep both alive
}

TEST (InterpreterNesting, ScriptClonesGoDeeperThanTheStackAndRefuseWhatTheyCannotCopy)
{
    const auto smallStack = interpreterStackReserve + roomToStartTheCall;
    juce::JavascriptEngine engine;
    ASSERT_TRUE (engine.execute (R"JS(
function deepClone() {
    var a = [0]; var o = { "n": 0 };
    for (var i = 1; i <= 100000; i++) { a = [a, i]; o = { "inner": o, "n": i }; }
    var ca = a.clone(); var co = o.clone();
    ca[1] = -1; co.n = -1;
    var levels = 0;
    while (ca.length == 2) { ca = ca[0]; levels++; }
    while (co.inner !== undefined) { co = co.inner; levels++; }
    return levels + " " + a[1] + " " + o.n + " " + co.n;
}
var selfHolder = {};
function selfClone() { selfHolder = { "x": 1 }; selfHolder.list = [selfHolder]; var c = selfHolder.clone(); return "cloned"; }
function sharedClone() { var x = [1, 2]; for (var i = 0; i < 30; i++) x = [x, x]; var c = x.clone(); return "cloned"; }
function plainClone() { var f = { "a": [1, { "b": "t" }], "g": function() { return 5; } }; var c = f.clone(); c.a[1].b = "u"; return f.a[1].b + c.a[1].b + c.g(); }
)JS").wasOk());

    const struct { const char* call; const char* result; const char* error; } cases[] {
        { "deepClone()", "200000 100000 100000 0", nullptr },
        { "plainClone()", "tu5", nullptr },
        { "selfClone()", nullptr, "Execution error: clone() of a value that holds itself" },
        // Two to the 30th parts: a copy that would not fit in memory.
        { "sharedClone()", nullptr, "Execution error: clone() would copy more than 2097152 values" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        auto outcome = juce::Result::fail ("not run");
        juce::var returned;
        SmallStackThread thread (smallStack, [&] { returned = engine.evaluate (c.call, &outcome); });
        thread.runOnce();

        if (c.error == nullptr)
        {
            EXPECT_TRUE (outcome.wasOk()) << outcome.getErrorMessage();
            EXPECT_TRUE (returned.isString());
            EXPECT_EQ (returned.toString(), c.result);
        }
        else
        {
            EXPECT_EQ (outcome.getErrorMessage(), c.error);
        }
    }

    // Reference counts alone never free a value that holds itself.
    EXPECT_TRUE (engine.execute ("selfHolder.list = [];").wasOk());
}

TEST (InterpreterArrays, FillingTheGapBeforeAnAssignedIndexEndsOnTheStop)
{
    // stopNow() stops the engine as Cancel does; no call follows that would
    // notice, so only the fill itself can.
    juce::JavascriptEngine engine;
    auto* controls = new juce::DynamicObject();
    controls->setMethod ("stopNow", [&engine] (const juce::var::NativeFunctionArgs&) { engine.stop(); return juce::var(); });
    engine.registerNativeObject ("controls", controls);

    ASSERT_TRUE (engine.execute ("var filled = 0; function fill() { var a = []; controls.stopNow(); a[1000000] = 1; filled = a.length; }").wasOk());

    auto outcome = juce::Result::ok();
    engine.evaluate ("fill()", &outcome);
    EXPECT_TRUE (outcome.getErrorMessage().endsWith ("Interrupted")) << outcome.getErrorMessage();
    EXPECT_EQ ((int) engine.evaluate ("filled"), 0);

    // The fill the assignment makes looks at the stop before each block, not
    // once before it begins: a stop that comes after the first block ends it
    // there, and a fill nobody stops asks once a block.
    constexpr int block = 1 << 16;
    juce::Array<juce::var> array;
    int asked = 0;
    const auto stopAtTheSecondBlock = [&asked] { if (++asked == 2) throw juce::String ("Interrupted"); };
    EXPECT_THROW (korvantix::juce_fixes::assignArrayElement (array, 3 * block, 1, stopAtTheSecondBlock), juce::String);
    EXPECT_EQ (asked, 2);
    EXPECT_EQ (array.size(), block);

    array.clear();
    asked = 0;
    EXPECT_EQ (korvantix::juce_fixes::assignArrayElement (array, 3 * block, 1, [&asked] { ++asked; }), juce::String());
    EXPECT_EQ (asked, 3);
    ASSERT_EQ (array.size(), 3 * block + 1);
    EXPECT_TRUE (array.getFirst().isUndefined());
    EXPECT_TRUE (array.getLast().isInt() && (int) array.getLast() == 1);
}

// A progress callback is a call of the recipe's function while the run waits
// inside a native: a stop that came meanwhile stays, however the call is made.
TEST (InterpreterDeadline, ACallbackDuringAStoppedRunLeavesItStopped)
{
    juce::JavascriptEngine engine;
    auto* controls = new juce::DynamicObject();
    controls->setMethod ("stopThenCallBack", [&engine] (const juce::var::NativeFunctionArgs&)
    {
        engine.stop();
        const juce::var argument (1);
        engine.callFunction ("progress", juce::var::NativeFunctionArgs ({}, &argument, 1));
        engine.evaluate ("progress(2)");
        return juce::var();
    });
    engine.registerNativeObject ("controls", controls);

    ASSERT_TRUE (engine.execute ("var calls = 0; var after = 0; function progress(v) { calls++; }").wasOk());

    // The loop looks at the deadline before each pass.
    const auto outcome = engine.execute ("controls.stopThenCallBack(); for (var i = 0; i < 3; i++) after = 1;");
    EXPECT_TRUE (outcome.getErrorMessage().endsWith ("Interrupted")) << outcome.getErrorMessage();
    EXPECT_EQ ((int) engine.evaluate ("after"), 0);
    EXPECT_EQ ((int) engine.evaluate ("calls"), 2);
}
