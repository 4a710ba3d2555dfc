// Permissions are decided natively: the header's prompts are answered once,
// and no script can reach a guarded native without the same prompt.

#include "ScriptTestSupport.h"

#include "script/ScriptPermissions.h"
#include "support/TestEnvironment.h"
#include "ui/DialogComponentListener.h"

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

using namespace script_testing;

namespace
{
    enum class Earlier { none, okay, cancel };

    struct PermissionCase
    {
        const char* call;           // script code of the guarded call
        const char* store;          // where an allowed call writes
        int preset;
        bool monitor;
        bool trusted;               // the starter's "flavour"
        Earlier earlier;            // the answer to a system prompt earlier in the run
        // Set even where prompts is 0; there it must have no effect.
        int answer;                 // the answer to this call's own prompt
        int prompts;                // prompts this call shows
        bool allowed;
    };

    // This call needs the system permission and the one below it the debug permission; when
    // allowed, each writes one entry to the store named in its rows.
    const char* const apps = "setAllowedApps('tool', '/bin/tool')";
    const char* const globals = "setGlobalVar('key', 'value')";

    // A row is read like this: with preset 0, the monitor on and an earlier okay, no second system
    // prompt is needed, but the debug prompt still shows, so prompts is 1 and the answer decides.
    // An earlier cancel refuses setAllowedApps without asking, yet does not touch setGlobalVar,
    // which depends on the debug permission alone.
    const PermissionCase permissionCases[] = {
        // System permission: asked once per run unless the publisher is built in.
        { apps, "allowed_apps", 0, false, true, Earlier::none,   1, 1, true },
        { apps, "allowed_apps", 0, false, true, Earlier::none,   0, 1, false },
        { apps, "allowed_apps", 0, false, true, Earlier::okay,   1, 0, true },
        { apps, "allowed_apps", 0, false, true, Earlier::cancel, 1, 0, false },
        { apps, "allowed_apps", 0, true,  true, Earlier::okay,   1, 1, true },     // monitor: the debug prompt
        { apps, "allowed_apps", 0, true,  true, Earlier::okay,   0, 1, false },
        { apps, "allowed_apps", 0, true,  true, Earlier::cancel, 1, 0, false },
        { apps, "allowed_apps", 1, false, true, Earlier::none,   0, 0, true },
        { apps, "allowed_apps", 1, true,  true, Earlier::none,   1, 1, true },
        { apps, "allowed_apps", 1, true,  true, Earlier::none,   0, 1, false },

        // Debug permission: asked in monitor mode or for an untrusted run.
        { globals, "global_var", 0, false, true,  Earlier::none,   0, 0, true },
        { globals, "global_var", 0, false, true,  Earlier::cancel, 0, 0, true },
        { globals, "global_var", 0, true,  true,  Earlier::none,   1, 1, true },
        { globals, "global_var", 0, true,  true,  Earlier::none,   0, 1, false },
        { globals, "global_var", 1, false, true,  Earlier::none,   0, 0, true },
        { globals, "global_var", 1, true,  true,  Earlier::none,   0, 1, false },
        { globals, "global_var", 0, false, false, Earlier::none,   1, 1, true },
        { globals, "global_var", 0, false, false, Earlier::none,   0, 1, false },
    };

    // JSON for the gvar object that the run is started with, as opposed to a value the script sets
    // later.
    juce::String flavourOf (bool trusted)
    {
        return juce::String (R"({"flavour": )") + (trusted ? "true" : "false") + "}";
    }

    // Rebuilds the recorded arguments of showDialog: three empty texts, the form and the callback
    // name. The form comes from ScriptPermissions::makePromptForm itself, so the tests compare the
    // wording without repeating the layout.
    juce::String promptText (const juce::String& titleLine, const juce::String& subject, const juce::String& question)
    {
        return ", , , " + testing_support::toRecordedText (ScriptPermissions::makePromptForm (titleLine, subject, question)) + ", "
               + DialogComponentListener::promptCallbackName;
    }
}

TEST (Permissions, PresetMonitorAndEarlierAnswerDecidePromptAndCall)
{
    for (auto& c : permissionCases)
    {
        SCOPED_TRACE (juce::String (c.call) + " preset " + juce::String (c.preset) + " monitor " + juce::String ((int) c.monitor)
                      + " trusted " + juce::String ((int) c.trusted) + " earlier " + juce::String ((int) c.earlier)
                      + " answer " + juce::String (c.answer));

        // earlier() goes through removeAllowedApps, which needs the same system permission but
        // adds no entry to the store, so the later check of its size sees the guarded call alone.
        ScriptRun run (juce::String ("function earlier() { removeAllowedApps('other'); }\r\n")
                         + "function guarded() { " + c.call + "; }\r\nfunction main() { }",
                       { .gvar = flavourOf (c.trusted), .permissionPreset = c.preset, .debugDialogs = c.monitor });
        run.run();

        if (c.earlier != Earlier::none)
        {
            answerDialogs (run.app, c.earlier == Earlier::okay ? 1 : 0);
            run.evaluate ("earlier()");
        }

        // Prompts from earlier() are dropped and the answer is replaced before the guarded call;
        // otherwise the count would include them and the old answer would decide.
        run.app.clearCalls();
        answerDialogs (run.app, c.answer);
        run.evaluate ("guarded()");

        // The header asks; the native takes that answer and never asks again.
        EXPECT_EQ (run.app.countCallsOf ("showDialog"), c.prompts);
        // The store holds nothing beforehand, so a size of one means the call went through and
        // zero that it was refused.
        EXPECT_EQ (run.app.getStore (c.store).size() == 1, c.allowed);
    }
}

TEST (Permissions, ADirectCallIsAskedNatively)
{
    for (const int answer : { 0, 1 })
    {
        SCOPED_TRACE (answer);
        // direct() calls the native by name through api.call and so passes by the header function
        // that would otherwise ask.
        ScriptRun run ("function direct() { return api.call(callptr, apiptr, 'setAllowedApps', 'tool', '/bin/tool'); }\r\nfunction main() { }");
        run.run();
        answerDialogs (run.app, answer);
        const auto value = run.evaluate ("direct()");

        EXPECT_EQ (run.app.getCallsOf ("showDialog"),
                   juce::StringArray (promptText ("System Permission check", recipeTitle, "Allow app install tool?")));
        EXPECT_TRUE (run.logLines().contains ("System Permission Check -1 0"));
        // The answer doubles as the expected size: okay is 1 and stores one entry, cancel is 0 and
        // stores none. A refused native returns the number 0, not false.
        EXPECT_EQ (run.app.getStore ("allowed_apps").size(), answer);
        EXPECT_EQ (json (value), answer == 1 ? "true" : "0");
    }
}

TEST (Permissions, ReplacedHeaderFunctionsSkipNoPrompt)
{
    // Both lines overwrite a function of the header from within the script: one claims the
    // permission, the other claims that okay was pressed. Neither claim counts with the native,
    // which asks for itself.
    const char* const replacements[] = {
        "checkSystemPermission = function (subject, question) { return true; };",
        "dialog = function (a, b, c, d) { return { \"okay_button\": 1 }; };",   // an answer nobody gave
    };

    for (auto* replacement : replacements)
    {
        SCOPED_TRACE (replacement);
        ScriptRun run (juce::String ("function main() { ") + replacement + " setAllowedApps('tool', '/bin/tool'); }");
        answerDialogs (run.app, 0);
        run.run();

        EXPECT_EQ (run.app.getCallsOf ("showDialog"),
                   juce::StringArray (promptText ("System Permission check", recipeTitle, "Allow app install tool?")));
        EXPECT_EQ (run.app.getStore ("allowed_apps").size(), 0);
    }
}

TEST (Permissions, AFlavourTheScriptSetsIsNotTrusted)
{
    // The run starts with flavour false and the script changes it to true. The prompt still comes,
    // so the decision rests on the value the run was started with and not on what the script
    // wrote.
    ScriptRun run ("function main() { gvar.flavour = true; setGlobalVar('key', 'value'); }", { .gvar = flavourOf (false) });
    answerDialogs (run.app, 0);
    run.run();

    EXPECT_EQ (run.app.getCallsOf ("showDialog"),
               juce::StringArray (promptText ("Debug Permission check", recipeTitle, "Update Global Variable?\nSet 'key' to value")));
    EXPECT_EQ (run.app.getStore ("global_var").size(), 0);
}

TEST (Permissions, AConsentCoversOnlyTheExactPromptAndTheCallRightAfterIt)
{
    // The script shows a prompt form of its own; the user presses okay on
    // whatever it is shown. Only the gate's exact form, shown as the gate's
    // prompt, counts; anything else leaves the native prompt to ask (and be
    // refused).
    const char* const code = R"JS(
function form(q) { return { "header": { "type": "text", "label": "Debug Permission check\nTest recipe", "just": "l", "bounds": { "x": 5, "h": 50, "w": 450 } },
        "header2": { "type": "textedit", "readonly": true, "multiline": true, "wordwrap": true, "showcontrols": true, "text": q, "bounds": { "x": 5, "h": 85, "w": 450 } },
        "okay_button": { "type": "button", "is_okay": true, "label": "okay", "grabfocus": true, "bounds": { "x": 5, "w": 220 }, "returns": 1 },
        "cancel_button": { "type": "button", "is_cancel": true, "label": "cancel", "bounds": { "y": -1, "x": 225, "w": 220 }, "returns": 0 } }; }
var q = "Update Global Variable?\nSet 'key' to value";
function set() { return api.call(callptr, apiptr, 'setGlobalVar', 'key', 'value'); }
function sameQuestion() { dialog(form(q)); return set(); }
function otherQuestion() { dialog(form("Update Global Variable?\nSet 'key' to harmless")); return api.call(callptr, apiptr, 'setGlobalVar', 'key', 'evil'); }
function callBetween() { dialog(form(q)); echo('between'); return set(); }
function hiddenQuestion() { var f = form(q); f.header2.visible = false; dialog(f); return set(); }
function relabelled() { var f = form(q); f.okay_button.label = "cancel"; dialog(f); return set(); }
function withReturn() { var f = form(q); f.go = { "type": "return", "value": 1 }; dialog(f); return set(); }
function looseForm() { dialog({ "header": { "label": "Debug Permission check\nTest recipe" }, "header2": { "text": q } }); return set(); }
function withTitle() { dialog("title", "", "", form(q)); return set(); }
function main() { }
)JS";

    struct Case { const char* function; bool consent; };
    // Why the rows without consent fail: otherQuestion asks about 'harmless' and then writes
    // 'evil', and callBetween lets echo come between the okay and the call. The others alter the
    // form, by a hidden text, a changed label, an extra item or missing properties, or pass a
    // title along with it.
    const Case cases[] = {
        { "sameQuestion()", true }, { "otherQuestion()", false }, { "callBetween()", false },
        { "hiddenQuestion()", false }, { "relabelled()", false }, { "withReturn()", false },
        { "looseForm()", false }, { "withTitle()", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.function);
        ScriptRun run (code, { .debugDialogs = true });
        run.run();

        // Okay to the script's own dialog, cancel to the native prompt.
        int shown = 0;
        juce::StringArray callbacks;
        // The counter tells the dialogs apart: the first is the script's own and gets okay, while
        // a second one is the native prompt and gets cancel.
        run.app.onShowDialog = [&] (const juce::String&, const juce::String&, const juce::String&,
                                    const juce::var&, const juce::String& callback, juce::var* result)
        {
            callbacks.add (callback);
            *result = promptAnswer (++shown == 1);
        };

        run.evaluate (c.function);
        // With consent the script's dialog is the one prompt and the value is stored. Otherwise
        // the native adds its own, two in all, and the cancel keeps the store empty.
        EXPECT_EQ (run.app.countCallsOf ("showDialog"), c.consent ? 1 : 2);
        EXPECT_EQ (run.app.getStore ("global_var").size(), c.consent ? 1 : 0);

        // The gate's form is shown under the prompt's name; a forged one as an ordinary dialog.
        EXPECT_EQ (callbacks[0] == DialogComponentListener::promptCallbackName,
                   (juce::StringArray { "sameQuestion()", "otherQuestion()", "callBetween()" }.contains (c.function)));
    }
}

TEST (Permissions, AnUnansweredPromptRefusesThatCallOnly)
{
    ScriptRun run ("function direct() { return api.call(callptr, apiptr, 'setAllowedApps', 'tool', '/bin/tool'); }\r\nfunction main() { }");
    run.run();

    // The view stopped: nobody answers, the result stays void.
    run.app.onShowDialog = [] (const juce::String&, const juce::String&, const juce::String&,
                               const juce::var&, const juce::String&, juce::var* result) { *result = juce::var(); };
    run.evaluate ("direct()");
    EXPECT_EQ (run.app.getStore ("allowed_apps").size(), 0);

    // The next call asks again, and an okay now allows it.
    answerDialogs (run.app, 1);
    run.evaluate ("direct()");
    // Calls are not cleared in between, so this counts the unanswered prompt and the repeated one.
    // A void result is no lasting refusal, whereas a cancel would have settled the rest of the
    // run.
    EXPECT_EQ (run.app.countCallsOf ("showDialog"), 2);
    EXPECT_EQ (run.app.getStore ("allowed_apps").size(), 1);
}

TEST (Permissions, ARefusedSystemPromptRefusesTheRestOfTheRunNatively)
{
    // main gets its refusal through the header, and direct() then goes straight to the native: the
    // two have to share the one answer.
    ScriptRun run ("function direct(n) { return api.call(callptr, apiptr, 'removeAllowedApps', n); }\r\n"
                   "function main() { setAllowedApps('tool', '/bin/tool'); }");
    // Put there so that a removal would show; the refused call below must leave it in place.
    run.app.setStoreEntry ("allowed_apps", "keep", "/bin/keep");
    answerDialogs (run.app, 0);
    run.run();
    EXPECT_EQ (run.app.countCallsOf ("showDialog"), 1);

    run.evaluate ("direct('keep')");
    // Still one prompt, the one from main: the refusal is remembered and the native declines
    // without asking.
    EXPECT_EQ (run.app.countCallsOf ("showDialog"), 1);
    EXPECT_EQ (run.app.getStore ("allowed_apps")["keep"].toString(), "/bin/keep");
}

TEST (Permissions, AnOkayCoversTheToolItsQuestionNames)
{
    testing_support::TemporaryFolder folder;
    const auto tool = folder.getChildFile ("helper");
    ASSERT_TRUE (juce::File (KORVANTIX_TOOL_HELPER).copyFileTo (tool));
    ::chmod (tool.getFullPathName().toRawUTF8(), 0755);
    ASSERT_TRUE (folder.getChildFile ("data").createDirectory().wasOk());

    // answer is what a prompt would get if it were shown. A step with answer 0, prompts 0 and ran
    // true therefore proves that the tool runs without needing a new okay.
    struct Step { const char* tool; int answer; int prompts; bool ran; };
    struct Case { int preset; std::vector<Step> steps; };
    // Following preset 0: the okay for "first" lasts, the cancel for "second" refuses that step
    // alone, and "second" is asked about again and agreed to. This differs from a cancelled prompt
    // for setAllowedApps, which also refuses later calls that need the system permission.
    const Case cases[] {
        // Agreed to run "first": "second" asks its own question, also after a cancel.
        { 0, { { "first", 1, 1, true }, { "first", 0, 0, true }, { "second", 0, 1, false },
               { "first", 0, 0, true }, { "second", 1, 1, true }, { "second", 0, 0, true } } },
        // A built-in publisher's recipe asks nothing for any tool.
        { 1, { { "first", 0, 0, true }, { "second", 0, 0, true } } },
    };

    for (auto& c : cases)
    {
        ScriptRun run ("function runTool(name) { return cmd(name, ['print', 'ran']); }\r\nfunction main() { }",
                       { .permissionPreset = c.preset });
        run.app.dataFolder = folder.getChildFile ("data").getFullPathName();
        // Both names lead to the same executable, so the separate question for "second" shows that
        // consent goes by the name asked about and not by the path.
        run.app.setStoreEntry ("allowed_apps", "first", tool.getFullPathName());
        run.app.setStoreEntry ("allowed_apps", "second", tool.getFullPathName());
        run.run();

        for (auto& step : c.steps)
        {
            SCOPED_TRACE (juce::String ("preset ") + juce::String (c.preset) + ", " + step.tool + " answered " + juce::String (step.answer));
            run.app.clearCalls();
            answerDialogs (run.app, step.answer);

            // Off the message thread, as the job's worker runs a tool.
            const auto result = std::async (std::launch::async, [&] { return run.evaluate ("runTool('" + juce::String (step.tool) + "')"); }).get();

            // The title line holds "cmd" where the prompts of the other tests hold the recipe's
            // title.
            const juce::StringArray asked (promptText ("System Permission check", "cmd", "Do you want to run : " + juce::String (step.tool) + " ?"));
            EXPECT_EQ (run.app.getCallsOf ("showDialog"), step.prompts == 1 ? asked : juce::StringArray());
            EXPECT_EQ (result.toString() == "ran", step.ran) << result.toString();
        }
    }
}
