// JSON texts and object properties; the objects that come back are the script's own.

#include "ScriptTestSupport.h"

#include "script/natives/JsonNatives.h"
#include "support/VarAssertions.h"

#include <gtest/gtest.h>

using namespace script_testing;

namespace
{
    // Script side of the tests. Most helpers return their result as text, so one comparison covers
    // the native's answer and the object's final state. The r !== a and r !== o checks prove that
    // the native gave back the very object it was passed, which equal text alone would not show.
    // main is empty because running the recipe only has to define the functions that the tests
    // call afterwards.
    const char* const jsonRecipe = R"JS(
function oneLine(o) { return objectToString(o, true); }
function indented(o) { return objectToString(o); }
function mergeKeepsTheFirst() {
    var a = {"a": 1}; var b = {"a": 2, "b": 3};
    var r = mergeObject(a, b);
    if (r !== a) return "another object";
    return oneLine(a) + " " + oneLine(b);
}
function renamed(o, index, name) {
    var r = setObjectKey(o, index, name);
    if (r == false) return "false " + oneLine(o);
    if (r !== o) return "another object";
    return oneLine(o);
}
function valueSet(o, index, v) { var r = setObjectValue(o, index, v); return r + " " + oneLine(o); }
function removed(o, name) { var r = removeProperty(o, name); if (r !== o) return "another object"; return oneLine(o); }
function nestedIsShared() { var o = {"n": {"x": 1}}; var v = getObjectValue(o, 0); v.x = 2; return o.n.x; }
function outOfRange(which) {
    var o = {"a": 1, "b": 2};
    var r = [getObjectKey(o, which), getObjectValue(o, which), setObjectKey(o, which, "z"), setObjectValue(o, which, 9)];
    return oneLine(r) + " " + oneLine(o);
}
function main() { }
)JS";

    // Googletest builds a new fixture for each test, so every test gets its own run and nothing
    // one test does to the script's state reaches the next.
    class JsonNativeCalls : public ::testing::Test
    {
    protected:
        // Has to come before any evaluate or call, which rely on the functions the recipe defines.
        void SetUp() override   { run.run(); }

        juce::String text (const juce::String& code)   { return run.evaluate (code).toString(); }

        ScriptRun run { jsonRecipe };
    };
}

TEST_F (JsonNativeCalls, StringToObject)
{
    // Unusable text gives undefined, which keeps it apart from valid JSON that holds false.
    // Calling with no argument at all is another case: the name table test expects false there.
    EXPECT_TRUE (run.call ("stringToObject", { "" }).isVoid());
    EXPECT_TRUE (run.call ("stringToObject", { "{\"a\": 1" }).isVoid());          // cut off
    EXPECT_TRUE (run.call ("stringToObject", { juce::var::undefined() }).isVoid());

    // No property has an empty name, here no more than in the other natives.
    EXPECT_TRUE (run.call ("stringToObject", { R"({"a": {"": 1}})" }).isVoid());
    // Blanks and a line break may stand between the empty name and its colon, so the check has to
    // look past white space after the closing quote.
    EXPECT_TRUE (run.call ("stringToObject", { "[{\"\" \n : 1}]" }).isVoid());
    // Empty texts are refused only as names, not as array elements or values. The name c\" is the
    // hard case: its escaped quote, closing quote and colon contain the same characters as an
    // empty name, so a plain search for two quotes and a colon would wrongly refuse this object.
    EXPECT_EQ (json (run.call ("stringToObject", { R"({"a": ["", "x"], "b": "", "c\"": ":"})" })),
               R"({"a": ["", "x"], "b": "", "c\"": ":"})");

    const auto object = run.call ("stringToObject", { R"({"a": 1, "b": [1, 2]})" });
    // An assertion rather than an expectation, because the next lines dereference this pointer.
    ASSERT_NE (object.getDynamicObject(), nullptr);
    // Properties keep the order of the text. The natives that take an index, such as getObjectKey
    // and setObjectValue, depend on that order.
    EXPECT_EQ (object.getDynamicObject()->getProperties().getName (0).toString(), "a");
    EXPECT_EQ (object.getDynamicObject()->getProperties().getName (1).toString(), "b");
    EXPECT_TRUE (object["b"].isArray());

    EXPECT_TRUE (run.call ("stringToObject", { "[1, 2, 3]" }).isArray());
    EXPECT_EQ ((int) run.call ("stringToObject", { "42" }), 42);
    EXPECT_EQ (run.call ("stringToObject", { "\"text\"" }).toString(), "text");

    // Nesting the parser's recursion cannot take is refused like broken JSON.
    const auto nested = [] (int levels) { return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels); };
    // The limit is inclusive: 256 levels are read and 257 are the first refused. The last case,
    // with 100,000 levels, shows that the refusal comes before the recursive parser starts, since
    // the parser would run out of stack on it.
    EXPECT_TRUE (run.call ("stringToObject", { nested (256) }).isArray());
    EXPECT_TRUE (run.call ("stringToObject", { nested (257) }).isVoid());
    EXPECT_TRUE (run.call ("stringToObject", { nested (100'000) }).isVoid());
}

TEST_F (JsonNativeCalls, ObjectToStringOnOneLineDropsOnlyTheBlanksBetweenTokens)
{
    // The blanks after colons and commas go, while the one inside "x y" stays because it is part
    // of a value.
    EXPECT_EQ (text (R"(oneLine({"a": 1, "b": "x y"}))"), R"({"a":1,"b":"x y"})");
    // An escaped quote does not end the text. If it did, the blank between hi and there would
    // count as lying outside and be dropped.
    EXPECT_EQ (text (R"(oneLine({"s": "say \"hi there\" now", "t": [1, 2]}))"), R"({"s":"say \"hi there\" now","t":[1,2]})");

    // Through the wrapper with the object alone: the indented form.
    const auto indented = text (R"(indented({"a": 1, "b": 2}))");
    // The indented form is checked in two steps, first for a line break and then by content, so
    // the test does not depend on the exact width of the indentation.
    EXPECT_TRUE (indented.contains ("\n")) << indented;
    // JUCE's own one-line form leaves a blank after each colon and comma, so this expected text
    // differs from what oneLine gives for the same object.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::fromString (indented), true), R"({"a": 1, "b": 2})");
}

TEST (JsonCompaction, StringsAndCommentsKeepTheirWhiteSpace)
{
    struct Case { const char* json; const char* compact; };
    // In the third case the text ends in an escaped backslash, so the quote after it really closes
    // the text: the blank before the comma goes, while those in " x " stay. Taking that quote for
    // an escaped one would swap inside and outside for the rest of the line. The last case is
    // white space alone and leaves nothing.
    const Case cases[] = {
        { "{ \"a\" : 1 ,\n  \"b\" : [ 1 , 2 ] }", "{\"a\":1,\"b\":[1,2]}" },
        { "{\"k\": \"a \\\" b\"}", "{\"k\":\"a \\\" b\"}" },
        { "{\"k\": \"back\\\\\" , \"m\": \" x \"}", "{\"k\":\"back\\\\\",\"m\":\" x \"}" },
        { "[1, // a note, with \"quotes\"\n 2]", "[1,// a note, with \"quotes\"2]" },
        { "\t\r\n ", "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        EXPECT_EQ (JsonNatives::compactJsonText (c.json), juce::String (c.compact));
    }
}

TEST_F (JsonNativeCalls, MergeAddsOnlyMissingPropertiesToTheFirstObject)
{
    // Both objects have "a". The first keeps its 1 and gains only "b", and the second comes out
    // unchanged.
    EXPECT_EQ (text ("mergeKeepsTheFirst()"), R"({"a":1,"b":3} {"a":2,"b":3})");
    // An array as the first argument is refused with false, even though the second argument is a
    // proper object.
    EXPECT_VAR_EQ (run.call ("mergeObject", { juce::Array<juce::var> { 1 }, juce::var (new juce::DynamicObject()) }), juce::var (false));
}

TEST_F (JsonNativeCalls, RenamingMovesThePropertyToTheEnd)
{
    // The result is the text from the recipe's renamed function: the object on one line, with
    // "false " in front when the native answered false.
    struct Case { const char* object; int index; const char* name; const char* result; };
    // A rename takes the property out and adds its value under the new name at the end, so even
    // renaming "a" to "a" moves it. When the new name exists, its value is replaced: "b" renamed
    // to "a" turns {"a":1,"b":2} into {"a":2}. In the fourth case the value moved equals the one
    // already there, and the answer is false although "a" has gone, so false does not prove that
    // the object is unchanged. The last two cases use indices just outside the object.
    const Case cases[] = {
        { R"({"a": 1, "b": 2})", 0, "c", R"({"b":2,"c":1})" },
        { R"({"a": 1, "b": 2})", 0, "a", R"({"b":2,"a":1})" },
        { R"({"a": 1, "b": 2})", 1, "a", R"({"a":2})" },
        { R"({"a": 1, "b": 1})", 0, "b", R"(false {"b":1})" },
        { R"({"a": 1, "b": 2})", 2, "c", R"(false {"a":1,"b":2})" },
        { R"({"a": 1, "b": 2})", -1, "c", R"(false {"a":1,"b":2})" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.object) + " " + juce::String (c.index) + " " + c.name);
        // The object and the name are pasted into script source as they stand, so a name added to
        // the table must not need escaping.
        EXPECT_EQ (text ("renamed(" + juce::String (c.object) + ", " + juce::String (c.index) + ", \"" + c.name + "\")"),
                   juce::String (c.result));
    }
}

TEST_F (JsonNativeCalls, SettingAValueSaysWhetherItChanged)
{
    // The answer is a boolean, as the outOfRange results show. Joined to a text in the script, it
    // reads 0 or 1 because JUCE writes booleans that way.
    EXPECT_EQ (text (R"(valueSet({"a": 1}, 0, 1))"), R"(0 {"a":1})");
    EXPECT_EQ (text (R"(valueSet({"a": 1}, 0, 2))"), R"(1 {"a":2})");
    EXPECT_EQ (text (R"(valueSet({"a": 1}, 0, "1"))"), R"(1 {"a":"1"})");     // another type is a change
}

TEST_F (JsonNativeCalls, PositionsOutsideTheObjectChangeNothing)
{
    // With two properties, -1 and 2 are the nearest positions outside either end. All four natives
    // answer false, and the second half of the text shows that neither setter touched the object.
    EXPECT_EQ (text ("outOfRange(-1)"), R"([false,false,false,false] {"a":1,"b":2})");
    EXPECT_EQ (text ("outOfRange(2)"), R"([false,false,false,false] {"a":1,"b":2})");

    // The renamed object that came back is the script's own, changed again after.
    EXPECT_EQ (text ("outOfRange(1)"), R"(["b",2,{"a":1,"z":9},true] {"a":1,"z":9})");
}

TEST_F (JsonNativeCalls, KeysIndicesAndSizes)
{
    auto object = juce::JSON::fromString (R"({"Name": 1, "other": {"x": 1}})");
    // The native is found under either spelling of its own name, but "name" does not match the
    // property "Name".
    EXPECT_EQ ((int) run.call ("GetObjectKeyIndex", { object, "name" }), -1);      // names keep their case
    EXPECT_EQ ((int) run.call ("getObjectKeyIndex", { object, "other" }), 1);
    // An empty name is simply not found and gives -1, like any other missing name.
    EXPECT_EQ ((int) run.call ("GetObjectKeyIndex", { object, "" }), -1);
    EXPECT_EQ ((int) run.call ("getObjectSize", { object }), 2);
    // An empty object has size 0, while a value that is no object, such as the array and the text
    // below, gives false.
    EXPECT_EQ ((int) run.call ("getObjectSize", { juce::JSON::fromString ("{}") }), 0);
    EXPECT_VAR_EQ (run.call ("getObjectSize", { juce::JSON::fromString ("[1, 2, 3]") }), juce::var (false));
    EXPECT_VAR_EQ (run.call ("getObjectSize", { "text" }), juce::var (false));
    // getObjectValue hands out the nested object itself. Setting x to 2 through the returned value
    // is therefore seen through the outer object, where a copy would have left 1.
    EXPECT_EQ ((int) text ("nestedIsShared()").getIntValue(), 2);
}

TEST_F (JsonNativeCalls, RemovingAMissingPropertyLeavesTheObjectAlone)
{
    // The recipe's removed function also checks that the same object comes back, so a missing or
    // empty name must return the object rather than false.
    EXPECT_EQ (text (R"(removed({"a": 1, "b": 2}, "b"))"), R"({"a":1})");
    EXPECT_EQ (text (R"(removed({"a": 1}, "x"))"), R"({"a":1})");
    EXPECT_EQ (text (R"(removed({"a": 1}, ""))"), R"({"a":1})");
    // An array is refused, although "0" could be taken for the position of its element.
    EXPECT_VAR_EQ (run.call ("removeProperty", { juce::JSON::fromString ("[1]"), "0" }), juce::var (false));
}

//==============================================================================
// JUCE's writer recurses once per level of a value: one that holds itself never
// ends, one nested deeply enough ends the thread's stack, and one that shares
// its parts can make more text than memory holds. Every writer of a script's
// value refuses those with its failure value and a log line, and the run goes on.
namespace
{
    // Builders for values that are hard to write. Those that hold themselves are also kept in
    // objects or arrays, so that breakCycles can later overwrite the property or element that
    // closes the loop. A new looping builder has to register its value there too. nested works in
    // a loop and wraps from the inside, so nested(2) is {"n":{"n":1}}. shared doubles the text
    // each time while adding just one array that holds the previous one twice.
    const char* const valueBuilders = R"JS(
var objects = [], arrays = [];
function selfObject() { var o = {"name": "loop"}; o.self = o; objects.push(o); return o; }
function selfArray() { var a = [1]; a.push(a); arrays.push(a); return a; }
function indirect() { var a = {"x": 1}; var b = {"a": a}; a.list = [0, [b]]; objects.push(a); return a; }
function breakCycles() {
    for (var i = 0; i < objects.length; ++i) { objects[i].self = 0; objects[i].list = 0; }
    for (var i = 0; i < arrays.length; ++i) arrays[i][1] = 0;
    objects = []; arrays = []; return 0;
}
function nested(levels) { var o = 1; for (var i = 0; i < levels; ++i) o = {"n": o}; return o; }
function shared(times) { var x = ["0123456789abcdef0123456789abcdef"]; for (var i = 0; i < times; ++i) x = [x, x]; return x; }
function same(v) { return v; }
function main() { }
)JS";

    struct RefusedValue
    {
        const char* builder;
        // The middle of the log line, between the writer's name and "; nothing written".
        const char* problem;
    };

    // nested(257) is the first depth past the limit, and nested(3000) is far beyond it. shared(60)
    // is only 61 arrays deep, so the depth check lets it pass and the size has to stop it: its
    // text would repeat 32 characters 2 to the power of 60 times. Visiting every copy to add up
    // that size would never finish in practice.
    const RefusedValue refusedValues[] = {
        { "selfObject()",  "the value contains itself" },
        { "selfArray()",   "the value contains itself" },
        { "indirect()",    "the value contains itself" },
        { "nested(257)",   "the value is nested deeper than 256 levels" },
        { "nested(3000)",  "the value is nested deeper than 256 levels" },
        { "shared(60)",    "the value's text would be larger than 64.0 MB" },
    };

    struct ValueWriter
    {
        const char* name;           // as the log line names it
        const char* call;           // with V for the value
        // The writers fail differently: objectToString gives false, JSON.stringify gives
        // undefined.
        juce::var failureValue;     // the call's value when refused
    };

    // objectToString appears twice because the indented and the one-line form must both refuse.
    const ValueWriter valueWriters[] = {
        { "objectToString", "same(objectToString(V))",       false },
        { "objectToString", "same(objectToString(V, true))", false },
        { "JSON.stringify", "same(JSON.stringify(V))",       juce::var::undefined() },
    };
}

TEST (ScriptValueWriting, AValueThatHoldsItselfOrIsTooDeepOrTooLargeIsRefused)
{
    // One run serves every pairing of writer and value, which also shows that the script can go on
    // after each refusal.
    ScriptRun run (valueBuilders);
    run.run();

    for (const auto& writer : valueWriters)
    {
        for (const auto& value : refusedValues)
        {
            // Every capital V is replaced, so a call text may contain that letter only where the
            // value belongs.
            const auto call = juce::String (writer.call).replace ("V", value.builder);
            SCOPED_TRACE (call);
            // Leaves only this call's lines for the log comparison below.
            run.app.clearCalls();

            EXPECT_VAR_EQ (run.evaluate (call), writer.failureValue);
            // Compares the whole log, so a second line fails as well as a missing one. A full line
            // reads "JSON.stringify: the value contains itself; nothing written".
            EXPECT_EQ (run.logLines(), juce::StringArray (juce::String (writer.name) + ": " + value.problem + "; nothing written"));
        }
    }

    // Counted references never free a value that holds itself.
    run.evaluate ("breakCycles()");
}

TEST (ScriptValueWriting, WhatTheReadersTakeIsWrittenAsBefore)
{
    ScriptRun run (valueBuilders);
    run.run();
    run.app.clearCalls();

    // 256 levels is as deep as stringToObject reads back; a part shared twice
    // is written twice.
    EXPECT_VAR_EQ (run.evaluate ("same(getObjectSize(stringToObject(objectToString(nested(256)))))"), juce::var (1));
    // Two doublings give four copies of the text. Meeting the same array again is not a loop
    // unless it lies inside itself, so the check must not refuse a value merely because it has
    // seen a part before.
    EXPECT_VAR_EQ (run.evaluate ("same(objectToString(shared(2), true))"),
                   juce::var (R"([[["0123456789abcdef0123456789abcdef"],["0123456789abcdef0123456789abcdef"]],)"
                              R"([["0123456789abcdef0123456789abcdef"],["0123456789abcdef0123456789abcdef"]]])"));

    // A fraction, a null, an escaped tab, a nested object and a character outside ASCII, so that
    // numbers, escapes and encoding all pass through the writers.
    const auto value = juce::JSON::fromString (R"({"a": 1.5, "b": [2, null, "x\ty"], "c": {"d": "é"}})");
    ASSERT_TRUE (value.isObject());
    const auto code = toScriptCode (value);
    // JUCE's own output is the measure for both writers: the checks placed before writing must not
    // alter a value that passes them.
    EXPECT_VAR_EQ (run.evaluate ("same(JSON.stringify(" + code + "))"), juce::var (juce::JSON::toString (value)));
    EXPECT_VAR_EQ (run.evaluate ("same(objectToString(" + code + "))"), juce::var (juce::JSON::toString (value, false, 15)));
    EXPECT_TRUE (run.logLines().isEmpty()) << run.logLines().joinIntoString ("\n");
}

TEST (ScriptValueWriting, NativesThatTakeAValueAsTextDoNotWalkIt)
{
    // These take an object's text as juce::var gives it, never its content.
    ScriptRun run (juce::String (valueBuilders) + R"JS(
function tryAll() {
    var o = selfObject();
    echo(o); echo(selfArray());
    var m = mergeObject({}, o);
    return getObjectSize(m) + " " + (m.self === o ? "same" : "another") + " " + getObjectKeyIndex(o, "self");
}
)JS");
    run.run();

    // Ending at all shows that echo and mergeObject do not follow the loops. The merged object has
    // "name" and "self", hence 2. Its "self" is the original object rather than a copy, and "self"
    // comes after "name", hence position 1.
    EXPECT_EQ (run.evaluate ("tryAll()").toString(), "2 same 1");
    // Opens the loops that tryAll made through selfObject and selfArray, so that the values can be
    // freed.
    run.evaluate ("breakCycles()");
}
