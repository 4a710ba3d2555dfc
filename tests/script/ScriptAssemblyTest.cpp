// Joining the recipe with the header and the run environment, and finding the
// recipe's functions.

#include "ScriptTestSupport.h"

#include "script/JavascriptLiteral.h"

#include <IconGlyphs.h>
#include <gtest/gtest.h>

#include <regex>

using namespace script_testing;

namespace
{
    // Returns one capture group of the first place where the pattern occurs, or an empty string
    // when it occurs nowhere. Group 0 would be the entire match. An empty result can therefore
    // also mean that the group matched nothing.
    juce::String firstMatch (const juce::String& text, const char* pattern, int group = 1)
    {
        // The match holds iterators into the searched string, so the std::string needs a name and
        // must live until the group has been read.
        std::smatch match;
        const auto bytes = text.toStdString();

        if (std::regex_search (bytes, match, std::regex (pattern)))
            return juce::String (match[(size_t) group].str());

        return {};
    }
}

TEST (ScriptAssembly, PiecesStandInOrder)
{
    const juce::String code = "function main() { }";
    ScriptRun run (code, { .permissionPreset = 1, .debugDialogs = true });
    run.run();

    const auto& script = run.job->getScriptText();
    const auto recipe = ScriptRun::makeRecipe (code);
    // The recipe's length serves as an offset into the script below, which means something only if
    // the script really starts with the recipe.
    ASSERT_TRUE (script.startsWith (recipe));

    // The header follows the recipe directly.
    EXPECT_TRUE (script.substring (recipe.length()).startsWith ("// korvantix.app script header"));

    // The digits in both state names change with each run, so the names are read out of the script
    // before the expected lines can be built from them.
    const auto permission = firstMatch (script, "var (_permission_changes_[0-9]+) = -1;");
    const auto debug = firstMatch (script, "var (_debug_dialogs_[0-9]+) = true;");
    ASSERT_TRUE (permission.isNotEmpty() && debug.isNotEmpty());

    // With a preset and the monitor on, two assignments stand between the header and the
    // environment, the permission state first.
    const juce::String tail = permission + " = 1;\r\n" + debug + " = 1;\r\nvar folders=";
    const auto tailAt = script.indexOf (tail);
    // A missing tail gives -1, which fails here before it could be used as an offset.
    ASSERT_GT (tailAt, recipe.length());
    EXPECT_TRUE (script.substring (recipe.length(), tailAt).endsWith ("*/\r\n"));   // the header's last line

    const auto rest = script.substring (tailAt + tail.length());
    const auto apps = rest.indexOf (";var apps=");
    const auto gvar = rest.indexOf (";var gvar=");
    const auto icons = rest.indexOf (";var icon_names=[\"Glass\",\"Music\",\"Search\",");
    // The chain also covers missing parts: an absent piece has index -1, which breaks the
    // comparison with the piece before it or with 0.
    EXPECT_TRUE (0 < apps && apps < gvar && gvar < icons);
    EXPECT_TRUE (rest.endsWith ("\"];\r\nmain();"));
}

TEST (ScriptAssembly, WithoutPresetAndMonitorTheStateLinesSayZero)
{
    ScriptRun run ("function main() { }");
    run.run();
    const auto& script = run.job->getScriptText();

    const auto permission = firstMatch (script, "var (_permission_changes_[0-9]+) = -1;");
    const auto debug = firstMatch (script, "var (_debug_dialogs_[0-9]+) = true;");

    // No preset line: the header's -1 stands; the monitor line follows the header directly.
    EXPECT_FALSE (script.contains ("\r\n" + permission + " = "));
    // The end of the header's last comment touches the monitor line, so no permission line can
    // stand between them.
    EXPECT_TRUE (script.contains ("*/\r\n" + debug + " = 0;\r\nvar folders="));
}

TEST (ScriptAssembly, TheScriptSeesItsEnvironment)
{
    // The four values come out in one log line, so one whole-line comparison checks them together.
    ScriptRun run ("function main() { echo(folders.output + '|' + gvar.recipe_name + '|' + icon_names.length + '|' + icon_names[0]); }",
                   { .apps = R"({"ffmpeg": "/usr/bin/ffmpeg"})" });
    run.run();
    EXPECT_TRUE (run.logLines().contains ("/data/output/test|test|" + juce::String (IconGlyphData::numNames) + "|Glass"));
}

TEST (ScriptAssembly, EnvironmentTextsCannotAddCode)
{
    // Texts that are no JSON become empty objects; JSON strings stay strings.
    ScriptRun run ("function main() { echo('folders ' + getObjectSize(folders)); echo(gvar.note); }",
                   { .gvar = R"({"flavour": true, "note": "\"; echo('injected'); \""})",
                     .folders = "{}; echo('injected');" });
    // The folders text goes on after its closing brace and so is no JSON. The note is valid JSON
    // whose decoded text starts with a quote and a semicolon; pasted in unescaped, it would end
    // the string and run the echo.
    run.run();

    const auto lines = run.logLines();
    EXPECT_TRUE (lines.contains ("folders 0"));
    EXPECT_TRUE (lines.contains ("\"; echo('injected'); \""));
    // The lookup compares whole lines, so the note's own line, which has the word inside it, does
    // not count.
    EXPECT_FALSE (lines.contains ("injected"));
}

TEST (ScriptAssembly, EntryCallOnlyWhenTheRecipeDeclaresIt)
{
    // Both flags are false only for the empty entry name: with nothing to call, nothing is
    // reported as missing either.
    struct Case { const char* code; const char* entry; bool called; bool missingLine; };
    const Case cases[] = {
        { "function main() { echo('ran'); }", "main", true, false },
        { "function other() { echo('ran'); }", "main", false, true },
        { "function main() { echo('ran'); }", "", false, false },
        { "function main() { echo('first'); }\r\nfunction main() { echo('ran'); }", "main", true, false },
        { "function Main() { echo('ran'); }", "main", false, true },   // exact, with case
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        ScriptRun run (c.code, { .entryFunction = c.entry });
        run.run();

        const auto lines = run.logLines();
        EXPECT_EQ (lines.contains ("ran"), c.called);
        EXPECT_EQ (lines.contains ("main does not exist"), c.missingLine);
        // The call is checked by its effect in the log and also by the script's last characters.
        EXPECT_EQ (run.job->getScriptText().endsWith ("main();"), c.called);
        // Two declarations of main still give a single call.
        EXPECT_FALSE (run.job->getScriptText().contains ("main();main();"));
    }
}

TEST (ScriptAssembly, EveryRunHasFreshNamesAndHandles)
{
    // Kept outside the loop, so that names of the first run are compared with those of the second.
    juce::StringArray seen;

    for (int i = 0; i < 2; ++i)
    {
        ScriptRun run ("function main() { }");
        run.run();
        const auto& script = run.job->getScriptText();

        const auto entryHandle = firstMatch (script, "var callptr='([^']*)';");
        const auto jobHandle = firstMatch (script, "var apiptr='([^']*)';");

        for (auto& handle : { entryHandle, jobHandle })
        {
            EXPECT_TRUE (handle.isNotEmpty());
            // The header's own text carries '0x0' here. That fails this check and the next, so a
            // handle that passes both has replaced it.
            EXPECT_TRUE (handle.containsOnly ("0123456789abcdef")) << handle;
            EXPECT_FALSE (handle.startsWith ("0")) << handle;
        }

        EXPECT_NE (entryHandle, jobHandle);
        seen.add (entryHandle);
        seen.add (jobHandle);
        seen.add (firstMatch (script, "var (_permission_changes_[0-9]+) = -1;"));
        seen.add (firstMatch (script, "var (_debug_dialogs_[0-9]+) = true;"));
    }

    auto distinct = seen;
    // Two runs add four texts each. One name used twice would leave seven of the eight.
    distinct.removeDuplicates (false);
    EXPECT_EQ (distinct.size(), seen.size()) << seen.joinIntoString (" ").toStdString();
}

TEST (ScriptAssembly, ARecipeCannotNameThePermissionState)
{
    // The recipe's own variable is another variable: the system prompt is still asked.
    ScriptRun run ("var _permission_changes_ = 1;\r\nfunction main() { _permission_changes_ = 1; setAllowedApps('tool', '/bin/tool'); }");
    // The answer has to be in place before the run, since the prompt comes up while the recipe is
    // running.
    answerDialogs (run.app, 0);
    run.run();

    const auto prompts = run.app.getCallsOf ("showDialog");
    // One prompt shows that the recipe's assignment of 1 did not reach the run's state, whose name
    // ends in digits.
    ASSERT_EQ (prompts.size(), 1);
    EXPECT_TRUE (prompts[0].contains ("System Permission check"));
    EXPECT_EQ (run.app.countCallsOf ("setStoreValue"), 0);
}

TEST (ScriptAssembly, HeaderWrappersReplaceRecipeFunctionsOfTheSameName)
{
    ScriptRun run ("function echo(text) { }\r\nfunction main() { echo('from the header'); }");
    run.run();
    // The recipe's echo has an empty body, so this line can only come from the header's, which is
    // declared later and wins.
    EXPECT_TRUE (run.logLines().contains ("from the header"));
    // The scan reads the recipe's text, so it still lists the function that the header replaces.
    EXPECT_EQ (run.job->getRecipeFunctions().count ("echo"), 1u);
}

TEST (ScriptAssembly, AnEmptyRecipeRunsTheHeaderAlone)
{
    // The job is built directly because ScriptRun passes its code through makeRecipe, which would
    // leave the recipe not quite empty.
    auto job = std::make_unique<CoreJS> ("", "{}", "{}", "{}", 0, false, "main");
    testing_support::FakeAppListener app;
    job->appListeners.add (&app);
    job->runJob();

    EXPECT_TRUE (job->getScriptText().startsWith ("// korvantix.app script header"));
    EXPECT_TRUE (job->getRecipeFunctions().empty());
    // The whole list is compared, so the order counts too: the missing entry is reported before
    // the recipe starts running.
    EXPECT_EQ (app.getLogLines(), juce::StringArray ({ "recipe initialzed", "main does not exist", "running recipe", "recipe finished" }));
}

TEST (ScriptAssembly, ScanFindsFunctionsOnRawLines)
{
    // Expected is a map from function name to parameter count. The rows show a plain text scan:
    // functions in comments count, a nameless one goes under the empty name, a repeated name keeps
    // its last count, and an unclosed list is still counted. Without a space or an opening
    // parenthesis in the right place nothing is found.
    struct Case { const char* text; std::map<juce::String, int> expected; };
    const Case cases[] = {
        { "function main() {", { { "main", 0 } } },
        { "function main( a , b ) {", { { "main", 2 } } },
        { "// function scale(a, b) keeps its size", { { "scale", 2 } } },
        { "var f = function (x) { return x; };", { { "", 1 } } },
        { "function f(a)\nfunction f(a, b, c)", { { "f", 3 } } },
        { "function a()\rfunction b(x)\r\nfunction c(x, y)", { { "a", 0 }, { "b", 1 }, { "c", 2 } } },
        { "function g(a, b", { { "g", 2 } } },
        { "var h = function(y) {};\nthe function without parentheses", {} },
        { "  if (x) { function inner(p) {} }", { { "inner", 1 } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (CoreJS::scanRecipeFunctions (c.text), c.expected);
    }
}

TEST (ScriptAssembly, TheHeaderIsNotScanned)
{
    ScriptRun run ("function main() { }");
    run.run();
    const auto& functions = run.job->getRecipeFunctions();
    EXPECT_EQ (functions.count ("checkSystemPermission"), 0u);
    EXPECT_EQ (functions.count ("getFormDialog"), 0u);
    // The code above declares no t3. It comes with the text that makeRecipe adds, and shows that
    // this text was scanned.
    EXPECT_EQ (functions.count ("t3"), 1u);
}

TEST (ScriptAssembly, TextLiteralsReadBackExactly)
{
    const juce::String texts[] = {
        "plain", "", "with \"double\" and 'single' quotes", "back\\slash\\", "line\nfeed\r\nand\ttab",
        "\"); echo('injected'); (\"", juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x82\xac"), juce::String::charToString (1),
        juce::String::fromUTF8 ("/music/\xf0\x9f\x98\x80 take.wav"), juce::String::charToString (0x2028),
    };

    juce::JavascriptEngine engine;

    for (auto& text : texts)
    {
        SCOPED_TRACE (text);
        auto outcome = juce::Result::ok();
        const auto value = engine.evaluate (toJavascriptStringLiteral (text), &outcome);
        EXPECT_TRUE (outcome.wasOk()) << outcome.getErrorMessage();
        // Without the type check, a value of another type that merely prints the same would pass.
        EXPECT_TRUE (value.isString());
        EXPECT_EQ (value.toString(), text);
    }
}
