// The dialog view with a real script job on a pool worker: what the user
// types reaches the script's callback and the script's "dialog" result.

#include "DialogTestSupport.h"

#include "recipes/DefaultRecipePackage.h"
#include "recipes/RecipeFile.h"
#include "script/CoreJS.h"
#include "script/ScriptThreadStack.h"

#include <optional>

using namespace dialog_testing;
using testing_support::runMessageLoopUntil;

namespace
{
    // Ties one script job to a view and a host and runs it on its own worker. Tests declare it
    // after the view and the host, so it is destroyed before them, and its destructor stops the
    // worker while both listeners still exist.
    struct ScriptJobRun
    {
        // Takes the recipe's functions alone and puts a minimal header in front that names main,
        // then hands the text to the other constructor with "main" as the entry. Code passed here
        // therefore has to define main.
        ScriptJobRun (DialogComponent& view, DialogHost& host, const juce::String& code, bool debugDialogs = false,
                      std::optional<juce::RelativeTime> callbackTimeLimit = {})
            : ScriptJobRun (view, host, "header={\n\"title\": \"Dialog test\",\n\"functions\": \"main\"\n};\r\n" + code + "\r\n",
                            "main", debugDialogs, callbackTimeLimit)
        {
        }

        /** A whole recipe text, its entry function called. */
        ScriptJobRun (DialogComponent& view, DialogHost& host, const juce::String& recipe, const juce::String& entry,
                      bool debugDialogs, std::optional<juce::RelativeTime> callbackTimeLimit = {})
            : job (std::make_unique<CoreJS> (recipe, R"({"home": "/home/user"})", "{}", R"({"flavour": true})", 0, debugDialogs, entry)),
              pool (1, scriptJobThreadStackSize)
        {
            // Set before the job reaches the pool, so the worker cannot read the limit while it is
            // being written. Without a value the job keeps the limit it was built with.
            if (callbackTimeLimit.has_value())
                job->callbackTimeLimit = *callbackTimeLimit;

            // The three listeners are joined before addJob, because the worker may start at once:
            // a listener added later could miss the first echo, and a dialog could be asked with
            // no view listening.
            job->appListeners.add (&host);
            job->apiState.appListeners.add (&host);
            view.scriptListeners.add (job->getScriptListener());
            // False leaves ownership with the unique_ptr: the pool does not delete the job when it
            // ends, so tests can still ask hasAborted after finished().
            pool.addJob (job.get(), false);
        }

        // Raises the stop flag, then waits up to ten seconds for the worker to leave the job. This
        // also covers a test that returns early from a failed ASSERT while its script still waits
        // in a dialog.
        ~ScriptJobRun()
        {
            job->signalJobShouldExit();
            pool.removeAllJobs (true, 10000);
        }

        // Waits by running the message loop instead of blocking. The view works on this thread, so
        // a plain wait would hold up the very dialog steps the script needs in order to end.
        bool finished (int timeoutMs = 20000)
        {
            return runMessageLoopUntil ([this] { return job->isFinished(); }, timeoutMs);
        }

        // Declared before the pool on purpose: members are destroyed in reverse order, so the pool
        // and its thread go first and the job they point to goes last.
        std::unique_ptr<CoreJS> job;
        juce::ThreadPool pool;
    };
}

// Follows one text along both ways out of the view: the callback, while the dialog is open, and
// the result, once a button has closed it. The result is checked twice, as the script reads it and
// as the host gets it.
TEST (DialogScript, ARoundTripCarriesTheTypedTextIntact)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);

    ScriptJobRun run (view, host, R"JS(
function dialog_callback(e) { if (e.type == "texteditor") { echo("typed " + e.text.length + ": " + e.text); } }
function main() {
    var r = dialog({ "name": { "type": "textedit", "grabfocus": true },
                     "okay": { "type": "button", "label": "okay", "returns": 1 },
                     "cancel": { "type": "button", "label": "cancel", "returns": 0 } });
    echo("result " + r.returns + " " + r.okay + " " + r.cancel + " [" + r.name + "]");
}
)JS");

    // The script asks for its dialog from the worker, so the elements exist only after the loop
    // has run for a while. Looking one up before this wait could give null.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isDialogActive(); }, 20000));
    auto* field = element<juce::TextEditor> (view, "name");
    ASSERT_NE (field, nullptr);

    // Mixes what quoting and encoding could damage: both kinds of quotes, a character of four
    // UTF-8 bytes, and a backslash followed by the letter n, which must not turn into a line
    // break.
    const auto typed = juce::String::fromUTF8 ("Say \"hi\" \xf0\x9f\x98\x80 'x' \\n");
    field->insertTextAtCaret (typed);
    // Both sides have to count characters, not bytes or UTF-16 units: the typed text has 17
    // characters, the four-byte one counted once, so the script's length must read 17 too.
    const auto callbackLine = "typed " + juce::String (typed.length()) + ": " + typed;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.logLines().contains (callbackLine); }, 20000))
        << host.logLines().joinIntoString ("\n");

    // Clicked only after the callback's line has arrived, so the closing dialog cannot overtake
    // the report of the typed text.
    element<juce::TextButton> (view, "okay")->triggerClick();
    ASSERT_TRUE (run.finished());

    // The pressed button reads 1 and the other 0, and "returns" carries the value that okay was
    // described with.
    EXPECT_TRUE (host.logLines().contains ("result 1 1 0 [" + typed + "]")) << host.logLines().joinIntoString ("\n");
    EXPECT_EQ (json (host.lastResult()), "{\"returns\": 1, \"okay\": 1, \"cancel\": 0, \"name\": " + json (typed) + "}");
    EXPECT_EQ (host.closed, 1);
}

// A field the recipe gives a text tells the callback that text once, as a
// new toggle box tells its state: by its "text" or its "default", unless
// "silent". An empty field tells nothing, and a field that is there already
// tells only a real change.
TEST (DialogScript, ANewFieldReportsTheTextItWasGivenOnce)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);

    // The callback's own dialog call, made when "x" arrives in "empty", changes the open dialog.
    // It covers the cases for a field already there (same text, new text, silent text) and for a
    // new one (told and silent).
    ScriptJobRun run (view, host, R"JS(
function dialog_callback(e) {
    if (e.type != "texteditor")
        return;
    echo("texteditor " + e.name + " [" + e.text + "]");
    if (e.name == "empty" && e.text == "x")
        dialog({ "filled": { "text": "as written" },
                 "byDefault": { "default": "changed" },
                 "quiet": { "text": "still not told", "silent": true },
                 "late": { "type": "textedit", "text": "added later" },
                 "lateQuiet": { "type": "textedit", "default": "not told either", "silent": true } });
}
function main() {
    var r = dialog({ "filled": { "type": "textedit", "text": "as written" },
                     "byDefault": { "type": "texteditor", "default": "by default" },
                     "quiet": { "type": "textedit", "text": "not told", "silent": true },
                     "empty": { "type": "textedit", "text": "" },
                     "bare": { "type": "textedit" },
                     "okay": { "type": "button", "label": "okay", "returns": 1 } });
    echo("result [" + r.filled + "] [" + r.byDefault + "] [" + r.quiet + "] [" + r.late + "] [" + r.lateQuiet + "]");
}
)JS");

    // Keeps just the callback's reports, in the order they were logged, so that the comparison
    // below is not disturbed by other log lines.
    const auto reported = [&]
    {
        juce::StringArray lines;

        for (auto& line : host.logLines())
            if (line.startsWith ("texteditor "))
                lines.add (line);

        return lines;
    };

    // What the user types is told after what the view's own changes told:
    // the typing marks the end of the builder's reports.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isDialogActive(); }, 20000));
    // This one letter starts the second round: its report makes the callback call dialog again
    // while the first dialog is still open.
    element<juce::TextEditor> (view, "empty")->insertTextAtCaret ("x");
    // "lateQuiet" is the last element of the callback's call and is never reported, so its
    // presence in the view is the sign to wait for.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return element<juce::TextEditor> (view, "lateQuiet") != nullptr; }, 20000))
        << host.logLines().joinIntoString ("\n");
    // The second call does not mention "bare", so its report can come from this typing alone. Once
    // it is logged, any earlier report is in the log as well.
    element<juce::TextEditor> (view, "bare")->insertTextAtCaret ("y");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return reported().contains ("texteditor bare [y]"); }, 20000))
        << host.logLines().joinIntoString ("\n");

    // Comparing the whole list also catches extra, repeated or reordered reports. "filled" stands
    // here once although the callback set it again, because the text was the same; "quiet" and
    // "lateQuiet" are absent.
    EXPECT_EQ (reported().joinIntoString ("\n"), juce::StringArray ({ "texteditor filled [as written]",
                                                                      "texteditor byDefault [by default]",
                                                                      "texteditor empty [x]",
                                                                      "texteditor byDefault [changed]",
                                                                      "texteditor late [added later]",
                                                                      "texteditor bare [y]" }).joinIntoString ("\n"));

    element<juce::TextButton> (view, "okay")->triggerClick();
    ASSERT_TRUE (run.finished());
    // Silent holds back the report, not the value: both silent fields still give their latest text
    // in the result.
    EXPECT_TRUE (host.logLines().contains ("result [as written] [changed] [still not told] [added later] [not told either]"))
        << host.logLines().joinIntoString ("\n");
}

// However the stop and the dialog meet, a stopped run's "dialog" answers as
// a dialog the stop closed (no button's answer, the elements as described),
// and the recipe that looks at isCanceled after it sees the stop.
TEST (DialogScript, AStoppedRunsDialogAnswersAsADialogTheStopClosed)
{
    // The three moments at which a stop can meet a dialog: before the script asks, while the
    // dialog is open, and between the request and the building of the view.
    enum class Timing { askedAfterTheStop, closedByTheStop, stoppedBeforeTheViewBuiltIt };
    struct Case { const char* name; Timing timing; };
    const Case cases[] = {
        { "asked after the stop", Timing::askedAfterTheStop },
        { "closed by the stop", Timing::closedByTheStop },
        { "stopped before the view built it", Timing::stoppedBeforeTheViewBuiltIt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ui_testing::ScopedTNLookAndFeel lookAndFeel;
        DialogComponent view;
        DialogHost host (view);

        // Holds the script in a loop until it sees the stop, so that its dialog call surely comes
        // afterwards. In the other two cases the text is empty and main goes straight on to the
        // dialog.
        const juce::String waitForTheStop = c.timing == Timing::askedAfterTheStop ? "while (!isCanceled()) sleepMs(5);" : "";
        ScriptJobRun run (view, host, R"JS(
function main() {
    echo("started");
    )JS" + waitForTheStop + R"JS(
    var r = dialog({ "t": { "type": "togglebox", "label": "keep", "toggle": true },
                     "x": { "type": "textedit", "text": "as written" },
                     "ok": { "type": "button", "label": "okay", "returns": 1 },
                     "other": { "type": "button", "label": "other" } });
    echo("answer: returns " + (r.returns === undefined || r.returns === null ? "none" : r.returns)
         + ", ok " + r.ok + ", other " + r.other + ", t " + (r.t ? "on" : "off") + ", x " + r.x
         + (isCanceled() ? ", stop seen" : ", stop not seen"));
}
)JS");

        // Makes sure main is running before any stop is sent. A stop sent earlier could end the
        // job before the script reached the code under test.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return host.logLines().contains ("started"); }, 20000));

        // Cancel's own order: the job's stop flag, then the close.
        const auto stop = [&]
        {
            run.job->signalJobShouldExit();
            view.closeDialog();
        };

        switch (c.timing)
        {
            // The flag alone is enough here: the script is still in its waiting loop, so there is
            // no dialog to close.
            case Timing::askedAfterTheStop:
                run.job->signalJobShouldExit();
                break;

            // Waits until the dialog is really on the view, so that the close acts on an open
            // dialog and not on a pending request.
            case Timing::closedByTheStop:
                ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isDialogActive(); }, 20000));
                stop();
                break;

            // Spins without running the message loop, which keeps the request waiting and unbuilt.
            // The check of isFinished ends the spin if the script ends without asking, so the test
            // fails below instead of hanging.
            case Timing::stoppedBeforeTheViewBuiltIt:
                // The test is the thread of the view's steps: nothing is built until it lets the loop run.
                while (! view.isRequestWaiting() && ! run.job->isFinished()) {}
                stop();
                break;
        }

        ASSERT_TRUE (run.finished()) << host.logLines().joinIntoString ("\n");
        // One answer is expected for all three timings. No button was pressed, so "returns" is
        // absent and ok reads 0; "other", described without "returns", reads 1, and t and x keep
        // the values they were described with.
        EXPECT_TRUE (host.logLines().contains ("answer: returns none, ok 0, other 1, t on, x as written, stop seen"))
            << host.logLines().joinIntoString ("\n");
        // Compared with each other and not with a fixed number, since a dialog stopped early may
        // never have opened: 0 and 0 is as good as 1 and 1, but an opened dialog must have been
        // closed.
        EXPECT_EQ (host.opened.load(), host.closed.load());
        EXPECT_FALSE (view.isDialogActive());
    }
}

// Runs the same call twice with debug dialogs on, once for each button, and checks the answer in
// three places: the dialogs closed, the writes to the store and the value the script gets back.
TEST (DialogScript, APermissionPromptIsAnsweredByItsOkayButtonOnly)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;

    // The header's own prompt, answered on the view: okay allows the call
    // and the native does not ask again; cancel refuses it.
    for (const bool okay : { true, false })
    {
        SCOPED_TRACE (okay);
        DialogComponent view;
        DialogHost host (view);
        ScriptJobRun run (view, host, "function main() { echo('set ' + setGlobalVar('key', 'value')); }", true);

        ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isDialogActive(); }, 20000));
        // "header2" is the field that holds the question, so finding it shows that the open dialog
        // is the permission prompt.
        ASSERT_NE (element<juce::TextEditor> (view, "header2"), nullptr);
        element<juce::TextButton> (view, okay ? "okay_button" : "cancel_button")->triggerClick();

        ASSERT_TRUE (run.finished());
        // A single closed dialog shows that the okay given to the first prompt was carried over to
        // the native, which did not open a second one.
        EXPECT_EQ (host.closed, 1);
        // A refused call must leave the store untouched, not merely return 0 to the script.
        EXPECT_EQ (host.storeWrites, okay ? 1 : 0);
        EXPECT_TRUE (host.logLines().contains (okay ? "set 1" : "set 0")) << host.logLines().joinIntoString ("\n");
    }
}

// The recipe shows its own copy of the prompt and then calls the native through api.call. An okay
// on the copy must not count, so two dialogs are expected: the copy and the native's prompt.
TEST (DialogScript, AForgedPromptGivesNoConsent)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);

    // The prompt's form with its question hidden: the user's okay there is
    // no consent, so the native asks its own prompt, which the user cancels.
    ScriptJobRun run (view, host, R"JS(
function main() {
    var f = { "header": { "type": "text", "label": "Debug Permission check\nDialog test", "just": "l", "bounds": { "x": 5, "h": 50, "w": 450 } },
        "header2": { "type": "textedit", "readonly": true, "multiline": true, "wordwrap": true, "showcontrols": true, "text": "Update Global Variable?\nSet 'key' to value", "bounds": { "x": 5, "h": 85, "w": 450 }, "visible": false },
        "okay_button": { "type": "button", "is_okay": true, "label": "okay", "grabfocus": true, "bounds": { "x": 5, "w": 220 }, "returns": 1 },
        "cancel_button": { "type": "button", "is_cancel": true, "label": "cancel", "bounds": { "y": -1, "x": 225, "w": 220 }, "returns": 0 } };
    dialog(f);
    echo('set ' + api.call(callptr, apiptr, 'setGlobalVar', 'key', 'value'));
}
)JS", true);

    // This first dialog is the recipe's copy. The check on "header2" confirms that its question
    // exists but cannot be seen when okay is pressed.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isDialogActive(); }, 20000));
    EXPECT_FALSE (element<juce::TextEditor> (view, "header2")->isVisible());
    element<juce::TextButton> (view, "okay_button")->triggerClick();

    // Both conditions are needed: an active dialog alone could still be the copy, while one closed
    // and one active means that the native's own prompt is now open.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.closed == 1 && view.isDialogActive(); }, 20000));
    // The same element name is visible this time, which tells the real prompt from the copy.
    EXPECT_TRUE (element<juce::TextEditor> (view, "header2")->isVisible());
    element<juce::TextButton> (view, "cancel_button")->triggerClick();

    ASSERT_TRUE (run.finished());
    // The copy and the real prompt were both closed, and the cancel on the second decided: nothing
    // was written.
    EXPECT_EQ (host.closed, 2);
    EXPECT_EQ (host.storeWrites, 0);
}

// The abort is raised in a callback while the worker waits in its dialog call. The run has to
// close that dialog, show the reason in a second one, and end without going on with main.
TEST (DialogScript, AnAbortInACallbackClosesTheDialogAndTheWorkerShowsTheAlert)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);

    ScriptJobRun run (view, host, R"JS(
function dialog_callback(e) { if (e.type == "button" && e.name == "stop") { abort("stopped from the dialog"); } }
function main() {
    dialog({ "stop": { "type": "button", "label": "stop" } });
    echo("after the dialog");
}
)JS");

    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isDialogActive(); }, 20000));
    element<juce::TextButton> (view, "stop")->triggerClick();

    // The recipe's dialog ends, then the alert opens with the reason in it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.closed == 1 && view.isDialogActive(); }, 20000))
        << host.logLines().joinIntoString ("\n");
    // The alert is a dialog on the same view, so its text is found by element name like that of
    // the recipe's dialogs.
    auto* message = element<juce::TextEditor> (view, "message_");
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getText(), "stopped from the dialog");
    // The recipe's button is gone, so the alert has replaced the old dialog and was not added to
    // it.
    EXPECT_EQ (element<juce::TextButton> (view, "stop"), nullptr);

    // The alert has to be answered too: the run is expected to end after this click, with two
    // dialogs closed.
    element<juce::TextButton> (view, "okay")->triggerClick();
    ASSERT_TRUE (run.finished());
    EXPECT_EQ (host.closed, 2);
    EXPECT_TRUE (run.job->hasAborted());
    // main must not continue behind the dialog call once the run is aborted, although the dialog
    // itself has ended.
    EXPECT_FALSE (host.logLines().contains ("after the dialog")) << host.logLines().joinIntoString ("\n");
}

TEST (DialogScript, ACallbackThatDoesNotEndIsStoppedAndTheRunAborted)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;

    // Each holds the message thread, and with it the window, for good.
    const char* const bodies[] = {
        "while (true) {}",
        "sleepMs(600000);",
    };

    for (auto* body : bodies)
    {
        SCOPED_TRACE (body);
        DialogComponent view;
        DialogHost host (view);

        // The body is set between two echoes, so the log tells how far the callback came. The
        // limit of 300 ms keeps the test short.
        ScriptJobRun run (view, host, juce::String (R"JS(
function dialog_callback(e) { if (e.type == "button" && e.name == "go") { echo("callback started"); )JS") + body + R"JS( echo("callback ended"); } }
function main() {
    dialog({ "go": { "type": "button", "label": "go" } });
    echo("after the dialog");
}
)JS", false, juce::RelativeTime::milliseconds (300));

        ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isDialogActive(); }, 20000));
        // From here the callback runs on this thread, inside the message loop that the next wait
        // drives. If the callback were never stopped, that wait could not even reach its own
        // timeout.
        element<juce::TextButton> (view, "go")->triggerClick();

        // The callback returns, its dialog ends and the worker shows why.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return host.closed == 1 && view.isDialogActive(); }, 20000))
            << host.logLines().joinIntoString ("\n");
        const auto lines = host.logLines();
        EXPECT_TRUE (lines.contains ("callback started")) << lines.joinIntoString ("\n");
        EXPECT_FALSE (lines.contains ("callback ended")) << lines.joinIntoString ("\n");
        // The limit's description is taken from the job, so the expected line follows the value
        // set above and does not repeat its wording.
        EXPECT_TRUE (lines.contains ("aborting: the dialog callback dialog_callback ran longer than " + run.job->callbackTimeLimit.getDescription()))
            << lines.joinIntoString ("\n");

        element<juce::TextButton> (view, "okay")->triggerClick();
        ASSERT_TRUE (run.finished());
        EXPECT_TRUE (run.job->hasAborted());
        EXPECT_FALSE (host.logLines().contains ("after the dialog")) << host.logLines().joinIntoString ("\n");
    }
}

// Each array is nested in the next, 300000 deep. Freeing such a chain by one nested call per level
// would overflow the stack, so the test passes only if both chains can be released without that.
TEST (DialogScript, ACallbackMayBuildAValueDeeperThanTheMessageThreadsStack)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);

    // The local array goes when the callback returns, on the message thread;
    // the global one when the run's interpreter goes.
    ScriptJobRun run (view, host, R"JS(
var kept = 0;
function dialog_callback(e) {
    if (e.type == "button" && e.name == "go") {
        var a = [];
        for (var i = 0; i < 300000; i++) a = [a];
        kept = a;
        var b = [];
        for (var j = 0; j < 300000; j++) b = [b];
        echo("built");
    }
}
function main() {
    dialog({ "go": { "type": "button", "label": "go" }, "done": { "type": "button", "label": "done", "returns": 1 } });
    echo("after the dialog");
}
)JS", false, juce::RelativeTime::minutes (10.0));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isDialogActive(); }, 20000));
    element<juce::TextButton> (view, "go")->triggerClick();
    // Building takes far longer than a normal callback, hence two minutes here and again for the
    // end of the run.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.logLines().contains ("built"); }, 120000)) << host.logLines().joinIntoString ("\n");

    // A second click after the deep callback shows that the message thread came through the
    // release of the local chain and still serves the dialog.
    element<juce::TextButton> (view, "done")->triggerClick();
    ASSERT_TRUE (run.finished (120000)) << host.logLines().joinIntoString ("\n");
    const auto lines = host.logLines();
    EXPECT_TRUE (lines.contains ("built")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("after the dialog")) << lines.joinIntoString ("\n");
    EXPECT_FALSE (run.job->hasAborted());
}

// Clones a nested array and a nested object and walks both copies to the bottom, then tries a
// value that contains itself, where a clone would never reach an end and has to report an error.
TEST (DialogScript, ACallbackClonesValuesDeeperThanTheMessageThreadsStack)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);

    // "self" comes last: its error ends that callback only.
    ScriptJobRun run (view, host, R"JS(
var selfHolder = {};
function dialog_callback(e) {
    if (e.type != "button") return;
    if (e.name == "deep") {
        var a = [0]; var o = { "n": 0 };
        for (var i = 1; i <= 70000; i++) { a = [a]; o = { "inner": o, "n": i }; }
        var ca = a.clone(); var co = o.clone();
        co.n = -1;
        var levels = 0;
        while (ca.length == 1 && typeof ca[0] == "object") { ca = ca[0]; levels++; }
        while (co.inner !== undefined) { co = co.inner; levels++; }
        echo("cloned " + levels + " levels, " + o.n + ", " + co.n);
    }
    if (e.name == "self") {
        selfHolder = { "x": 1 }; selfHolder.list = [selfHolder];
        var c = selfHolder.clone();
        echo("never");
    }
}
function main() {
    dialog({ "deep": { "type": "button", "label": "deep" }, "self": { "type": "button", "label": "self" },
             "done": { "type": "button", "label": "done", "returns": 1 } });
    selfHolder.list = [];   // reference counts alone never free a value that holds itself
    echo("after the dialog");
}
)JS", false, juce::RelativeTime::minutes (10.0));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isDialogActive(); }, 20000));
    element<juce::TextButton> (view, "deep")->triggerClick();
    // Waits for the start of the line only, so a wrong number fails at once in the exact check
    // below instead of running into the timeout.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.logLines().joinIntoString ("\n").contains ("cloned "); }, 120000))
        << host.logLines().joinIntoString ("\n");
    // Each walk goes down 70000 levels, 140000 together. o.n is still 70000 although the copy's n
    // was set to -1, so the copy is separate; the last number is the n of the innermost object, 0.
    EXPECT_TRUE (host.logLines().contains ("cloned 140000 levels, 70000, 0")) << host.logLines().joinIntoString ("\n");

    element<juce::TextButton> (view, "self")->triggerClick();
    // Searched in the joined text, because contains on the list compares whole lines.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.logLines().joinIntoString ("\n").contains ("holds itself"); }, 60000))
        << host.logLines().joinIntoString ("\n");

    // The dialog must still answer after the failed callback: "done" closes it and main runs on to
    // its last echo.
    element<juce::TextButton> (view, "done")->triggerClick();
    ASSERT_TRUE (run.finished (120000)) << host.logLines().joinIntoString ("\n");
    const auto lines = host.logLines();
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("Execution error: clone() of a value that holds itself")) << lines.joinIntoString ("\n");
    // The line after the failing clone must not run, so the error has really ended the callback.
    EXPECT_FALSE (lines.contains ("never"));
    EXPECT_TRUE (lines.contains ("after the dialog")) << lines.joinIntoString ("\n");
    EXPECT_FALSE (run.job->hasAborted());
}

// Opens the About of every packaged recipe that offers one and compares the dialog with that
// recipe's own header, so the test needs no change when the texts do.
TEST (DialogScript, TheDefaultRecipesAboutShowsItsWholeText)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    // The stream reads the built-in data in place (false: no copy), and the zip file takes
    // ownership of the stream (true).
    juce::ZipFile package (new juce::MemoryInputStream (DefaultRecipePackage::data, DefaultRecipePackage::size, false), true);
    int withAbout = 0;

    for (int i = 0; i < package.getNumEntries(); ++i)
    {
        // The caller owns the stream of an entry, so it is held here and released at the end of
        // each turn.
        std::unique_ptr<juce::InputStream> stream (package.createStreamForEntry (i));
        const auto recipe = stream->readEntireStreamAsString();
        const auto header = readRecipeHeader (recipe);

        // Recipes that do not list onAbout in their header have nothing to show and are passed
        // over without being counted.
        if (! header["functions"].toString().contains ("onAbout"))
            continue;

        SCOPED_TRACE (package.getEntry (i)->filename);
        ++withAbout;
        DialogComponent view;
        // The width checks below depend on the layout, so the view gets a fixed size before the
        // dialog is built.
        view.setSize (700, 500);
        DialogHost host (view);
        // Uses the constructor for whole recipes: the text already has its header, and onAbout is
        // called in place of main.
        ScriptJobRun run (view, host, recipe, "onAbout", false);

        ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isDialogActive(); }, 20000)) << host.logLines().joinIntoString ("\n");
        auto* title = element<juce::Label> (view, "header_");
        auto* message = element<juce::TextEditor> (view, "message_");
        ASSERT_NE (title, nullptr);
        ASSERT_NE (message, nullptr);
        EXPECT_EQ (title->getText(), header["title"].toString());
        // The box joins two header fields with an empty line between them: "A" and "B" would give
        // "A", a blank line, then "B".
        EXPECT_EQ (message->getText(), header["description"].toString() + "\n\n" + header["instructions"].toString());

        // Readable: the lines wrap inside the box instead of running out of it.
        EXPECT_GT (message->getWidth(), 100);
        // Text that did not wrap would be as wide as its longest line, which for a long
        // description is more than the box.
        EXPECT_LE (message->getTextWidth(), message->getWidth());

        element<juce::TextButton> (view, "okay")->triggerClick();
        ASSERT_TRUE (run.finished());
        EXPECT_EQ (host.closed, 1);
    }

    // Without this count the test would pass with no check made if no packaged header listed
    // onAbout.
    EXPECT_GT (withAbout, 0) << "no packaged recipe has an About";
}
