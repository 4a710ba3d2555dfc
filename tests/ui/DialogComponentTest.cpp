// The dialog view with a real view and its request protocol: layout, events,
// results, close paths, hostile descriptions and the gate's prompts.

#include "DialogTestSupport.h"

#include "script/JavascriptLiteral.h"
#include "script/ScriptPermissions.h"
#include "ui/WrappedText.h"
#include "TextRecording.h"

#include <cmath>

using namespace dialog_testing;
using testing_support::runMessageLoopUntil;

namespace
{
    juce::var twoButtons()
    {
        return parse (R"({ "okay": { "type": "button", "returns": 1 }, "cancel": { "type": "button", "returns": 0 },
                           "plain": { "type": "button" } })");
    }
}

TEST (DialogView, LayoutOfTheDescription)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);

    struct Case { const char* name; juce::var form; int width, height; const char* element; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        // The header prompt: two texts, okay and cancel side by side. The other
    // forms have no button, so the message wrapper adds an "okay" row below.
        { "prompt", parse (R"({ "header": { "type": "label", "bounds": { "x": 5, "w": 450, "h": 50 } },
                                "header2": { "type": "label", "bounds": { "x": 5, "w": 450, "h": 85 } },
                                "okay_button": { "type": "button", "bounds": { "x": 5, "w": 220 } },
                                "cancel_button": { "type": "button", "bounds": { "y": -1, "x": 225, "w": 220 } } })"),
          460, 205, "cancel_button", { 225, 165, 220, 30 } },
        { "one label", parse (R"({ "l": { "type": "label" } })"), 500, 90, "l", { 0, 10, 500, 30 } },
        { "-1 first", parse (R"({ "l": { "type": "label", "bounds": { "x": -1, "y": -1, "w": 100 } } })"), 100, 70, "l", { 0, 0, 100, 30 } },
        { "invisible", parse (R"({ "l": { "type": "label", "bounds": { "w": 100 } },
                                   "hidden": { "type": "label", "visible": false, "bounds": { "w": 900 } } })"),
          100, 90, "hidden", { 0, 50, 900, 30 } },
        { "unknown type", parse (R"({ "l": { "type": "label", "bounds": { "w": 100 } },
                                      "what": { "type": "sparkle", "bounds": { "w": 300 } },
                                      "skip": { "type": "cmd" } })"),
          300, 130, "l", { 0, 10, 100, 30 } },
        { "okay right of cancel", parse (R"({ "c": { "type": "button", "is_cancel": true, "bounds": { "x": 0, "y": 10, "w": 100 } },
                                              "o": { "type": "button", "is_okay": true, "bounds": { "x": 200, "y": 10, "w": 100 } } })"),
          300, 50, "o", { 0, 10, 100, 30 } },
        // Laid out far to the right is still laid out: the next element takes
        // that left edge and width, and the margins mirror it.
        { "far right", parse (R"({ "a": { "type": "label", "bounds": { "x": 20000, "y": 10, "w": 100 } },
                                   "b": { "type": "label" } })"),
          40100, 130, "b", { 20000, 50, 100, 30 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int closedBefore = host.closed;
        OpenDialog dialog (view, c.form);
        ASSERT_TRUE (dialog.opened);

        EXPECT_EQ (view.getComponentsView().getWidth(), c.width);
        EXPECT_EQ (view.getComponentsView().getHeight(), c.height);
        auto* component = ui_testing::findChild (view.getComponentsView(), c.element);
        ASSERT_NE (component, nullptr);
        EXPECT_EQ (component->getBounds(), c.bounds);

        ASSERT_TRUE (dialog.close());
        EXPECT_EQ (host.closed, closedBefore + 1);
        EXPECT_EQ (view.getComponentsView().getNumChildComponents(), 0);
        EXPECT_EQ (view.getComponentsView().getWidth(), 50);
    }

    // The bounds a script passed are completed for the script too.
    const auto form = parse (R"({ "l": { "type": "label", "bounds": { "x": 7 } } })");
    OpenDialog dialog (view, form);
    EXPECT_EQ (json (form["l"]["bounds"]), R"({"x": 7, "y": 10, "w": 500, "h": 30})");
}

TEST (DialogView, EveryClosePathClosesOnceAndReleasesTheRequest)
{
    DialogComponent view;
    DialogHost host (view);
    RecordingScript script;
    view.scriptListeners.add (&script);

    struct Path { const char* name; std::function<void (DialogComponent&)> close; const char* returns; int okay, plain; };
    const Path paths[] = {
        { "okay button", [] (DialogComponent& v) { element<juce::TextButton> (v, "okay")->triggerClick(); }, "1", 1, 0 },
        { "return element from a callback", [&script] (DialogComponent& v)
          {
              // A callback's update with a "return" element closes the dialog.
              script.onEvaluate = [&v] (const juce::String&)
              {
                  juce::var unused;
                  v.showDialog ({}, {}, {}, parse (R"({ "r": { "type": "return", "value": 7 } })"), {}, unused);
              };
              element<juce::TextButton> (v, "plain")->triggerClick();
          }, "7", 0, 0 },
        { "stop request", [] (DialogComponent& v) { v.closeDialog(); }, "null", 0, 1 },
        { "quit", [] (DialogComponent& v) { v.processEvents (true); }, "null", 0, 1 },
    };

    for (auto& p : paths)
    {
        SCOPED_TRACE (p.name);
        script.onEvaluate = nullptr;
        const int closedBefore = host.closed;
        OpenDialog dialog (view, twoButtons());
        ASSERT_TRUE (dialog.opened);

        p.close (view);
        ASSERT_TRUE (dialog.request.waitUntilDone());
        runMessageLoopUntil ([] { return false; }, 300);   // a second close would come within a few steps

        EXPECT_EQ (host.closed, closedBefore + 1);
        EXPECT_EQ (json (dialog.result["returns"]), p.returns);
        EXPECT_EQ ((int) dialog.result["okay"], p.okay);
        EXPECT_EQ ((int) dialog.result["plain"], p.plain);
        EXPECT_FALSE (view.isDialogActive());
    }

    // Nothing open: a forced step sends no close; a stale stop request does
    // not close the next dialog.
    const int closedBefore = host.closed;
    view.processEvents (true);
    view.closeDialog();
    EXPECT_EQ (host.closed, closedBefore);
    OpenDialog next (view, twoButtons());
    runMessageLoopUntil ([] { return false; }, 300);
    EXPECT_TRUE (view.isDialogActive());
}

namespace
{
    // A job of a pool, as a recipe run is: the view sees the job's stop.
    class FunctionJob : public juce::ThreadPoolJob
    {
    public:
        explicit FunctionJob (std::function<void()> b) : juce::ThreadPoolJob ("dialog asker"), body (std::move (b)) {}
        JobStatus runJob() override     { body(); return jobHasFinished; }

    private:
        std::function<void()> body;
    };
}

TEST (DialogView, ADialogStoppedBeforeTheViewBuiltItIsAnsweredUnseen)
{
    DialogComponent view;
    DialogHost host (view);

    // The close comes after the worker asked and before the view's next step
    // (the test is that step's thread, so nothing is built in between).
    {
        juce::var result;
        Request asked ([&] { view.showDialog ({}, {}, {}, twoButtons(), {}, result); });

        while (! view.isRequestWaiting() && ! asked.done) {}

        view.closeDialog();
        ASSERT_TRUE (asked.waitUntilDone()) << "the dialog stayed open after the stop";
        EXPECT_EQ (host.opened.load(), host.closed.load());
        EXPECT_EQ (json (result["returns"]), "null");
        EXPECT_FALSE (view.isDialogActive());
    }

    // A run whose job is told to stop while its dialog waits to be built.
    {
        juce::var result;
        std::atomic<bool> done { false };
        auto job = std::make_unique<FunctionJob> ([&] { view.showDialog ({}, {}, {}, twoButtons(), {}, result); done = true; });
        juce::ThreadPool pool (1);
        pool.addJob (job.get(), false);

        while (! view.isRequestWaiting() && ! done) {}

        job->signalJobShouldExit();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return done.load(); }, 10000)) << "the dialog stayed open after the stop";
        EXPECT_EQ (host.opened.load(), host.closed.load());
        EXPECT_EQ (json (result["returns"]), "null");
    }

    // A close from before a dialog was asked is not for it.
    OpenDialog next (view, twoButtons());
    ASSERT_TRUE (next.opened);
    runMessageLoopUntil ([] { return false; }, 300);
    EXPECT_TRUE (view.isDialogActive());
}

TEST (DialogView, EventsReachTheCallbackOfTheDialog)
{
    DialogComponent view;
    DialogHost host (view);
    RecordingScript script;
    view.scriptListeners.add (&script);

    const auto form = parse (R"({
        "b": { "type": "button" },
        "t": { "type": "togglebox", "toggle": false },
        "quiet": { "type": "togglebox", "toggle": false, "silent": true },
        "c": { "type": "combobox", "items": "one,,three", "index": 1, "silent": true },
        "e": { "type": "textedit" },
        "okay": { "type": "button", "returns": 1 } })");

    OpenDialog dialog (view, form, {}, {}, {});
    ASSERT_TRUE (dialog.opened);

    // A new toggle box reports its first state once; a silent one does not.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return script.calls.size() >= 1; }));
    EXPECT_EQ (script.calls[0], R"(dialog_callback({"type": "button", "name": "t", "toggle": false});)");

    // "one,,three": items 1 and 3; index 1 is the third entry.
    auto* combo = element<juce::ComboBox> (view, "c");
    EXPECT_EQ (combo->getNumItems(), 2);
    EXPECT_EQ (combo->getSelectedId(), 3);

    script.calls.clear();
    element<juce::TextButton> (view, "b")->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return script.calls.size() >= 1; }));
    EXPECT_EQ (script.calls[0], R"(dialog_callback({"type": "button", "name": "b"});)");

    // Three characters typed, three events with the whole text; Return one more.
    script.calls.clear();
    auto* editor = element<juce::TextEditor> (view, "e");
    int typedCount = 0;
    for (auto* typed : { "a", "\"", "\xf0\x9f\x98\x80" })
    {
        // Each keystroke's event carries the text as it is when the event is made.
        editor->insertTextAtCaret (juce::String::fromUTF8 (typed));
        ++typedCount;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return script.calls.size() >= typedCount; }));
    }
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return script.calls.size() >= 4; }));
    EXPECT_EQ (script.calls[0], R"(dialog_callback({"type": "texteditor", "name": "e", "text": "a"});)");
    EXPECT_EQ (script.calls[1], R"(dialog_callback({"type": "texteditor", "name": "e", "text": "a\""});)");
    EXPECT_EQ (script.calls[2], juce::String::fromUTF8 ("dialog_callback({\"type\": \"texteditor\", \"name\": \"e\", \"text\": \"a\\\"\xf0\x9f\x98\x80\"});"));
    EXPECT_EQ (script.calls[3], juce::String::fromUTF8 ("dialog_callback({\"type\": \"texteditor\", \"name\": \"e\", \"text\": \"a\\\"\xf0\x9f\x98\x80\", \"return\": true});"));

    // Okay with "returns": its own click never reaches the script.
    script.calls.clear();
    element<juce::TextButton> (view, "okay")->triggerClick();
    ASSERT_TRUE (dialog.request.waitUntilDone());
    EXPECT_TRUE (script.calls.isEmpty());
    EXPECT_EQ (json (dialog.result), R"({"returns": 1, "b": 0, "okay": 1, "t": false, "quiet": false, "c": "three", "e": )"
                                         + json (juce::String::fromUTF8 ("a\"\xf0\x9f\x98\x80")) + "}");
}

TEST (DialogView, TheQueueHoldsFortyNineEventsAndTheTimerReportsOncePerStep)
{
    DialogComponent view;
    DialogHost host (view);
    RecordingScript script;
    view.scriptListeners.add (&script);

    OpenDialog dialog (view, parse (R"({ "b": { "type": "button" } })"), "mine");
    ASSERT_TRUE (dialog.opened);

    int accepted = 0;
    for (int i = 0; i < 50; ++i)
        accepted += view.pushEvent (parse ("{\"n\": " + juce::String (i) + "}")) ? 1 : 0;

    EXPECT_EQ (accepted, 49);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return script.calls.size() >= 49; }));
    EXPECT_EQ (script.calls[0], R"(mine({"n": 0});)");
    EXPECT_EQ (script.calls[48], R"(mine({"n": 48});)");
    ASSERT_TRUE (dialog.close());

    // A 50 ms timer under the 100 ms step: one event per step, "ms" rising.
    script.calls.clear();
    OpenDialog timed (view, parse (R"({ "tick": { "type": "timer", "ms": 50 }, "b": { "type": "button" } })"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return script.calls.size() >= 3; }));
    juce::int64 previous = -1;

    for (int i = 0; i < 3; ++i)
    {
        const auto event = parse (script.calls[i].fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false));
        EXPECT_EQ (event["name"].toString(), "tick");
        EXPECT_GT ((juce::int64) event["ms"], previous);
        previous = (juce::int64) event["ms"];
    }
}

TEST (DialogView, ANestedMessageLoopInACallbackDoesNotReenterTheStep)
{
    DialogComponent view;
    DialogHost host (view);
    RecordingScript script;
    view.scriptListeners.add (&script);

    // The callback runs a nested loop long enough for several timer steps.
    script.onEvaluate = [] (const juce::String&) { testing_support::runMessageLoopFor (400); };

    OpenDialog dialog (view, parse (R"({ "b": { "type": "button" } })"));
    ASSERT_TRUE (dialog.opened);
    view.pushEvent (parse (R"({"n": 1})"));
    view.pushEvent (parse (R"({"n": 2})"));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return script.calls.size() >= 2 && script.depth == 0; }));
    EXPECT_EQ (script.maxDepth, 1);
}

TEST (DialogView, EventsBelongToTheJobThatOpenedTheDialog)
{
    DialogComponent view;
    DialogHost host (view);
    RecordingScript first, later;
    first.running = true;
    view.scriptListeners.add (&first);

    OpenDialog dialog (view, parse (R"({ "b": { "type": "button" } })"));
    ASSERT_TRUE (dialog.opened);

    // A job queued while the dialog is open is listed too, but not running.
    view.scriptListeners.add (&later);
    view.pushEvent (parse (R"({"n": 1})"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return first.calls.size() == 1; }));
    EXPECT_TRUE (later.calls.isEmpty());

    // A job taken out (deleted) gets nothing more.
    view.scriptListeners.remove (&first);
    view.pushEvent (parse (R"({"n": 2})"));
    runMessageLoopUntil ([] { return false; }, 300);
    EXPECT_EQ (first.calls.size(), 1);
    EXPECT_TRUE (later.calls.isEmpty());
}

TEST (DialogView, ElementTypesApplyTheirKeys)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);
    RecordingScript script;
    view.scriptListeners.add (&script);

    OpenDialog dialog (view, parse (R"({
        "right": { "type": "label", "label": "r", "just": "right" },
        "Right": { "type": "label", "label": "R", "just": "Right" },
        "s": { "type": "slider", "range": { "min": 0, "max": 10, "interval": 1 }, "value": 0, "textpos": "t" },
        "plain": { "type": "slider" },
        "a": { "type": "slider", "range": { "min": 0, "max": 10, "interval": 1 }, "value": 3, "silent": true },
        "f": { "type": "fileselect", "path": "/tmp/x.wav" } })"));
    ASSERT_TRUE (dialog.opened);

    EXPECT_EQ (element<juce::Label> (view, "right")->getJustificationType(), juce::Justification (juce::Justification::right));
    EXPECT_EQ (element<juce::Label> (view, "Right")->getJustificationType(), juce::Justification (juce::Justification::centred));

    auto* slider = element<juce::Slider> (view, "s");
    EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::TextBoxAbove);
    EXPECT_TRUE (slider->isTextBoxEditable());
    EXPECT_EQ (element<juce::Slider> (view, "plain")->getSliderStyle(), juce::Slider::IncDecButtons);

    // A new slider set to its minimum still reports that value once.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return script.calls.contains (R"(dialog_callback({"type": "slider", "name": "s", "value": 0.0});)")
                                                   || script.calls.contains (R"(dialog_callback({"type": "slider", "name": "s", "value": 0});)"); }));

    // An update with only "bounds": {"y": 100} moves the element to the
    // laid-out left edge, 30 high, as wide as what lies right of it.
    juce::var unused;
    view.showDialog ({}, {}, {}, parse (R"({ "right": { "bounds": { "y": 100 } } })"), {}, unused);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return element<juce::Label> (view, "right")->getY() == 100; }));
    EXPECT_EQ (element<juce::Label> (view, "right")->getBounds(), juce::Rectangle<int> (0, 100, 500, 30));

    // Only a new file field's path is kept without a report.
    EXPECT_FALSE (script.calls.joinIntoString ("\n").contains ("fileselect"));
}

TEST (DialogView, HostileDescriptionsNeverAssert)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);

    auto many = new juce::DynamicObject();
    juce::var manyForm (many);
    for (int i = 0; i < 100000; ++i)
        many->setProperty ("e" + juce::String (i), parse (R"({ "type": "button" })"));

    auto cyclic = parse (R"({ "self": { "type": "label" }, "menu": { "type": "button" } })");
    cyclic.getDynamicObject()->setProperty ("loop", cyclic);
    cyclic["self"].getDynamicObject()->setProperty ("bounds", cyclic["self"]);
    cyclic["menu"].getDynamicObject()->setProperty ("menu", cyclic);

    const double nan = std::nan (""), inf = HUGE_VAL;
    auto numbers = parse (R"({ "l": { "type": "label", "bounds": {} }, "s": { "type": "slider", "range": {} },
                               "t": { "type": "timer" }, "c": { "type": "combobox", "items": ["a", "b"] } })");
    for (auto* key : { "x", "y", "w", "h" })
        numbers["l"]["bounds"].getDynamicObject()->setProperty (key, juce::String (key) == "x" ? nan : 1.0e300);
    numbers["s"]["range"].getDynamicObject()->setProperty ("min", -inf);
    numbers["s"]["range"].getDynamicObject()->setProperty ("max", 1.0e300);
    numbers["s"].getDynamicObject()->setProperty ("value", nan);
    numbers["t"].getDynamicObject()->setProperty ("ms", 1.0e300);
    numbers["c"].getDynamicObject()->setProperty ("index", 1.0e300);

    juce::StringArray hugeItems;
    for (int i = 0; i < 20000; ++i)
        hugeItems.add ("i" + juce::String (i));

    struct Case { const char* name; juce::var form; const char* logged; };
    const Case cases[] = {
        { "100000 elements", manyForm, "dialog: 100000 elements, only the first 1000 are shown" },
        { "cyclic", cyclic, nullptr },
        { "non-finite and huge numbers", numbers, nullptr },
        { "empty slider ranges", parse (R"({ "a": { "type": "slider", "range": { "min": 5, "max": 5 } },
                                             "b": { "type": "slider", "range": { "min": 5, "max": 1, "interval": -3 } } })"), nullptr },
        { "menu ids", parse (R"({ "m": { "type": "button", "menu": { "zero": 0, "again": 0, "sub": { "deep": { "x": 1 } } } } })"), nullptr },
        { "many items", parse ("{ \"c\": { \"type\": \"combobox\", \"items\": \"" + hugeItems.joinIntoString (",") + "\" } }"),
          "dialog: combobox c has 10001 items, only the first 10000 are shown" },
        { "not objects", parse (R"([1, 2, 3])"), nullptr },
        { "line breaks in a one-line field", parse (R"({ "lines": { "type": "textedit", "text": "one\ntwo\r\nthree\rfour" } })"), nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenDialog dialog (view, c.form);
        ASSERT_TRUE (dialog.opened);
        EXPECT_LE (view.getComponentsView().getNumChildComponents(), DialogComponent::maxElements);

        if (c.logged != nullptr)
        {
            EXPECT_TRUE (host.logLines().contains (c.logged)) << host.logLines().joinIntoString ("\n");
        }

        if (auto* slider = element<juce::Slider> (view, "a"))
        {
            EXPECT_EQ (slider->getMaximum(), 10.0);   // the framework's own range
        }

        const bool lines = element<juce::TextEditor> (view, "lines") != nullptr;

        if (lines)
        {
            EXPECT_EQ (element<juce::TextEditor> (view, "lines")->getText(), "one two three four");   // what a one-line field can show
        }

        ASSERT_TRUE (dialog.close());

        if (lines)
        {
            EXPECT_TRUE (dialog.result["lines"].isString() && dialog.result["lines"].toString() == "one\ntwo\r\nthree\rfour")
                << json (dialog.result);   // what the recipe gave
        }
    }

    // The program's own menu IDs; the recipe's values come back by index.
    juce::Array<int> values;
    auto menu = DialogComponent::makeButtonMenu (parse (R"({ "A": 1, "More": { "B": 2, "deep": { "x": 1 } }, "Z": 0 })"), values);
    EXPECT_EQ (values, juce::Array<int> ({ 1, 2, 0, 0 }));
    EXPECT_EQ (menu.getNumItems(), 3);

    // The cycles are the test's own: break them so that nothing leaks.
    for (auto* o : { cyclic["self"].getDynamicObject(), cyclic["menu"].getDynamicObject(), cyclic.getDynamicObject() })
        o->clear();
}

TEST (DialogView, UnansweredAndMessageThreadRequests)
{
    DialogComponent view;
    DialogHost host (view);
    RecordingScript script;
    view.scriptListeners.add (&script);

    // A first dialog closes with a result.
    {
        OpenDialog dialog (view, twoButtons());
        element<juce::TextButton> (view, "okay")->triggerClick();
        ASSERT_TRUE (dialog.request.waitUntilDone());
        EXPECT_EQ ((int) dialog.result["returns"], 1);
    }

    // Inside a callback: a prompt and a chooser are answered at once, logged,
    // and never merged into the open dialog.
    juce::var promptResult (42);
    juce::String chosen ("untouched");
    script.onEvaluate = [&] (const juce::String&)
    {
        view.showDialog ({}, {}, {}, ScriptPermissions::makePromptForm ("System Permission check", "x", "q"),
                         DialogComponentListener::promptCallbackName, promptResult);
        view.openFileDialog ("t", {}, {}, chosen);
    };

    {
        OpenDialog dialog (view, parse (R"({ "b": { "type": "button" } })"));
        element<juce::TextButton> (view, "b")->triggerClick();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return script.calls.size() == 1; }));
        EXPECT_TRUE (promptResult.isVoid());
        EXPECT_TRUE (chosen.isEmpty());
        EXPECT_TRUE (host.logLines().contains ("permission prompt asked from a dialog callback: answered as cancelled"));
        EXPECT_TRUE (host.logLines().contains ("openFileDialog asked from a dialog callback: answered as cancelled"));
        runMessageLoopUntil ([] { return false; }, 300);
        EXPECT_EQ (element<juce::TextEditor> (view, "header2"), nullptr);
    }

    // After the view stopped: no answer, never the last dialog's result.
    view.stopTimer();
    juce::var result (42);
    Request late ([&] { view.showDialog ({}, {}, {}, twoButtons(), {}, result); });
    ASSERT_TRUE (late.waitUntilDone());
    EXPECT_TRUE (result.isVoid());
}

TEST (DialogView, ADialogAskedFromACallbackUpdatesTheOpenOne)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);
    RecordingScript script;
    view.scriptListeners.add (&script);

    // A recipe's message box from its callback, with title and message: the
    // form lands on the open dialog, which stays open; the call does not wait
    // and leaves its result alone.
    juce::var callbackResult (42);
    script.onEvaluate = [&] (const juce::String&)
    {
        view.showDialog ("T", "M", {}, parse (R"({ "b": { "label": "after" }, "added": { "type": "label", "label": "new" } })"),
                         {}, callbackResult);
    };

    OpenDialog dialog (view, parse (R"({ "b": { "type": "button", "label": "before" } })"));
    ASSERT_TRUE (dialog.opened);
    element<juce::TextButton> (view, "b")->triggerClick();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return element<juce::Label> (view, "added") != nullptr; }));
    EXPECT_EQ (element<juce::TextButton> (view, "b")->getButtonText(), "after");
    EXPECT_TRUE (view.isDialogActive());
    EXPECT_FALSE (dialog.request.done.load());
    EXPECT_EQ (host.closed, 0);
    EXPECT_EQ ((int) callbackResult, 42);
    EXPECT_EQ (element<juce::TextEditor> (view, "message_"), nullptr);
    EXPECT_FALSE (host.logLines().joinIntoString ("\n").contains ("answered as cancelled"));

    // Only the program's own alert of an abort ends it.
    script.onEvaluate = [&] (const juce::String&)
    {
        juce::var ignored;
        view.showDialog ("korvantix.app", "stopped", "w", {}, DialogComponentListener::abortAlertCallbackName, ignored);
    };

    element<juce::TextButton> (view, "b")->triggerClick();
    ASSERT_TRUE (dialog.request.waitUntilDone());
    EXPECT_EQ (host.closed, 1);
    EXPECT_FALSE (view.isDialogActive());
}

TEST (DialogView, AFileFieldKeepsItsSettingsAcrossRebuilds)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);

    OpenDialog dialog (view, parse (R"({ "f": { "type": "fileselect", "editable": false, "label": "Pick a take" } })"));
    ASSERT_TRUE (dialog.opened);

    const auto box = [&view]() -> juce::ComboBox*
    {
        if (auto* field = element<juce::FilenameComponent> (view, "f"))
            for (auto* child : field->getChildren())
                if (auto* comboBox = dynamic_cast<juce::ComboBox*> (child))
                    return comboBox;

        return nullptr;
    };

    // Each update changes another setting, so the field is built again; a
    // label it adds tells when the update has been applied.
    const char* const updates[] = {
        R"({ "f": { "wildcard": "*.wav" }, "u1": { "type": "label" } })",
        R"({ "f": { "wildcard": "*.aif" }, "u2": { "type": "label" } })",
        R"({ "f": { "suffix": ".aif" }, "u3": { "type": "label" } })",
    };

    for (int i = 0; i < (int) std::size (updates); ++i)
    {
        SCOPED_TRACE (updates[i]);
        const auto marker = "u" + juce::String (i + 1);
        juce::var unused;
        view.showDialog ({}, {}, {}, parse (updates[i]), {}, unused);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return element<juce::Label> (view, marker) != nullptr; }));

        ASSERT_NE (box(), nullptr);
        EXPECT_FALSE (box()->isTextEditable());
        EXPECT_EQ (box()->getTextWhenNothingSelected(), "Pick a take");
    }

    // Made editable by an update, it stays so through the next rebuild.
    juce::var unused;
    view.showDialog ({}, {}, {}, parse (R"({ "f": { "editable": true }, "u4": { "type": "label" } })"), {}, unused);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return element<juce::Label> (view, "u4") != nullptr; }));
    EXPECT_TRUE (box()->isTextEditable());
    view.showDialog ({}, {}, {}, parse (R"({ "f": { "wildcard": "*.flac" }, "u5": { "type": "label" } })"), {}, unused);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return element<juce::Label> (view, "u5") != nullptr; }));
    EXPECT_TRUE (box()->isTextEditable());
    EXPECT_EQ (box()->getTextWhenNothingSelected(), "Pick a take");
}

TEST (DialogView, StoppingTheViewReleasesAWorkerWaitingForItsAnswer)
{
    // As at shutdown: the timer stops on the message thread while a script
    // waits inside "dialog" and asks, on its worker, whether it still runs.
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);
    OpenDialog dialog (view, twoButtons());
    ASSERT_TRUE (dialog.opened);

    view.stopTimer();
    ASSERT_TRUE (dialog.request.waitUntilDone());
    EXPECT_TRUE (dialog.result.isVoid());
}

TEST (DialogView, ThePromptRunsNoScriptAndShowsItsQuestionPlainly)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);
    RecordingScript script;
    view.scriptListeners.add (&script);

    const auto question = juce::String::fromUTF8 ("Delete file?\n/home/u/\xe2\x80\xaegpj.exe\x07");
    OpenDialog dialog (view, ScriptPermissions::makePromptForm ("System Permission check", "Recipe", question),
                       DialogComponentListener::promptCallbackName);
    ASSERT_TRUE (dialog.opened);

    auto* field = element<juce::TextEditor> (view, "header2");
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (field->isReadOnly());
    EXPECT_TRUE (field->isMultiLine());
    EXPECT_EQ (field->getText(), juce::String::fromUTF8 ("Delete file?\n/home/u/<U+202E>gpj.exe\xe2\x90\x87"));

    // Escape in the field, clicks: nothing reaches the script.
    field->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    element<juce::TextButton> (view, "okay_button")->triggerClick();
    ASSERT_TRUE (dialog.request.waitUntilDone());
    EXPECT_TRUE (script.calls.isEmpty());
    EXPECT_TRUE (ScriptPermissions::pressedOkay (dialog.result));

    // Closed by the program: no okay.
    OpenDialog stopped (view, ScriptPermissions::makePromptForm ("System Permission check", "Recipe", "q"),
                        DialogComponentListener::promptCallbackName);
    ASSERT_TRUE (stopped.close());
    EXPECT_FALSE (ScriptPermissions::pressedOkay (stopped.result));
}

TEST (DialogView, MessageFormsPutTheMessageInFront)
{
    struct Case { const char* name; const char* form; const char* title; const char* message; const char* order; };
    const Case cases[] = {
        { "message only", "null", "Title \"q\" \\", "text", "header_ message_ okay" },
        { "own label", R"({ "l": { "type": "label" } })", "T", "M", "l okay" },
        { "own label and button", R"({ "l": { "type": "label" }, "b": { "type": "button" } })", "T", "M", "l b" },
        { "labelled text field", R"({ "e": { "type": "textedit", "label": "Name" } })", "", "", "e_label e okay" },
        { "one button", R"({ "b": { "type": "button" } })", "", "", "b" },
        { "form behind the message", R"({ "e": { "type": "textedit", "label": "Name" }, "flag": 1 })", "T", "", "header_ e flag okay" },
        { "form entry named like the button", R"({ "okay": 1, "flag": 2 })", "T", "", "header_ okay flag" },
        { "nothing", "null", "", "", "okay" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto description = DialogComponent::messageToDialogJson (parse (c.form), c.title, c.message);
        juce::StringArray names;

        for (auto& property : description.getDynamicObject()->getProperties())
            names.add (property.name.toString());

        EXPECT_EQ (names.joinIntoString (" "), c.order);

        if (names.contains ("header_"))
        {
            EXPECT_EQ (description["header_"]["label"].toString(), c.title);
        }

        // The button the wrapper added stays, whatever the form held under its name.
        if (names.contains ("okay"))
        {
            EXPECT_EQ (description["okay"]["type"].toString(), "button");
        }
    }

    // As the view shows it: the message box has its button.
    {
        ui_testing::ScopedTNLookAndFeel lookAndFeel;
        DialogComponent view;
        DialogHost host (view);
        OpenDialog dialog (view, parse (R"({ "okay": 1 })"), {}, "Title", "Message");
        ASSERT_TRUE (dialog.opened);
        auto* okay = element<juce::TextButton> (view, "okay");
        ASSERT_NE (okay, nullptr);
        okay->triggerClick();
        ASSERT_TRUE (dialog.request.waitUntilDone());
        EXPECT_EQ ((int) dialog.result["returns"], 1);
    }

    const auto message = DialogComponent::messageToDialogJson ({}, "T", "M");
    EXPECT_EQ (json (message["message_"]), R"({"type": "textedit", "readonly": true, "multiline": true, "wordwrap": true, "bounds": {"h": 80}, "text": "M"})");
}

TEST (DialogView, ControlAndBidirectionalCharactersAreShown)
{
    struct Case { const char* text; const char* shown; };
    const Case cases[] = {
        { "plain\nline", "plain\nline" },
        { "tab\tbell\x07", "tab\xe2\x90\x89" "bell\xe2\x90\x87" },
        { "\xe2\x80\xae" "abc\xe2\x81\xa6", "<U+202E>abc<U+2066>" },
        { "zero\xe2\x80\x8bwidth", "zero<U+200B>width" },
        { "emoji \xf0\x9f\x98\x80", "emoji \xf0\x9f\x98\x80" },
    };

    for (auto& c : cases)
        EXPECT_EQ (DialogComponent::withControlsVisible (juce::String::fromUTF8 (c.text)), juce::String::fromUTF8 (c.shown)) << c.text;

    // Megabytes of label: in one pass, not a character appended at a time to
    // a text that is measured whole at each (hours for this; the test's
    // time-out ends that).
    const auto shown = DialogComponent::withControlsVisible (juce::String::repeatedString ("ab\tc", 1 << 20));
    EXPECT_EQ (shown, juce::String::repeatedString (juce::String::fromUTF8 ("ab\xe2\x90\x89" "c"), 1 << 20));
}

TEST (DialogView, ChooserRequestsAreAnsweredByTheViewsChooser)
{
    DialogComponent view;
    DialogHost host (view);
    juce::Array<DialogComponent::ChooserRequest> asked;
    juce::Array<juce::File> answer;
    bool answerAtAll = true;

    // The seam stands for the user: answers a little later, as the box would.
    view.chooserLauncher = [&] (const DialogComponent::ChooserRequest& request, std::function<void (juce::Array<juce::File>)> done)
    {
        asked.add (request);

        if (answerAtAll)
            juce::MessageManager::callAsync ([done, answer] { done (answer); });
    };

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const juce::File odd ("/tmp/a \"quoted\" name\\with backslash");
    answer = { odd, juce::File ("/tmp/second") };

    juce::var items;
    Request many ([&] { view.openFilesFoldersDialog ("Pick", "UNDEFINED", "*.WAV;*.mp3", items); });
    ASSERT_TRUE (many.waitUntilDone());
    EXPECT_EQ (json (items), json (juce::var (juce::Array<juce::var> { odd.getFullPathName(), "/tmp/second" })));
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (asked[0].title, "Pick");
    EXPECT_EQ (asked[0].start, home);
    EXPECT_EQ (asked[0].patterns, "*.WAV;*.mp3");
    EXPECT_EQ (asked[0].flags, 29);

    struct Start { const char* text; juce::File expected; };
    const Start starts[] = { { "", home }, { "undefined", home }, { "relative/folder", home }, { "/tmp//x\\y", juce::File::createFileWithoutCheckingPath ("/tmp/x\\y") } };   // no folder x: a letter

    for (auto& s : starts)
    {
        SCOPED_TRACE (s.text);
        juce::String folder;
        Request one ([&] { view.openFolderDialog ("Folder", s.text, folder); });
        ASSERT_TRUE (one.waitUntilDone());
        EXPECT_EQ (asked.getLast().start, s.expected);
        EXPECT_EQ (asked.getLast().flags, 9);
        EXPECT_EQ (asked.getLast().patterns, "*");
        EXPECT_EQ (folder, odd.getFullPathName());
    }

    juce::String saved;
    Request save ([&] { view.saveFileDialog ("Save", "/tmp", "  ", saved); });
    ASSERT_TRUE (save.waitUntilDone());
    EXPECT_EQ (asked.getLast().flags, 134);
    EXPECT_EQ (asked.getLast().patterns, "*");
    EXPECT_EQ (saved, odd.getFullPathName());

    // Cancelled: empty answers.
    answer.clear();
    juce::String opened ("x");
    Request cancelled ([&] { view.openFileDialog ("Open", "/tmp", "*.txt", opened); });
    ASSERT_TRUE (cancelled.waitUntilDone());
    EXPECT_EQ (asked.getLast().flags, 5);
    EXPECT_TRUE (opened.isEmpty());

    // Quit and Cancel end an open chooser as cancelled.
    answerAtAll = false;
    answer = { odd };

    for (const bool quit : { true, false })
    {
        SCOPED_TRACE (quit);
        juce::String chosen ("x");
        const int before = asked.size();
        Request open ([&] { view.openFileDialog ("Open", "/tmp", "*", chosen); });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return asked.size() > before; }));

        if (quit)
            view.processEvents (true);
        else
            view.closeDialog();

        ASSERT_TRUE (open.waitUntilDone());
        EXPECT_TRUE (chosen.isEmpty());
        EXPECT_FALSE (view.isChooserOpen());
    }
}

TEST (DialogView, ChooserPatternsIgnoreCase)
{
    struct Case { const char* patterns; const char* name; bool matches; };
    const Case cases[] = {
        { "*.wav", "Take.WAV", true }, { "*.WAV;*.mp3", "song.Mp3", true }, { "*.wav, *.flac", "a.FLAC", true },
        { "*.wav", "a.wave", false }, { "", "anything", true }, { " ; ", "anything", true },
    };

    for (auto& c : cases)
        EXPECT_EQ (DialogComponent::patternsMatch (c.patterns, c.name), c.matches) << c.patterns << " " << c.name;
}

// Return answers with the okay button and Escape with the cancel one, from
// wherever the keyboard is in the dialog, also from a one-line field that
// takes the key itself; a dialog of one button answers both with it.
TEST (DialogView, ReturnConfirmsAndEscapeCancels)
{
    DialogComponent view;
    DialogHost host (view);
    RecordingScript script;
    view.scriptListeners.add (&script);

    const auto question = R"({ "name": { "type": "textedit", "text": "take" },
                               "yes": { "type": "button", "is_okay": true, "returns": 1 },
                               "no": { "type": "button", "is_cancel": true, "returns": 0 } })";
    const auto message = R"({ "okay": { "type": "button", "returns": 5 } })";

    struct Case { const char* name; const char* form; juce::KeyPress key; const char* returns; };
    const Case cases[] = {
        { "return on the dialog", question, juce::KeyPress (juce::KeyPress::returnKey), "1" },
        { "escape on the dialog", question, juce::KeyPress (juce::KeyPress::escapeKey), "0" },
        { "escape on a message", message, juce::KeyPress (juce::KeyPress::escapeKey), "5" },
        { "return on a message", message, juce::KeyPress (juce::KeyPress::returnKey), "5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenDialog dialog (view, parse (c.form));
        ASSERT_TRUE (dialog.opened);
        EXPECT_TRUE (view.keyPressed (c.key));
        ASSERT_TRUE (dialog.request.waitUntilDone());
        EXPECT_EQ (json (dialog.result["returns"]), c.returns);
    }

    // Keys that answer nothing are left to the window: no okay or cancel
    // button, a button without "returns" (even as the only one, or marked),
    // a key that is neither Return nor Escape.
    const struct { const char* name; const char* form; } unanswered[] = {
        { "two buttons", R"({ "a": { "type": "button", "returns": 1 }, "b": { "type": "button", "returns": 2 } })" },
        { "one button without returns", R"({ "analyse": { "type": "button", "label": "Analyse" } })" },
        { "okay and cancel without returns", R"({ "go": { "type": "button", "is_okay": true }, "stop": { "type": "button", "is_cancel": true } })" },
    };

    for (const auto& c : unanswered)
    {
        SCOPED_TRACE (c.name);
        script.calls.clear();
        OpenDialog plain (view, parse (c.form));
        ASSERT_TRUE (plain.opened);

        for (const auto& key : { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress ('x') })
        {
            EXPECT_FALSE (view.keyPressed (key)) << key.getTextDescription();
        }

        view.processEvents (false);
        EXPECT_TRUE (view.isDialogActive());
        EXPECT_FALSE (script.calls.joinIntoString ("\n").contains ("\"button\"")) << "no button was clicked";
    }
}

// A key or a click the user made before the dialog was built was meant for
// what stood there before: it answers nothing, however late the view gets to
// it. One made once the dialog is there answers as ever.
TEST (DialogView, AKeyOrAClickMadeBeforeTheDialogWasBuiltAnswersNothing)
{
    DialogComponent view;
    DialogHost host (view);
    ui_testing::FakeInputClock clock;
    view.openingGate.clock = &clock;

    const auto question = parse (R"({ "yes": { "type": "button", "is_okay": true, "returns": 1 },
                                      "no": { "type": "button", "is_cancel": true, "returns": 0 } })");

    struct Case { const char* name; bool key; int madeAfterMs; const char* returns; };
    const Case cases[] = {
        { "Return typed 0.3 s before",      true,  -300, nullptr },
        { "Return typed 0.1 s after",       true,  100,  "1" },
        { "no clicked 2 s before",          false, -2000, nullptr },
        { "no clicked 0.1 s after",         false, 100,  "0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clock.now = 0xfffffff0u;    // the server's clock wraps while the dialog is open
        clock.press.reset();
        OpenDialog dialog (view, question);
        ASSERT_TRUE (dialog.opened);

        clock.now = *clock.now + 5000u;
        clock.press = 0xfffffff0u + (std::uint32_t) c.madeAfterMs;

        if (c.key)
        {
            EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        }
        else
        {
            // Pressed and released as the mouse does, which clicks at once.
            auto* no = ui_testing::findChild (view.getComponentsView(), "no");
            ASSERT_NE (dynamic_cast<juce::Button*> (no), nullptr);
            const auto when = juce::Time::getCurrentTime();
            const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 2.0f, 2.0f },
                                          juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                          juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                          no, no, when, { 2.0f, 2.0f }, when, 1, false);
            no->mouseDown (press);
            no->mouseUp (press);
        }

        if (c.returns == nullptr)
        {
            view.processEvents (false);
            EXPECT_TRUE (view.isDialogActive()) << "the early input answered the dialog";
            EXPECT_TRUE (dialog.close());
        }
        else
        {
            ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog.request.done.load(); }));
            EXPECT_EQ (json (dialog.result["returns"]), c.returns);
        }
    }
}

// Return and Escape in a field are the field's events and nothing else:
// whatever the dialog's buttons are, and whatever the callback does with them.
TEST (DialogView, ReturnAndEscapeInAFieldSendTheirEventOnly)
{
    DialogComponent view;
    DialogHost host (view);
    RecordingScript script;
    view.scriptListeners.add (&script);

    const struct { const char* name; const char* form; } forms[] = {
        { "okay and cancel", R"({ "name": { "type": "textedit", "text": "take" },
                                  "yes": { "type": "button", "is_okay": true, "returns": 1 },
                                  "no": { "type": "button", "is_cancel": true, "returns": 0 } })" },
        { "one button with returns", R"({ "name": { "type": "textedit", "text": "take" }, "okay": { "type": "button", "returns": 1 } })" },
        { "one button without returns", R"({ "name": { "type": "textedit", "text": "take" }, "analyse": { "type": "button", "label": "Analyse" } })" },
    };

    for (const auto& f : forms)
    {
        for (const auto& [key, flag] : { std::pair (juce::KeyPress (juce::KeyPress::returnKey), "return"),
                                         std::pair (juce::KeyPress (juce::KeyPress::escapeKey), "escape") })
        {
            SCOPED_TRACE (juce::String (f.name) + ", " + flag);
            script.calls.clear();
            OpenDialog dialog (view, parse (f.form));
            ASSERT_TRUE (dialog.opened);

            auto* field = element<juce::TextEditor> (view, "name");
            ASSERT_NE (field, nullptr);
            EXPECT_TRUE (field->keyPressed (key));
            const auto event = juce::String (R"(dialog_callback({"type": "texteditor", "name": "name", "text": "take", ")") + flag + "\": true});";
            ASSERT_TRUE (runMessageLoopUntil ([&] { return script.calls.contains (event); })) << script.calls.joinIntoString ("\n");

            // The steps after the event's: the dialog is still open, nothing
            // clicked; the only other event is the new field's own text.
            view.processEvents (false);
            view.processEvents (false);
            EXPECT_TRUE (view.isDialogActive());
            EXPECT_EQ (script.calls, juce::StringArray (R"(dialog_callback({"type": "texteditor", "name": "name", "text": "take"});)", event));
            ASSERT_TRUE (dialog.close());
            EXPECT_TRUE (dialog.result["returns"].isVoid()) << json (dialog.result);
        }
    }

    // A tag entry: the callback takes the text on Return and clears the field
    // with an update; the dialog stays open for the next tag.
    script.onEvaluate = [&view] (const juce::String& code)
    {
        if (code.contains ("\"return\": true"))
        {
            juce::var unused;
            view.showDialog ({}, {}, {}, parse (R"({ "tag": { "text": "", "silent": true } })"), {}, unused);
        }
    };
    {
        script.calls.clear();
        OpenDialog tags (view, parse (R"({ "tag": { "type": "textedit", "text": "first" },
                                           "done": { "type": "button", "is_okay": true, "returns": 1 } })"));
        ASSERT_TRUE (tags.opened);
        auto* field = element<juce::TextEditor> (view, "tag");
        EXPECT_TRUE (field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return field->isEmpty(); }));

        view.processEvents (false);
        view.processEvents (false);
        ASSERT_TRUE (view.isDialogActive()) << "the dialog took one tag and closed";

        field->insertTextAtCaret ("second");
        EXPECT_TRUE (field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return field->isEmpty(); }));
        view.processEvents (false);
        EXPECT_TRUE (view.isDialogActive());

        element<juce::TextButton> (view, "done")->triggerClick();
        ASSERT_TRUE (tags.request.waitUntilDone());
        EXPECT_EQ (json (tags.result["returns"]), "1");
    }
    script.onEvaluate = nullptr;

    // A callback that answers the field's Return itself keeps its answer.
    script.onEvaluate = [&view] (const juce::String& code)
    {
        if (code.contains ("texteditor") && code.contains ("return"))
        {
            juce::var unused;
            view.showDialog ({}, {}, {}, parse (R"({ "r": { "type": "return", "value": 7 } })"), {}, unused);
        }
    };
    {
        OpenDialog answered (view, parse (forms[0].form));
        ASSERT_TRUE (answered.opened);
        EXPECT_TRUE (element<juce::TextEditor> (view, "name")->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        ASSERT_TRUE (answered.request.waitUntilDone());
        EXPECT_EQ (json (answered.result["returns"]), "7");
        EXPECT_EQ ((int) answered.result["yes"], 0);
    }
    script.onEvaluate = nullptr;
}

// A recipe's help or question of many lines opens at its first line, not
// scrolled to its end; a one-line field is typed on at its end.
TEST (DialogView, ALongTextOpensAtItsTop)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);

    juce::StringArray paragraphs;

    for (int i = 0; i < 40; ++i)
        paragraphs.add ("Line " + juce::String (i) + " of the help: add files and press Run.");

    const auto help = paragraphs.joinIntoString ("\n");
    OpenDialog dialog (view, parse (R"({ "one": { "type": "textedit", "text": "typed here" } })"), {}, "EBU R128 loudness", help);
    ASSERT_TRUE (dialog.opened);

    auto* message = element<juce::TextEditor> (view, "message_");
    ASSERT_NE (message, nullptr);
    ASSERT_GT (message->getTextHeight(), message->getHeight()) << "the help must need scrolling for this test";
    EXPECT_EQ (message->getCaretPosition(), 0);
    EXPECT_EQ (message->getTextIndexAt (4, 4), 0) << "the first line is at the top of the field";

    auto* field = element<juce::TextEditor> (view, "one");
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getCaretPosition(), field->getTotalNumChars());
}

// One long word in a dialog's message, label or field: every text a recipe
// shows is broken into words no longer than a line can ever need before any
// layout sees it, so laying it out is work in proportion to its length. A
// field still hands the word back whole.
TEST (DialogView, ALongWordIsBrokenBeforeItIsLaidOut)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);

    const auto word = juce::String::repeatedString ("x", 64 * 1024);
    auto* form = new juce::DynamicObject();
    juce::var keep (form);

    auto element = [] (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* object = new juce::DynamicObject();
        for (auto& [name, value] : properties)
            object->setProperty (name, value);
        return juce::var (object);
    };

    form->setProperty ("word", element ({ { "type", "label" }, { "label", word }, { "bounds", element ({ { "h", 60 } }) } }));
    form->setProperty ("field", element ({ { "type", "textedit" }, { "multiline", true }, { "wordwrap", true }, { "text", word },
                                           { "bounds", element ({ { "h", 80 } }) } }));
    form->setProperty ("okay", element ({ { "type", "button" }, { "label", word }, { "returns", 1 } }));

    OpenDialog dialog (view, keep);
    ASSERT_TRUE (dialog.opened);

    const auto longestWord = [] (const juce::String& text)
    {
        int longest = 0, run = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            run = p.isWhitespace() ? 0 : run + 1;
            longest = juce::jmax (longest, run);
        }

        return longest;
    };

    const auto checkEditor = [&] (const char* name)
    {
        SCOPED_TRACE (name);
        auto* editor = dialog_testing::element<juce::TextEditor> (view, name);
        ASSERT_NE (editor, nullptr);
        EXPECT_LE (longestWord (editor->getText()), WrappedText::maxWordLength);
        // Broken, and cut where it is longer than any view shows.
        const auto shown = editor->getText().removeCharacters ("\n");
        EXPECT_TRUE (shown == word.substring (0, WrappedText::maxLength) + juce::String::charToString ((juce::juce_wchar) 0x2026))
            << shown.length() << " characters: " << shown.substring (0, 20) << "..." << shown.getLastCharacters (20);
        EXPECT_GT (editor->getTextHeight(), 0);
    };

    checkEditor ("field");

    auto* button = dialog_testing::element<juce::TextButton> (view, "okay");
    ASSERT_NE (button, nullptr);
    EXPECT_LE (longestWord (button->getButtonText()), WrappedText::maxWordLength);

    // The label is painted: what it draws fits its box, whatever the text.
    auto* label = dialog_testing::element<juce::Label> (view, "word");
    ASSERT_NE (label, nullptr);
    EXPECT_LE (longestWord (label->getText()), WrappedText::maxWordLength);
    juce::Image image (juce::Image::ARGB, label->getWidth(), label->getHeight(), true);
    ui_testing::TextRecordingContext context (image, "x");
    {
        juce::Graphics g (context);
        lookAndFeel.lookAndFeel.drawLabel (g, *label);
    }
    ASSERT_FALSE (context.glyphs.empty());
    EXPECT_LE (context.glyphs.size(), (size_t) (label->getWidth() * label->getHeight()) / 12u) << "only what the box holds is laid out";
    EXPECT_TRUE (label->getLocalBounds().toFloat().expanded (1.0f).contains (context.inkBounds()));
    button->triggerClick();
    ASSERT_TRUE (dialog.request.waitUntilDone());
    EXPECT_TRUE (dialog.result["field"].toString() == word);

    // The message form of a dialog: title and message only.
    OpenDialog messageOnly (view, {}, {}, "title", word);
    ASSERT_TRUE (messageOnly.opened);
    checkEditor ("message_");
}

// What a field or a combo box holds and hands back is the recipe's text as
// it gave it, long or not, in the events and in the result of a dialog that
// a "return" closes with nobody touching its elements.
TEST (DialogView, FieldsAndComboBoxesHandBackTheRecipesTextWhole)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);
    RecordingScript script;
    view.scriptListeners.add (&script);

    const auto url = "https://example.org/" + juce::String::repeatedString ("segment/", 34) + "end?x=1";
    const auto item = juce::String::repeatedString ("i", 244);
    juce::StringArray words;
    for (int i = 0; i < 12000; ++i)
        words.add ("word" + juce::String (i % 10));
    const auto prose = words.joinIntoString (" ");
    ASSERT_GT (url.length(), WrappedText::maxWordLength);
    ASSERT_GT (prose.length(), WrappedText::maxLength);

    // A field wraps as the recipe asked unless a word is longer than any line needs.
    struct Case { const char* name; const char* type; std::initializer_list<std::pair<const char*, juce::var>> keys; juce::String text; bool wraps; };
    const Case cases[] = {
        { "a one-line field with a long address", "textedit", {}, url, false },
        { "a wrapped field with a long address", "textedit", { { "multiline", true }, { "wordwrap", true } }, url, false },
        { "a wrapped field with a long text", "textedit", { { "multiline", true }, { "wordwrap", true } }, prose, true },
        { "a one-line field with a long text", "textedit", {}, prose, false },
        { "a wrapped field with a word longer than JUCE's editor counts", "textedit", { { "multiline", true }, { "wordwrap", true } },
          juce::String::repeatedString ("w", 70000), true },
        { "a one-line field with a word longer than JUCE's editor counts", "textedit", {}, juce::String::repeatedString ("w", 70000), false },
        { "a combo box with a long item", "combobox", {}, item, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        script.calls.clear();

        auto* element = new juce::DynamicObject();
        element->setProperty ("type", c.type);
        for (auto& [key, value] : c.keys)
            element->setProperty (key, value);

        const bool combo = juce::String (c.type) == "combobox";

        if (combo)
        {
            element->setProperty ("items", juce::Array<juce::var> { juce::var ("short"), juce::var (c.text) });
            element->setProperty ("index", 1);
        }

        auto* form = new juce::DynamicObject();
        juce::var keep (form);
        form->setProperty ("e", juce::var (element));
        form->setProperty ("okay", parse (R"({ "type": "button", "returns": 1 })"));

        {
            OpenDialog dialog (view, keep);
            ASSERT_TRUE (dialog.opened);
            juce::var unused;

            // A field reports the text an update gives it.
            if (! combo)
            {
                auto* update = new juce::DynamicObject();
                juce::var keepUpdate (update);
                auto* text = new juce::DynamicObject();
                text->setProperty ("text", c.text);
                update->setProperty ("e", juce::var (text));
                view.showDialog ({}, {}, {}, keepUpdate, {}, unused);
            }

            ASSERT_TRUE (runMessageLoopUntil ([&] { return script.calls.size() >= 1; }));
            EXPECT_TRUE (script.calls[0].contains (toJavascriptStringLiteral (c.text))) << script.calls[0].substring (0, 400);

            if (auto* field = dialog_testing::element<juce::TextEditor> (view, "e"))
            {
                EXPECT_EQ (field->getTextWidth() <= field->getWidth(), c.wraps) << field->getTextWidth();
            }

            view.showDialog ({}, {}, {}, parse (R"({ "r": { "type": "return", "value": 1 } })"), {}, unused);
            ASSERT_TRUE (dialog.request.waitUntilDone());
            EXPECT_TRUE (dialog.result["e"].isString());
            EXPECT_TRUE (dialog.result["e"].toString() == c.text)
                << dialog.result["e"].toString().length() << " characters of " << c.text.length();
        }
    }
}

// Many combo boxes of many items: the items of one dialog are bounded in
// all its boxes together, so building it is bounded work, and an update that
// fills a box again counts the box's new items in place of its old ones.
TEST (DialogView, TheItemsOfAllComboBoxesOfADialogAreBounded)
{
    DialogComponent view;
    DialogHost host (view);

    juce::Array<juce::var> items;
    for (int i = 0; i < DialogComponent::maxItems; ++i)
        items.add ("item " + juce::String (i));

    auto* form = new juce::DynamicObject();
    juce::var keep (form);
    constexpr int boxes = 100;

    for (int b = 0; b < boxes; ++b)
    {
        auto* box = new juce::DynamicObject();
        box->setProperty ("type", "combobox");
        box->setProperty ("items", items);
        box->setProperty ("default", "item 9999");
        box->setProperty ("silent", true);
        form->setProperty ("c" + juce::String (b), juce::var (box));
    }

    const auto held = [&view]
    {
        juce::Array<int> counts;
        for (int b = 0; b < boxes; ++b)
            if (auto* box = element<juce::ComboBox> (view, "c" + juce::String (b)))
                counts.add (box->getNumItems());
        return counts;
    };
    const auto total = [] (const juce::Array<int>& counts) { int sum = 0; for (auto n : counts) sum += n; return sum; };

    OpenDialog dialog (view, keep);
    ASSERT_TRUE (dialog.opened);

    auto counts = held();
    ASSERT_EQ (counts.size(), boxes);
    EXPECT_EQ (total (counts), DialogComponent::maxDialogItems);
    EXPECT_EQ (counts[0], DialogComponent::maxItems);
    EXPECT_EQ (counts[1], DialogComponent::maxDialogItems - DialogComponent::maxItems);
    EXPECT_EQ (counts[2], 0);
    EXPECT_TRUE (host.logLines().contains ("dialog: combobox c2 shows only 0 of its items: a dialog holds at most "
                                           + juce::String (DialogComponent::maxDialogItems) + " in all its boxes"))
        << host.logLines().joinIntoString ("\n").substring (0, 2000);

    // The full box keeps its items whole and selects by its "default".
    auto* first = element<juce::ComboBox> (view, "c0");
    EXPECT_EQ (first->getText(), "item 9999");
    EXPECT_EQ (first->getItemId (9999), 10000);

    // An update of the first box with ten items frees the rest of its room
    // for the next box filled; one without items finds its "default".
    juce::var unused;
    view.showDialog ({}, {}, {}, parse (R"({ "c0": { "items": "a,b,c,d,e,f,g,h,i,j", "default": "j", "silent": true },
                                             "c2": { "items": ["x", "y"], "silent": true },
                                             "c1": { "default": "item 3", "silent": true } })"), {}, unused);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return element<juce::ComboBox> (view, "c0")->getNumItems() == 10; }));
    counts = held();
    EXPECT_EQ (counts[2], 2);
    EXPECT_EQ (total (counts), 10 + (DialogComponent::maxDialogItems - DialogComponent::maxItems) + 2);
    EXPECT_EQ (first->getText(), "j");
    EXPECT_EQ (element<juce::ComboBox> (view, "c1")->getText(), "item 3");
}

// A file field and JUCE's own chooser as the program shows them: the browse
// button reads as one (a folder glyph, not JUCE's "..." shrunk to a dash),
// and the chooser's "file:" label is whole.
TEST (DialogView, FileFieldAndChooserTextsAreWhole)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    DialogComponent view;
    DialogHost host (view);
    OpenDialog dialog (view, parse (R"({ "f": { "type": "fileselect", "label": "Pick a take" } })"));
    ASSERT_TRUE (dialog.opened);

    auto* field = ui_testing::findChild (view.getComponentsView(), "f");
    ASSERT_NE (field, nullptr);
    auto* browse = dynamic_cast<juce::TextButton*> (ui_testing::findChild (*field, TNLookAndFeel::fileBrowseButtonName));
    ASSERT_NE (browse, nullptr);
    EXPECT_EQ (browse->getTooltip(), "Browse");

    juce::Image image (juce::Image::ARGB, browse->getWidth(), browse->getHeight(), true);
    {
        juce::Graphics g (image);
        browse->paintEntireComponent (g, false);
    }
    const auto glyphColour = browse->findColour (juce::TextButton::textColourOffId);
    EXPECT_GT (ui_testing::countPixelsNear (image, browse->getLocalBounds().reduced (browse->getWidth() / 4, 6), glyphColour, 40), 40)
        << "a folder glyph as big as the button's text";

    // The chooser at the size the program opens it with.
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                        juce::File::getSpecialLocation (juce::File::tempDirectory), nullptr, nullptr);
    browser.setSize (580, 440);
    juce::Label* fileLabel = nullptr;

    for (auto* child : browser.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == "file:")
            fileLabel = label;

    ASSERT_NE (fileLabel, nullptr);
    ASSERT_GT (fileLabel->getWidth(), 0);
    juce::Image labelImage (juce::Image::ARGB, fileLabel->getWidth(), fileLabel->getHeight(), true);
    ui_testing::TextRecordingContext context (labelImage, "file:");
    {
        juce::Graphics g (context);
        lookAndFeel.lookAndFeel.drawLabel (g, *fileLabel);
    }
    EXPECT_EQ (context.lines().joinIntoString (" | "), "file:");

    for (const auto& glyph : context.glyphs)
        EXPECT_GE (glyph.fontHeight, TNLookAndFeel::smallestLabelHeight);
}

TEST (DialogView, AFileFieldReadsItsPathByTheRecipeRule)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    testing_support::TemporaryFolder folder;
    const auto root = folder.getFolder().getFullPathName();
    const auto backslash = juce::File::createFileWithoutCheckingPath (root + "/back\\slash.wav");
    ASSERT_TRUE (backslash.create());

    const struct { juce::String path; juce::String expected; } cases[] = {
        { root + "/back\\slash.wav", backslash.getFullPathName() },     // names a file as written
        { root + "\\dir\\x.wav", root + "/dir\\x.wav" },                 // a separator after the folder, a letter after "dir", which is none
        { root + "/~/x.wav", root + "/~/x.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        DialogComponent view;
        DialogHost host (view);
        OpenDialog dialog (view, parse ("{ \"f\": { \"type\": \"fileselect\", \"path\": " + juce::JSON::toString (c.path) + " } }"));
        ASSERT_TRUE (dialog.opened);

        auto* field = element<juce::FilenameComponent> (view, "f");
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getCurrentFile().getFullPathName(), c.expected);
    }
}
