// The run of a script job, evaluation from outside, abort, and the bridge.

#include "ScriptTestSupport.h"

#include "app/ScriptJobList.h"

#include "script/ScriptThreadStack.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

using namespace script_testing;

namespace
{
    // Picks one handle out of a job's script text, where the handles stand as assignments such as
    // var callptr='0a1b';. Without a match the result is an empty string, because an unmatched
    // group of std::smatch has empty text, so a caller that needs a real handle has to check for
    // that.
    juce::String handleOf (const juce::String& script, const char* variable)
    {
        std::smatch match;
        // The copy has to outlive the match: std::smatch keeps iterators into the searched string,
        // not the characters themselves.
        const auto text = script.toStdString();
        std::regex_search (text, match, std::regex (std::string ("var ") + variable + "='([0-9a-f]+)';"));
        return juce::String (match[1].str());
    }

    // callWith takes both handles as arguments, so that a test can pass forged ones in place of
    // callptr and apiptr. callShort passes a single argument, for a call that ends before the job
    // handle. The two callbacks leave a log line each, which shows whether they ran.
    const char* const withCallback =
        "function callWith(c, j, n, a) { return api.call(c, j, n, a); }\r\n"
        "function callShort(c) { return api.call(c); }\r\n"
        "function dialog_callback(event) { abort('from the callback'); }\r\n"
        "function second_callback(event) { echo('second callback ran'); }\r\n";
}

// Compares the whole recorded call list, so an extra, missing or reordered listener call fails
// here. Note the end: recipeFinished() and the emptied bar come before the last log line.
TEST (ScriptJob, ASuccessfulRunReportsItsSteps)
{
    ScriptRun run ("function main() { }");
    run.run();

    // Still true after the end of the run: the flag tells that the job began, not that it is
    // running.
    EXPECT_TRUE (run.job->hasStarted());
    // The data folder is asked for the tool fingerprint table.
    EXPECT_EQ (run.app.getCalls(), juce::StringArray ({ "setProgress(0)", "getDataFolder()", "addLogLine(recipe initialzed)", "addLogLine(running recipe)",
                                                        "recipeFinished()", "setProgress(0)", "addLogLine(recipe finished)" }));
}

TEST (ScriptJob, ScriptErrorsAreLoggedBetweenRunningAndFinished)
{
    // The first text has a sound main() and a broken function after it. That main() leaves no
    // output shows that the whole text must parse before a statement runs. The second parses and
    // fails on the call inside main().
    const char* const codes[] = {
        "function main() { echo('never'); }\r\nfunction broken( {",    // syntax: nothing runs
        "function main() { nosuchFunction(); }",                        // run time
    };

    for (auto* code : codes)
    {
        SCOPED_TRACE (code);
        ScriptRun run (code);
        run.run();

        const auto lines = run.logLines();
        const auto running = lines.indexOf ("running recipe");
        ASSERT_GE (running, 0);
        // Reading past the end of a StringArray gives an empty string, so a missing error line
        // fails this check and does not crash the test.
        EXPECT_TRUE (lines[running + 1].startsWith ("Line ")) << lines[running + 1];
        EXPECT_EQ (lines[running + 2], "recipe finished");
        EXPECT_FALSE (lines.contains ("never"));
        // The end is reported and the bar emptied before the error line.
        const auto calls = run.app.getCalls();
        const auto end = calls.indexOf ("recipeFinished()");
        ASSERT_GE (end, 0);
        EXPECT_EQ (calls[end + 1], "setProgress(0)");
        // Ties the two views together: the call after the emptied bar must carry the very error
        // line found above.
        EXPECT_EQ (calls[end + 2], "addLogLine(" + lines[running + 1] + ")");
    }
}

// Two kinds of empty answer are told apart here: a refused name leaves the result void, while a
// recipe function that was started and failed gives undefined.
TEST (ScriptJob, OnlyRecipeFunctionsAreEvaluated)
{
    ScriptRun run ("function twice(x) { return 2 * x; }\r\nfunction failing() { return nosuch(); }\r\nfunction main() { }");
    run.run();
    // Drops the calls of the run itself, so that what follows sees just what the evaluations
    // cause.
    run.app.clearCalls();

    EXPECT_EQ ((int) run.evaluate ("twice(21)"), 42);
    // Blanks before the name and between name and bracket do not hide the function: 2 * 4 gives 8.
    EXPECT_EQ ((int) run.evaluate ("  twice (4)"), 8);
    EXPECT_TRUE (run.evaluate ("twice").isObject());       // just the name: the function itself
    // Evaluations that succeed report nothing to the application.
    EXPECT_TRUE (run.app.getCalls().isEmpty());

    // echo works inside a recipe, as other tests show, yet it is refused from outside because the
    // recipe itself does not define it. The same goes for the built-in Math.max, whose full dotted
    // name appears in the log line.
    EXPECT_TRUE (run.evaluate ("echo('header function')").isVoid());
    EXPECT_TRUE (run.evaluate ("Math.max(1, 2)").isVoid());
    EXPECT_TRUE (run.evaluate ("dialog_callback({})").isVoid());
    EXPECT_EQ (run.logLines(), juce::StringArray ({ "echo does not exist", "Math.max does not exist", "dialog_callback does not exist" }));

    // A missing callback asked for again and again (progress every 1,024 frames) is logged once.
    run.app.clearCalls();

    // dialog_callback was already logged above. Clearing the recorder does not clear the job's
    // memory of it, so these 1,000 calls add no line at all.
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE (run.evaluate ("dialog_callback({})").isVoid());

    // The memory goes by name: another missing function still gets its own line.
    EXPECT_TRUE (run.evaluate ("progress_callback(0.5)").isVoid());
    EXPECT_EQ (run.logLines(), juce::StringArray ({ "progress_callback does not exist" }));

    run.app.clearCalls();
    EXPECT_TRUE (run.evaluate ("failing()").isUndefined());
    const auto lines = run.logLines();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].startsWith ("Line ")) << lines[0];
    // An error in an evaluated call carries the evaluated code after a line break, which tells it
    // apart from an error of the run.
    EXPECT_TRUE (lines[0].endsWith (" :\nfailing()")) << lines[0];
}

TEST (ScriptJob, EvaluateBeforeTheRunIsRefused)
{
    ScriptRun run ("function main() { }");
    // The recipe text does define main(), but its functions become known through the run, so until
    // then the name is reported as missing.
    EXPECT_TRUE (run.evaluate ("main()").isVoid());
    EXPECT_EQ (run.logLines(), juce::StringArray ("main does not exist"));

    // A job made with no recipe text does nothing at all before its run.
    CoreJS empty ("", "{}", "{}", "{}", 0, false, "main");
    testing_support::FakeAppListener app;
    // This job is built without ScriptRun, so the recording listener has to be attached by hand;
    // otherwise the empty call list below would prove nothing.
    empty.appListeners.add (&app);
    juce::var result;
    empty.evaluate ("main()", result);
    EXPECT_TRUE (result.isVoid());
    EXPECT_TRUE (app.getCalls().isEmpty());
}

// An abort leaves three traces: a log line with the reason, an alert, and the interpreter's own
// error line just before the end. The statement after abort() must not run.
TEST (ScriptJob, AbortLogsAlertsAndStopsTheRun)
{
    ScriptRun run ("function main() { abort('Stop now'); echo('after'); }");
    run.run();

    const auto lines = run.logLines();
    EXPECT_TRUE (lines.contains ("aborting: Stop now"));
    EXPECT_FALSE (lines.contains ("after"));
    EXPECT_EQ (run.app.getCallsOf ("showDialog"),
               juce::StringArray ("korvantix.app, Stop now, w, " + testing_support::toRecordedText ({}) + ", "));

    const auto finished = lines.indexOf ("recipe finished");
    // At least 1, not 0, because the line before this one is read next.
    ASSERT_GE (finished, 1);
    EXPECT_TRUE (lines[finished - 1].contains ("Interrupted")) << lines[finished - 1];
    EXPECT_TRUE (run.job->hasAborted());
}

TEST (ScriptJob, AbortWithoutReasonOrAfterTheStopRequestDoesNotAlert)
{
    {
        // An empty reason still stops the script and is still logged, with nothing after the
        // colon; just the alert is left out.
        ScriptRun run ("function main() { abort(''); echo('after'); }");
        run.run();
        EXPECT_TRUE (run.logLines().contains ("aborting: "));
        EXPECT_FALSE (run.logLines().contains ("after"));
        EXPECT_EQ (run.app.countCallsOf ("showDialog"), 0);
    }
    {
        ScriptRun run ("function main() { abort('late'); echo('after'); }");
        // The stop is requested before the run starts, yet main() still reaches its abort(): the
        // request alone does not keep the script from running. It does suppress the alert,
        // although a reason is given.
        run.job->signalJobShouldExit();
        run.run();
        EXPECT_TRUE (run.logLines().contains ("aborting: late"));
        EXPECT_FALSE (run.logLines().contains ("after"));
        EXPECT_EQ (run.app.countCallsOf ("showDialog"), 0);
    }
}

TEST (ScriptJob, AnAbortSticks)
{
    // probe() both logs and returns a value, so it would betray itself either way if it ran after
    // the abort.
    ScriptRun run ("function probe() { echo('probe ran'); return 1; }\r\nfunction main() { abort('stop'); }");
    run.run();
    run.app.clearCalls();

    // No evaluation, no native: the interpreter stays stopped.
    EXPECT_TRUE (run.evaluate ("probe()").isVoid());
    // Natives are refused as well; a working call would return "X".
    EXPECT_TRUE (run.call ("toUpperCase", { "x" }).isVoid());
    EXPECT_TRUE (run.app.getCalls().isEmpty());
}

// Control passes from the script into dialog, to the listener, and back into the same job through
// evaluate(). The abort is raised in that inner evaluation and has to unwind the outer script too.
TEST (ScriptJob, AnAbortInsideACallbackEndsTheRun)
{
    // The dialog view evaluates the recipe's callback while "dialog" waits;
    // an abort there ends the run, and later evaluations do not run.
    ScriptRun run (juce::String (withCallback) + "function main() { dialog('t', 'm', 'i', {}); echo('after the dialog'); }");
    // A plain pointer for the lambda; run keeps the ownership and outlives the call to run.run().
    auto* job = run.job.get();
    run.app.onShowDialog = [job] (const juce::String& title, const juce::String&, const juce::String&,
                                  const juce::var&, const juce::String&, juce::var* result)
    {
        // The abort in the callback has a reason and so shows an alert through this same hook,
        // with "korvantix.app" as its title. Without this test the alert would evaluate the
        // callbacks again from inside the first one.
        if (title != "t")
            return;

        // The answers of the callbacks do not matter. The dialog itself does get a result
        // afterwards, so the script has all it needs to go on, and the abort is what keeps 'after
        // the dialog' out of the log.
        juce::var ignored;
        job->evaluate ("dialog_callback({\"name\": \"okay_button\"})", ignored);
        job->evaluate ("second_callback({})", ignored);
        *result = juce::var (new juce::DynamicObject());
    };

    run.run();

    const auto lines = run.logLines();
    EXPECT_TRUE (lines.contains ("aborting: from the callback"));
    EXPECT_FALSE (lines.contains ("second callback ran"));
    EXPECT_FALSE (lines.contains ("after the dialog"));
    EXPECT_EQ (lines[lines.size() - 1], "recipe finished");
}

TEST (ScriptJob, AbortAndStopEndAWaitingSleep)
{
    // The sleep asks for ten minutes, far past the test's time-out. An abort
    // ends the script with it; after a stop the script goes on to its end.
    struct Case
    {
        // Called on the test's thread while the script sleeps on the pool thread.
        std::function<void (CoreJS&)> end;
        bool scriptGoesOn;
    };

    // The two ways out differ in what follows the sleep: abort() stops the interpreter, whereas
    // the stop request just cuts the sleep short and 'woke' is still logged.
    const Case cases[] = {
        { [] (CoreJS& job) { job.abort ("stop"); }, false },
        { [] (CoreJS& job) { job.signalJobShouldExit(); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scriptGoesOn);
        ScriptRun run ("function main() { echo('sleeping'); sleepMs(600000); echo('woke'); }");
        // Declared after run, so it is destroyed first and its thread is gone before the job is.
        juce::ThreadPool pool (1, scriptJobThreadStackSize);
        // The false leaves the ownership of the job with run; the pool must not delete it.
        pool.addJob (run.job.get(), false);

        // Waits for the script's own line, so that the end is requested once main() is under way
        // and about to sleep, not while the job is still queued.
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return run.logLines().contains ("sleeping"); }));
        c.end (*run.job);
        // One minute against a sleep of ten: a sleep that is not cut short fails here and cannot
        // pass by running out.
        ASSERT_TRUE (pool.waitForJobToFinish (run.job.get(), 60000));
        EXPECT_EQ (run.logLines().contains ("woke"), c.scriptGoesOn) << run.logLines().joinIntoString ("\n");
    }
}

// The native reads the stop flag afresh on each call: the same finished job answers false before
// the request and true after it.
TEST (ScriptJob, IsCanceledFollowsTheStopRequest)
{
    ScriptRun run ("function main() { }");
    run.run();
    EXPECT_VAR_EQ (run.call ("isCanceled"), juce::var (false));
    run.job->signalJobShouldExit();
    EXPECT_VAR_EQ (run.call ("isCanceled"), juce::var (true));
}

// The two handles fail in different ways. A wrong or missing entry handle gives true, and a right
// entry handle with a wrong job handle gives void. Code that changes the bridge has to keep these
// answers apart.
TEST (ScriptJob, TheBridgeAcceptsOnlyItsOwnHandles)
{
    ScriptRun run (juce::String (withCallback) + "function main() { }");
    run.run();

    const auto entry = handleOf (run.job->getScriptText(), "callptr");
    const auto job = handleOf (run.job->getScriptText(), "apiptr");
    // With an empty handle the forged cases below would no longer differ from the real one.
    ASSERT_TRUE (entry.isNotEmpty() && job.isNotEmpty());

    // toScriptCode turns each handle into a script literal, so the string reaches api.call as a
    // value. The native is the same in each case; just the handles vary.
    auto callWith = [&] (const juce::String& c, const juce::String& j)
    {
        return run.evaluate ("callWith(" + toScriptCode (c) + ", " + toScriptCode (j) + ", 'toUpperCase', 'x')");
    };

    // The control case: with both real handles the native runs and turns 'x' into "X".
    EXPECT_VAR_EQ (callWith (entry, job), juce::var ("X"));
    EXPECT_VAR_EQ (callWith ("1234abcd", job), juce::var (true));          // forged entry handle
    // The entry handle is compared with regard to case; its upper-case form is another handle.
    EXPECT_VAR_EQ (callWith (entry.toUpperCase(), job), juce::var (true));
    EXPECT_VAR_EQ (callWith ("", job), juce::var (true));
    EXPECT_TRUE (callWith (entry, job + "0").isVoid());                 // no job behind it
    EXPECT_TRUE (callWith (entry, "").isVoid());

    // The entry handle is genuine, but it comes without a job handle or a native's name.
    EXPECT_VAR_EQ (run.evaluate ("callShort(callptr)"), juce::var (true));
    EXPECT_VAR_EQ (run.evaluate ("callWith(undefined, apiptr, 'toUpperCase', 'x')"), juce::var (true));
    // Both handles are right, but the native's name and argument arrive undefined, so there is
    // nothing to run.
    EXPECT_TRUE (run.evaluate ("callWith(callptr, apiptr)").isVoid());  // the handles alone
}

TEST (ScriptJob, TwoJobsNeverShareHandles)
{
    // Both recipes have the same text and both jobs are alive at once, so a handle derived from
    // the text alone would be caught. Two handles that were not found would both be empty, thus
    // equal, and fail as well.
    ScriptRun first ("function main() { }"), second ("function main() { }");
    first.run();
    second.run();
    EXPECT_NE (handleOf (first.job->getScriptText(), "callptr"), handleOf (second.job->getScriptText(), "callptr"));
    EXPECT_NE (handleOf (first.job->getScriptText(), "apiptr"), handleOf (second.job->getScriptText(), "apiptr"));
}

TEST (ScriptJob, ANativesExceptionStaysInTheNative)
{
    ScriptRun run ("function main() { echo('quit gave ' + api.call(callptr, apiptr, 'quit', 'now')); echo('went on'); }");
    // Replaces the quit hook before the run with one that throws. The exception must end up as a
    // log line and a false result; if it passed through the interpreter, 'went on' would be
    // missing.
    run.job->apiState.requestQuit = [] { throw std::runtime_error ("no quitting here"); };
    run.run();

    const auto lines = run.logLines();
    EXPECT_TRUE (lines.contains ("quitting: now"));
    EXPECT_TRUE (lines.contains ("quit: no quitting here"));
    // Accepts either spelling of false, since the interpreter joins the value to a string.
    EXPECT_TRUE (lines.contains ("quit gave 0") || lines.contains ("quit gave false")) << lines.joinIntoString ("|");
    EXPECT_TRUE (lines.contains ("went on"));
}

TEST (ScriptJob, ThePoolThreadTakesDeepRecursion)
{
    // About ten times what a default thread stack holds.
    ScriptRun run ("function depth(n) { if (n == 0) return 0; return 1 + depth(n - 1); }\r\n"
                   "function main() { echo('depth ' + depth(10000)); }");
    // Has to be the pool: run() would use the calling thread with its ordinary stack. Each level
    // adds 1 to the result, so the log shows 10000 only if every level returned.
    run.runOnPool();
    EXPECT_TRUE (run.logLines().contains ("depth 10000"));
}

namespace
{
    const juce::String callsTooDeep ("Execution error: function calls nested too deeply");

    // The one error line of a run that recursed too far: between "running
    // recipe" and "recipe finished", in the interpreter's own "Line ..." form.
    void expectEndedByTheDepthLimit (const juce::StringArray& lines)
    {
        // A failed ASSERT leaves just this helper, not the test that called it, so a test goes on
        // after it.
        const auto running = lines.indexOf ("running recipe");
        ASSERT_GE (running, 0) << lines.joinIntoString ("|");
        EXPECT_TRUE (lines[running + 1].startsWith ("Line ")) << lines[running + 1];
        EXPECT_TRUE (lines[running + 1].endsWith (callsTooDeep)) << lines[running + 1];
        EXPECT_EQ (lines[running + 2], "recipe finished");
        EXPECT_FALSE (lines.contains ("never"));
    }
}

TEST (ScriptJob, RunawayRecursionEndsTheRunWithAnError)
{
    // Three routes to endless depth: a function calling itself, two calling each other, and a
    // method reached through an object whose call sits inside an array literal.
    const char* const recursions[] = {
        "function f() { return f(); }\r\nfunction main() { f(); echo('never'); }",
        ("function ping(n) { return pong(n + 1); }\r\nfunction pong(n) { return ping(n + 1); }\r\n"
            "function main() { ping(0); echo('never'); }"),
        "function main() { var o = {}; o.f = function(x) { return [o.f(x)]; }; o.f(1); echo('never'); }",
    };

    for (auto* code : recursions)
    {
        SCOPED_TRACE (code);
        // twice() is added to each recipe so that there is something to evaluate once the run has
        // failed.
        ScriptRun run (juce::String (code) + "\r\nfunction twice(x) { return 2 * x; }");
        run.runOnPool (120000);
        expectEndedByTheDepthLimit (run.logLines());

        // The interpreter counted its way back down: calls work again.
        EXPECT_EQ ((int) run.evaluate ("twice(21)"), 42);
    }
}

// The values nest along with the calls: f(1, 2, 3) builds [1, 2, 3] and calls f([1, 2, 3], 1, 2),
// which builds [[1, 2, 3], 1, 2], and so on. Unwinding has to cope with both.
TEST (ScriptJob, RunawayRecursionOnAnOrdinaryThreadStackEndsTheRun)
{
    // The calling thread has a default stack, far smaller than the worker's:
    // the interpreter stops before the stack ends, whatever the count.
    ScriptRun run ("function f(a, b, c) { var x = [a, b, c]; return f(x, a, b); }\r\n"
                   "function main() { f(1, 2, 3); echo('never'); }");
    run.run();
    expectEndedByTheDepthLimit (run.logLines());
}

TEST (ScriptJob, RecursionThroughANativeCallbackIsBoundedToo)
{
    // Each dialog evaluates its callback, which opens the next dialog, as the
    // dialog view does with a recipe's callback.
    ScriptRun run ("function again(e) { api.call(callptr, apiptr, 'dialog', 'T', 'M', 'w', {}, 'again'); }\r\n"
                   "function main() { again(0); echo('main went on'); }");
    // Stands in for the dialog view: with the callback 'again' it evaluates again(1), which opens
    // the next dialog and enters this hook once more, one level deeper. The depth has to be
    // counted across these evaluations, not anew for each.
    run.app.onShowDialog = [&run] (const juce::String&, const juce::String&, const juce::String&,
                                   const juce::var&, const juce::String& callback, juce::var*)
    {
        juce::var ignored;
        run.job->evaluate (callback + "(1)", ignored);
    };
    run.runOnPool (120000);

    const auto lines = run.logLines();
    // Searched for, not expected at a fixed place, because the dialogs may log lines of their own.
    const auto depthLine = std::find_if (lines.begin(), lines.end(),
                                         [] (const juce::String& l) { return l.contains (callsTooDeep); });
    ASSERT_NE (depthLine, lines.end()) << lines.joinIntoString ("|").substring (0, 2000);
    EXPECT_TRUE (depthLine->startsWith ("Line ")) << *depthLine;
    // The attached code is again(1), not the again(0) of main(): the limit was hit in an evaluated
    // callback.
    EXPECT_TRUE (depthLine->endsWith (":\nagain(1)")) << *depthLine;

    // Only the innermost callback failed; every level below it returned, and
    // the run reported its end.
    EXPECT_EQ (lines[lines.size() - 1], "recipe finished");
    EXPECT_TRUE (lines.contains ("main went on"));
}

TEST (ScriptJob, BracketsNestedTooDeeplyNeverReachTheInterpreter)
{
    // Two million parentheses overflow the parser's recursion on any stack.
    const auto deep = juce::String::repeatedString ("(", 2'000'000) + "1" + juce::String::repeatedString (")", 2'000'000);
    // Compared as a whole line below. It has no "Line ..." prefix, unlike the interpreter's
    // errors, because the brackets are measured before the parser sees the text.
    const juce::String tooDeep ("Execution error: brackets nested deeper than 256 levels");

    {
        ScriptRun run ("function main() { var x = " + deep + "; echo('never'); }");
        run.runOnPool (120000);

        const auto lines = run.logLines();
        const auto running = lines.indexOf ("running recipe");
        ASSERT_GE (running, 0);
        EXPECT_EQ (lines[running + 1], tooDeep);
        EXPECT_EQ (lines[running + 2], "recipe finished");
        EXPECT_FALSE (lines.contains ("never"));
    }

    // A call evaluated from outside is measured too; deep but allowed code runs.
    ScriptRun run ("function id(x) { return x; }\r\nfunction main() { }");
    run.run();
    run.app.clearCalls();

    // 250 parentheses and the one of the call to id make 251 levels, just under the limit of 256.
    const auto allowed = juce::String::repeatedString ("(", 250) + "7" + juce::String::repeatedString (")", 250);
    EXPECT_EQ ((int) run.evaluate ("id(" + allowed + ")"), 7);
    EXPECT_TRUE (run.evaluate ("id(" + deep + ")").isVoid());
    // The evaluated code follows the message in full, all four million brackets of it.
    EXPECT_EQ (run.logLines(), juce::StringArray (tooDeep + " :\nid(" + deep + ")"));
}

namespace
{
    // Nesting the interpreter recurses on without any bracket: unary
    // operators, a chain of additions, of members, of conditions.
    struct UnbracketedNesting
    {
        const char* name;
        // Builds the statements for a given depth, so one table serves both the test past the
        // limit and the one within it.
        std::function<juce::String (int)> statement;
        // The line that the statement logs at a depth of 1001.
        juce::String valueAt1001;
        juce::String errorWhenTooDeep;
    };

    juce::String repeated (const char* text, int times)  { return juce::String::repeatedString (text, times); }

    const juce::String parsedTooDeep ("Syntax error: nested too deeply");

    // The values at 1001 follow from the code: an odd number of "!" before 0 gives true; 1 plus
    // 1001 ones is 1002; o.o is o itself, so any number of steps ends at the same v of 7; and each
    // if (1) lets the assignment of 7 through.
    const UnbracketedNesting unbracketedNestings[] = {
        { "not", [] (int n) { return "var x = " + repeated ("!", n) + "0; echo('value ' + (x ? 'true' : 'false'));"; },
          "value true", parsedTooDeep },
        { "sum", [] (int n) { return "var x = 1" + repeated ("+1", n) + "; echo('value ' + x);"; },
          "value 1002", parsedTooDeep },
        // The cycle is broken again at the end: the interpreter's objects are counted references.
        { "member", [] (int n) { return "var o = { v: 7 }; o.o = o; var x = o" + repeated (".o", n) + ".v; echo('value ' + x); o.o = 0;"; },
          "value 7", parsedTooDeep },
        { "if", [] (int n) { return "var x = 0; " + repeated ("if (1) ", n) + "x = 7; echo('value ' + x);"; },
          "value 7", parsedTooDeep },
    };
}

TEST (ScriptJob, NestingWithoutBracketsEndsTheRunWithAnError)
{
    for (const auto& nesting : unbracketedNestings)
    {
        SCOPED_TRACE (nesting.name);
        ScriptRun run ("function main() { " + nesting.statement (2'000'000) + " echo('never'); }");
        run.runOnPool (300000);

        const auto lines = run.logLines();
        const auto running = lines.indexOf ("running recipe");
        ASSERT_GE (running, 0) << lines.joinIntoString ("|").substring (0, 2000);
        EXPECT_TRUE (lines[running + 1].startsWith ("Line ")) << lines[running + 1].substring (0, 200);
        // Just the first line of the error is compared, since more text may follow the line break.
        // The failure output is cut short because the recipe has millions of characters.
        EXPECT_TRUE (lines[running + 1].upToFirstOccurrenceOf ("\n", false, false).endsWith (nesting.errorWhenTooDeep))
            << lines[running + 1].substring (0, 200);
        EXPECT_EQ (lines[running + 2], "recipe finished");
        EXPECT_FALSE (lines.contains ("never"));

        // The worker is left in working order for the next recipe.
        ScriptRun next ("function main() { echo('next ran'); }");
        next.runOnPool (120000);
        EXPECT_TRUE (next.logLines().contains ("next ran"));
    }
}

// The counterpart to the test above: a limit set too low would turn these depths into errors, and
// the expected value would be missing from the log.
TEST (ScriptJob, OrdinaryNestingWithoutBracketsStillEvaluates)
{
    for (const auto& nesting : unbracketedNestings)
    {
        SCOPED_TRACE (nesting.name);
        ScriptRun run ("function main() { " + nesting.statement (1001) + " }");
        run.runOnPool (120000);

        const auto lines = run.logLines();
        EXPECT_TRUE (lines.contains (nesting.valueAt1001)) << lines.joinIntoString ("|").substring (0, 2000);
        EXPECT_EQ (lines[lines.size() - 1], "recipe finished");
    }
}

TEST (ScriptJob, DetachingAListenerRemovesItFromBothArrays)
{
    ScriptRun run ("function main() { echo('x'); }");
    // A wait of 0 is enough here, because no thread is inside the listener before the run.
    EXPECT_TRUE (run.job->removeAppListener (&run.app, 0));
    run.run();
    EXPECT_TRUE (run.app.getCalls().isEmpty());
    // Detaching the application leaves the job as its own script listener. The cast gives both
    // sides the same pointer type for the comparison.
    EXPECT_EQ (run.job->getScriptListener(), static_cast<CoreJSListener*> (run.job.get()));
}

TEST (ScriptJob, AListenerIsTakenOutOnlyOnceTheRunningThreadIsNoLongerInsideIt)
{
    // As the job list takes the application out of a job it gave up on while
    // the job's thread still reports: the thread must never be left inside
    // the listener, nor reach it afterwards.
    ScriptRun run ("function main() { while (!isCanceled()) { echo('x'); sleepMs(1); } }");
    // Put into both arrays, like the application, so that it keeps hearing the thread after the
    // application is gone.
    testing_support::FakeAppListener witness;
    run.job->appListeners.add (&witness);
    run.job->apiState.appListeners.add (&witness);

    // The worker sets inside, the test sets letGo. Both are declared before the pool, so they
    // still exist while its thread can read them.
    std::atomic<bool> inside { false }, letGo { false };
    run.app.onCall = [&] (const juce::String& call)
    {
        // Holds the worker inside one call until the test lets go. Calls that arrive after letGo
        // pass straight through.
        if (call == "addLogLine(x)" && ! letGo.load())
        {
            inside = true;
            while (! letGo.load())
                juce::Thread::sleep (1);
        }
    };

    juce::ThreadPool pool (1, scriptJobThreadStackSize);
    pool.addJob (run.job.get(), false);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return inside.load(); }, 30000));

    // Waits 200 ms for the call to return and then gives up; false tells the caller that the
    // listener may still be in use.
    EXPECT_FALSE (run.job->removeAppListener (&run.app, 200)) << "taken out while a call was still inside it";

    letGo = true;
    EXPECT_TRUE (run.job->removeAppListener (&run.app, 30000));
    // Counted right after the successful removal, so this number must not grow.
    const auto reached = run.app.countCallsOf ("addLogLine");

    // The thread goes on reporting, to the witness only.
    const auto seen = witness.countCallsOf ("addLogLine");
    // Six more lines at the witness prove that the thread is still reporting; without them an
    // unchanged count at the application could just mean a silent thread.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return witness.countCallsOf ("addLogLine") > seen + 5; }, 30000));
    EXPECT_EQ (run.app.countCallsOf ("addLogLine"), reached);

    // The script's loop asks isCanceled(), so the request is enough to end it.
    run.job->signalJobShouldExit();
    EXPECT_TRUE (pool.waitForJobToFinish (run.job.get(), 30000));
}

TEST (ScriptJob, ASecondCancelEndsABusyLoopWithoutKillingTheThread)
{
    ScriptRun run ("function main() { var n = 0; while (true) { n = n + 1; } }");
    // Taken before run.job is moved into the list, which leaves run without a job. The pointer is
    // not used after the clean-up of finished jobs.
    auto* job = run.job.get();

    testing_support::FakeAppListener application;
    ListenerArray<InterfaceUserListener> mainViews;
    ListenerArray<DialogComponentListener> dialogViews;
    // Outlives the job list in the inner block, so the list is gone before the pool is checked.
    juce::ThreadPool pool (1, scriptJobThreadStackSize);

    {
        ScriptJobList jobs (application, mainViews, dialogViews);
        jobs.setPool (&pool);
        jobs.addJob (std::move (run.job));
        // A Cancel before the start would not test a busy loop.
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return job->hasStarted(); }, 30000));

        // The loop never looks at the stop flag: the first Cancel only asks.
        jobs.stopAllJobs();
        EXPECT_TRUE (job->shouldExit());

        // The second call aborts the job, and the interpreter stops inside the loop without help
        // from the script.
        jobs.stopAllJobs();
        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! job->isRunning(); }, 30000));
        EXPECT_TRUE (job->hasAborted());

        jobs.cleanupFinishedJobs (true);
        // An abandoned job would mean that the list gave up on a thread that did not end.
        EXPECT_EQ (jobs.getNumAbandonedJobs(), 0);
    }

    // True only if no job is left running after the wait.
    EXPECT_TRUE (pool.removeAllJobs (true, 1000));
}

TEST (ScriptJob, AnAssignmentPastTheArrayCapEndsTheRunWithAnError)
{
    // The most elements an assignment may make an array hold (the
    // interpreter's cap, see third_party/juce/fixes/KorvantixJuceFixes.h).
    const juce::String cap ("16777216");

    // An error names the index as the interpreter writes it.
    const struct { const char* index; const char* expected; const char* named = nullptr; } cases[] {
        { "3", "length 4, undefined" },
        { "-1", "length 0, void" },
        { "16777216", nullptr, "16777216" },
        { "1000000000", nullptr, "1000000000" },
        { "1e300", nullptr, "1.0e300" },
    };

    // Index 3 makes a length of 4 and leaves a[0] undefined. Index -1 stores nothing, so the
    // length stays 0. Index 16777216 counts from zero and would need 16777217 elements, one more
    // than the cap, which makes it the smallest index refused.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        ScriptRun run (juce::String ("function main() { var a = []; a[") + c.index + "] = 1; "
                       "echo('length ' + a.length + ', ' + typeof a[0]); }");
        run.runOnPool();

        const auto lines = run.logLines();
        const auto running = lines.indexOf ("running recipe");
        ASSERT_GE (running, 0) << lines.joinIntoString ("|");

        // A case without an expected line is one that must fail; its error then has to name the
        // index.
        if (c.expected != nullptr)
        {
            EXPECT_EQ (lines[running + 1], c.expected);
        }
        else
        {
            EXPECT_TRUE (lines[running + 1].startsWith ("Line ")) << lines[running + 1];
            EXPECT_TRUE (lines[running + 1].endsWith ("Execution error: array index " + juce::String (c.named)
                                                      + " is past the largest array length (" + cap + ")"))
                << lines[running + 1];
        }

        EXPECT_EQ (lines[running + 2], "recipe finished");
    }
}

TEST (ScriptJob, ARunKnowsTheDataFolderOnlyFromItsApplication)
{
    // The environment names a data folder too (the temporary home's): the run
    // keeps the one its application names, and without one it cannot tell the
    // program's own files from any other, so it changes nothing.
    testing_support::TemporaryHome home;
    testing_support::TemporaryFolder elsewhere;
    const auto named = elsewhere.getChildFile ("data");
    ASSERT_TRUE (named.createDirectory().wasOk());

    // A write needs a data folder named by a full path and a target outside it, so just the first
    // case succeeds. The relative name "data" counts as no name at all.
    const struct { const char* label; juce::String dataFolder; juce::File target; bool written; } cases[] {
        { "beside the named folder", named.getFullPathName(), elsewhere.getChildFile ("out.txt"), true },
        { "in the named folder", named.getFullPathName(), named.getChildFile ("out.txt"), false },
        { "none named", {}, elsewhere.getChildFile ("out.txt"), false },
        { "a relative name", "data", elsewhere.getChildFile ("out.txt"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The first case leaves out.txt behind, and later cases use the same target; without this
        // they would find the file and fail.
        c.target.deleteFile();
        ScriptRun run ({}, { .permissionPreset = 1 });
        // Must be set before the run, which is when the job asks its application for the folder.
        run.app.dataFolder = c.dataFolder;
        run.run();

        EXPECT_VAR_EQ (run.call ("writefile", { c.target.getFullPathName(), "x" }), juce::var (c.written));
        // Checked on the disk as well, so a false answer cannot hide a file that was written all
        // the same.
        EXPECT_EQ (c.target.existsAsFile(), c.written);
    }
}
