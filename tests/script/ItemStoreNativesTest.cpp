// Dialogs, choosers, the item list, file properties and the user stores, as
// the views and the stores see them through AppListener.

#include "ScriptTestSupport.h"
#include "script/ScriptPermissions.h"
#include "support/VarAssertions.h"

#include <gtest/gtest.h>

using namespace script_testing;

namespace
{
    // These functions make the calls from script, where an argument left out or an object literal
    // reaches the native as the interpreter passes it. The tests reach them through evaluate(),
    // while call() hands a native its argument list directly. The two routes can differ for
    // missing arguments, so several tests use both.
    const char* const itemRecipe = R"JS(
function cacheProperty() { var c = getItems(); c.kept = 5; return getItems().kept; }
function folderWithoutStart() { return openFolderDialog('Pick'); }
function formOnly(h) { return getFormDialog(h); }
function formWith(h, ok, cancel, w) { return getFormDialog(h, ok, cancel, w); }
function status(path, i, v) { return setFileStatus(path, i, v); }
function icon(path, i) { return getFileIcon(path, i); }
function promptDialog() { return dialog({ "t": { "type": "text" } }); }
function messageDialog() { return dialog('Title', 'Message', 'i', {}); }
function appsEqualEmpty(name) { return getAllowedApps(name) == ''; }
function main() { }
)JS";

    // Each test gets its own fixture object, so calls, stores and handlers set on run.app in one
    // test don't reach the next.
    class ItemNativeCalls : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The run comes first because the functions of the recipe must be defined before
            // evaluate() can call them; main() is empty, so it adds nothing of its own. Clearing
            // afterwards means that the recorded calls are only those the test makes.
            run.run();
            run.app.clearCalls();
        }

        ScriptRun run { itemRecipe };
    };

    // Builds the answer a dialog handler writes: an object with the pressed button's number under
    // "returns". The var holds a counted reference to the new object, so nobody deletes it by
    // hand.
    juce::var makeResult (int returns)
    {
        auto* result = new juce::DynamicObject();
        result->setProperty ("returns", returns);
        return juce::var (result);
    }
}

TEST_F (ItemNativeCalls, DialogInBothCallForms)
{
    EXPECT_VAR_EQ (run.evaluate ("messageDialog()"), juce::var (false));   // nobody wrote a result
    // The record lists title, message, icon, form and callback in that order. The text after the
    // last comma is the callback, empty because the script gave none.
    EXPECT_EQ (run.app.getCallsOf ("showDialog"), juce::StringArray ("Title, Message, i, {}, "));

    // The handler answers through the result pointer; a handler that leaves it alone would give
    // the same false as above.
    run.app.onShowDialog = [] (const juce::String&, const juce::String&, const juce::String&,
                               const juce::var&, const juce::String&, juce::var* result) { *result = makeResult (1); };
    run.app.clearCalls();

    // With an object as the first argument the short form applies: the object moves to the form's
    // place, a second argument becomes the callback, and title, message and icon are empty. The
    // third call below shows this with "form_callback".
    EXPECT_EQ (json (run.evaluate ("promptDialog()")), R"({"returns": 1})");
    EXPECT_EQ (json (run.call ("dialog", { "T", "M", "w", juce::var (new juce::DynamicObject()), "my_callback" })), R"({"returns": 1})");
    EXPECT_EQ (json (run.call ("dialog", { juce::JSON::fromString (R"({"b": {}})"), "form_callback" })), R"({"returns": 1})");

    EXPECT_EQ (run.app.getCallsOf ("showDialog"), juce::StringArray ({ R"(, , , {"t": {"type": "text"}}, )",
                                                                       "T, M, w, {}, my_callback",
                                                                       R"(, , , {"b": {}}, form_callback)" }));
}

TEST_F (ItemNativeCalls, FileChoosers)
{
    // One handler serves the single-path choosers and tells them apart by operation. For saving it
    // writes nothing, which is how a cancelled chooser looks to the native.
    run.app.onFileDialog = [] (const juce::String& operation, const juce::String&, const juce::String&,
                               const juce::String&, juce::String* result)
    {
        if (operation != "saveFileDialog")
            *result = "/music/take.wav";
    };
    run.app.onFilesFoldersDialog = [] (const juce::String&, const juce::String&, const juce::String&, juce::var* result)
    {
        *result = juce::StringArray ({ "/a", "/b" });
    };

    // An undefined start folder isn't dropped: it reaches the view as the text "undefined", as the
    // record below shows.
    EXPECT_EQ (run.call ("openFileDialog", { "Open", juce::var::undefined(), "*.wav" }).toString(), "/music/take.wav");
    EXPECT_VAR_EQ (run.call ("saveFileDialog", { "Save", "/music", "*.wav" }), juce::var (juce::String()));   // cancelled
    EXPECT_EQ (run.call ("openFolderDialog", { "Folder" }).toString(), "/music/take.wav");
    EXPECT_EQ (json (run.call ("openFilesFoldersDialog", { "Several", "/", "*" })), R"(["/a", "/b"])");

    // The order is checked too. The folder chooser was called with one argument in a direct list,
    // so its start folder is empty here.
    EXPECT_EQ (run.app.getCalls(), juce::StringArray ({ "openFileDialog(Open, undefined, *.wav)", "saveFileDialog(Save, /music, *.wav)",
                                                        "openFolderDialog(Folder, )", "openFilesFoldersDialog(Several, /, *)" }));

    // The same omission made from script gives "undefined" instead of an empty text, because the
    // recipe's call supplies the missing argument as undefined.
    run.app.clearCalls();
    run.evaluate ("folderWithoutStart()");
    EXPECT_EQ (run.app.getCalls(), juce::StringArray ("openFolderDialog(Pick, undefined)"));

    // With no handler nothing is written, and the recipe still gets a list it can loop over, not a
    // void value.
    run.app.onFilesFoldersDialog = nullptr;
    EXPECT_EQ (json (run.call ("openFilesFoldersDialog", { "Several", "/", "*" })), "[]");
}

TEST_F (ItemNativeCalls, AStoppedRunsDialogsGoToTheViewAndNothingElseIsAsked)
{
    // A stop while the dialog is open closes it: the recipe gets the very
    // result the view built for the closed dialog (no button's answer, the
    // elements as they stood), not one of the native's own.
    juce::var builtByTheView;
    // The handler sets the stop from inside the dialog call, so the native finds the run stopped
    // only when the view has already answered.
    run.app.onShowDialog = [this, &builtByTheView] (const juce::String&, const juce::String&, const juce::String&,
                                                    const juce::var&, const juce::String&, juce::var* result)
    {
        run.job->signalJobShouldExit();
        auto* closedResult = new juce::DynamicObject();
        closedResult->setProperty ("returns", juce::var());
        closedResult->setProperty ("t", "typed so far");
        builtByTheView = juce::var (closedResult);
        *result = builtByTheView;
    };
    const auto closed = run.evaluate ("messageDialog()");
    // If the handler had never run, builtByTheView would still be void and the comparison below
    // would say nothing about the view's result.
    ASSERT_TRUE (builtByTheView.isObject());
    EXPECT_VAR_EQ (closed, builtByTheView);
    EXPECT_EQ (run.app.getCallsOf ("showDialog").size(), 1);
    run.app.clearCalls();

    // After the stop a dialog still goes to the view, which answers it as
    // that stop's close would (the view's own tests show it does, unseen).
    // Nobody is asked for a permission or a file: those get nothing.
    const auto closedByTheView = makeResult (7);
    // Replaces the handler that signalled the stop, and answers 7, a number no other part of this
    // test uses, so the answer can be traced to the view.
    run.app.onShowDialog = [closedByTheView] (const juce::String&, const juce::String&, const juce::String&,
                                              const juce::var&, const juce::String&, juce::var* result) { *result = closedByTheView; };
    // Both chooser handlers would give real paths if asked, so an empty answer below shows that
    // the native answered without them.
    run.app.onFileDialog = [] (const juce::String&, const juce::String&, const juce::String&,
                               const juce::String&, juce::String* result) { *result = "/music/take.wav"; };
    run.app.onFilesFoldersDialog = [] (const juce::String&, const juce::String&, const juce::String&, juce::var* result)
    {
        *result = juce::StringArray ({ "/a" });
    };

    // What each asks answers in its own kind: the very result the view gave,
    // void for a permission prompt that is never shown, an empty text or
    // list for a chooser.
    struct Case { const char* native; std::vector<juce::var> arguments; juce::var answer; int viewCalls; };
    // The second and third cases are both forms passed alone, yet only the ordinary one reaches
    // the view. The one from makePromptForm is taken as a permission prompt and gets void with no
    // view call.
    const Case cases[] {
        { "dialog", { "T", "M", "w", juce::var (new juce::DynamicObject()) }, closedByTheView, 1 },
        { "dialog", { juce::JSON::fromString (R"({"b": {}})") }, closedByTheView, 1 },
        { "dialog", { ScriptPermissions::makePromptForm ("System Permission check", "cmd", "Do you want to run : tool ?") }, juce::var(), 0 },
        { "openFileDialog", { "Open", "/", "*.wav" }, juce::String(), 0 },
        { "saveFileDialog", { "Save", "/", "*.wav" }, juce::String(), 0 },
        { "openFolderDialog", { "Folder", "/" }, juce::String(), 0 },
        { "openFilesFoldersDialog", { "Several", "/", "*" }, juce::Array<juce::var>(), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.native);
        // Cleared for each case, so viewCalls counts that case alone and covers calls of every
        // kind, not just showDialog.
        run.app.clearCalls();
        EXPECT_VAR_EQ (run.call (c.native, c.arguments), c.answer);
        EXPECT_EQ (run.app.getCalls().size(), c.viewCalls) << run.app.getCalls().joinIntoString ("\n");
    }
}

TEST_F (ItemNativeCalls, ItemListAndCache)
{
    run.app.items = juce::var (new juce::DynamicObject());
    run.app.files = juce::JSON::fromString (R"([{"path": "/a.wav", "index": 0}])");

    // The script sets the property on the result of one getItems() call and reads it from a
    // second, so 5 comes back only if both calls give the same object.
    EXPECT_EQ ((int) run.evaluate ("cacheProperty()"), 5);
    EXPECT_EQ ((int) run.app.items["kept"], 5);          // the cache is the view's own object
    EXPECT_EQ (json (run.call ("getFiles")), R"([{"path": "/a.wav", "index": 0}])");

    EXPECT_VAR_EQ (run.call ("setFiles", { juce::JSON::fromString (R"([{"path": "/b.wav"}])") }), juce::var (true));
    EXPECT_VAR_EQ (run.call ("setItems", { juce::JSON::fromString (R"({"k": 1})") }), juce::var (true));
    EXPECT_VAR_EQ (run.call ("setMainMessage", { "Working" }), juce::var (true));

    // contains() checks that each setter passed its value on, without fixing the order or ruling
    // out other calls.
    const auto calls = run.app.getCalls();
    EXPECT_TRUE (calls.contains (R"(setFiles([{"path": "/b.wav"}]))"));
    EXPECT_TRUE (calls.contains (R"(setItems({"k": 1}))"));
    EXPECT_TRUE (calls.contains ("setMainMessage(Working)"));
}

TEST_F (ItemNativeCalls, FileProperties)
{
    // The key joins path, index and property name with colons, so index 1 of the same path is a
    // different entry and reads as an empty text below.
    run.app.fileProperties["/a.wav:0:file_icon"] = "music";

    EXPECT_EQ (run.call ("getFileProperty", { "/a.wav", 0, "file_icon" }).toString(), "music");
    EXPECT_VAR_EQ (run.call ("getFileProperty", { "/a.wav", 1, "file_icon" }), juce::var (juce::String()));
    // getFileIcon is a shorthand: it finds the value stored under "file_icon" for that path and
    // index.
    EXPECT_EQ (run.evaluate ("icon('/a.wav', 0)").toString(), "music");

    EXPECT_VAR_EQ (run.call ("setFileProperty", { "/a.wav", "1", "level", 5 }), juce::var (true));
    EXPECT_VAR_EQ (run.evaluate ("status('/a.wav', 2, 'done')"), juce::var (true));
    EXPECT_VAR_EQ (run.call ("removeFileProperty", { "/a.wav", 0, "file_icon" }), juce::var (true));

    // setFileStatus has no operation of its own; it arrives as setFileProperty with the name
    // "file_status". The index given as the text "1" is recorded just like a number.
    EXPECT_EQ (run.app.getCallsOf ("setFileProperty"), juce::StringArray ({ "/a.wav, 1, level, 5", "/a.wav, 2, file_status, done" }));
    EXPECT_EQ (run.app.getCallsOf ("removeFileProperty"), juce::StringArray ("/a.wav, 0, file_icon"));
}

TEST_F (ItemNativeCalls, FormDialogs)
{
    // From script, a header alone gives the label "okay", a width of 450 and a single button. The
    // button is 5 narrower than the form: 450 - 5 = 445.
    EXPECT_EQ (json (run.evaluate ("formOnly('Hello')")),
               R"({"header": {"type": "text", "label": "Hello", "just": "l", "bounds": {"x": 5, "h": 150, "w": 450}}, )"
               R"("button1": {"is_okay": true, "type": "button", "grabfocus": true, "label": "okay", "returns": 1, "bounds": {"x": 5, "w": 445}}})");

    // Two buttons share the width: half of 450 is 225, where the second one starts, and each is
    // 225 - 5 = 220 wide.
    const auto both = run.evaluate ("formWith('Hello', 'Yes', 'No', 450)");
    EXPECT_EQ (json (both["button1"]["bounds"]), R"({"x": 5, "w": 220})");
    EXPECT_EQ (json (both["button2"]), R"({"is_cancel": true, "type": "button", "label": "No", "returns": 0, "bounds": {"y": -1, "x": 225.0, "w": 220.0}})");

    // With an odd width the half is 225.5. The second button keeps the fraction (220.5 wide),
    // while the first is cut to the whole number 220.
    const auto odd = run.evaluate ("formWith('Hello', 'Yes', 'No', 451)");
    EXPECT_EQ (json (odd["button1"]["bounds"]), R"({"x": 5, "w": 220})");
    EXPECT_EQ (json (odd["button2"]["bounds"]), R"({"y": -1, "x": 225.5, "w": 220.5})");

    // Arguments absent from the list read as empty texts and width 0.
    const auto direct = run.call ("getFormDialog", { "Hello" });
    EXPECT_EQ (json (direct["header"]["bounds"]), R"({"x": 5, "h": 150, "w": 0})");
    EXPECT_EQ (direct["button1"]["label"].toString(), "");
    // Width 0 less the margin of 5 gives -5: a small width isn't raised to zero.
    EXPECT_EQ ((int) direct["button1"]["bounds"]["w"], -5);
    // An empty cancel label means no second button, so the okay button takes the full width and
    // not half.
    EXPECT_FALSE (direct.hasProperty ("button2"));

    // Widths at the ends of the whole numbers: the okay button's width stays
    // at the lowest whole number instead of wrapping round to a huge one.
    struct Case { const char* width; const char* cancel; juce::int64 okay; };
    // Around the limit, -2147483643 - 5 is exactly the lowest whole number, while -2147483644 - 5
    // is one below it and is held there. With a cancel button the width is halved first:
    // -1073741824 - 5 = -1073741829, which needs no limit.
    const Case cases[] = {
        { "-2147483648", "", -2147483648LL }, { "-2147483644", "", -2147483648LL }, { "-2147483643", "", -2147483648LL },
        { "-1e300", "", -2147483648LL }, { "2147483647", "", 2147483642LL }, { "-2147483648", "'No'", -1073741829LL },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        // The width is pasted into the source as text, so the interpreter parses it as a recipe's
        // own number. An empty cancel becomes '' because nothing between the commas would be a
        // syntax error.
        const auto form = run.evaluate (juce::String ("formWith('H', 'Yes', ") + (*c.cancel != 0 ? c.cancel : "''") + ", " + c.width + ")");
        // Read as 64 bits, so a result outside the 32-bit range would show up instead of being
        // narrowed into it.
        EXPECT_EQ ((juce::int64) form["button1"]["bounds"]["w"], c.okay);
    }
}

TEST_F (ItemNativeCalls, StoresAreReadAndWrittenByName)
{
    run.app.setStoreEntry ("global_var", "k", "v");
    run.app.setStoreEntry ("allowed_folders", "home", "/home/user");
    run.app.setStoreEntry ("allowed_apps", "sox", "/usr/bin/sox");

    EXPECT_EQ (run.call ("getGlobalVar", { "k" }).toString(), "v");
    // A missing global reads as an empty text but a missing app as void. In script both equal '',
    // so a recipe can test either in the same way.
    EXPECT_VAR_EQ (run.call ("getGlobalVar", { "missing" }), juce::var (juce::String()));
    EXPECT_EQ (run.call ("getAllowedFolders", { "home" }).toString(), "/home/user");
    EXPECT_EQ (run.call ("getAllowedApps", { "sox" }).toString(), "/usr/bin/sox");
    EXPECT_TRUE (run.call ("getAllowedApps", { "missing" }).isVoid());
    EXPECT_VAR_EQ (run.evaluate ("appsEqualEmpty('missing')"), juce::var (true));

    EXPECT_VAR_EQ (run.call ("setGlobalVar", { "flag", true }), juce::var (true));
    EXPECT_VAR_EQ (run.call ("setGlobalVar", { "count", 5 }), juce::var (true));
    // Removing a name that was never set still answers true, and the request still goes to the
    // store, as checked below.
    EXPECT_VAR_EQ (run.call ("removeGlobalVar", { "never-set" }), juce::var (true));
    EXPECT_VAR_EQ (run.call ("setAllowedFolders", { "out", "/o" }), juce::var (true));
    EXPECT_VAR_EQ (run.call ("removeAllowedFolders", { "out" }), juce::var (true));

    // A true value reads back from the store as the text "1", not "true".
    EXPECT_EQ (run.app.getStore ("global_var")["flag"].toString(), "1");
    EXPECT_EQ (run.app.getStore ("global_var")["count"].toString(), "5");
    // The store's name is the first argument, so the same listener operations serve all three
    // stores.
    EXPECT_TRUE (run.app.getCallsOf ("removeStoreValue").contains ("global_var, never-set"));
    EXPECT_TRUE (run.app.getCallsOf ("setStoreValue").contains ("allowed_folders, out, /o"));
}

TEST_F (ItemNativeCalls, EmptyNamesAreRefusedBeforeTheyReachAStoreOrAnItem)
{
    // juce::Identifier asserts on an empty name, and the store file would
    // keep a "" entry: such a call changes nothing and answers false.
    answerDialogs (run.app, 1);   // the permission to change the tools
    // Covers reading, writing and removing for each of the three stores and for file properties.
    // Only the name is empty; the path, index and value are ordinary, so the refusal can only come
    // from the name.
    const std::pair<const char*, std::vector<juce::var>> calls[] = {
        { "getGlobalVar", { "" } },          { "setGlobalVar", { "", "x" } },        { "removeGlobalVar", { "" } },
        { "getAllowedApps", { "" } },        { "setAllowedApps", { "", "/bin/x" } }, { "removeAllowedApps", { "" } },
        { "getAllowedFolders", { "" } },     { "setAllowedFolders", { "", "/x" } },  { "removeAllowedFolders", { "" } },
        { "getFileProperty", { "/a.wav", 0, "" } }, { "setFileProperty", { "/a.wav", 0, "", "x" } },
        { "removeFileProperty", { "/a.wav", 0, "" } },
    };

    for (auto& [native, arguments] : calls)
    {
        SCOPED_TRACE (native);
        EXPECT_VAR_EQ (run.call (native, arguments), juce::var (false));
    }

    // The false answer alone wouldn't show that the listener was left out, so each operation's
    // record must be empty as well.
    for (auto* operation : { "getStoreValue", "setStoreValue", "removeStoreValue",
                             "getFileProperty", "setFileProperty", "removeFileProperty" })
        EXPECT_EQ (run.app.getCallsOf (operation), juce::StringArray()) << operation;

    EXPECT_EQ (run.app.getStore ("global_var").size(), 0);
}

TEST (StoreNatives, TheRunsEnvironmentKeepsItsStartValues)
{
    // Not a fixture test, because the run needs its own start values for gvar before main()
    // begins. main() writes "new" to the store, then reads k both ways: gvar.k still gives "old",
    // while getGlobalVar sees the write.
    ScriptRun run ("function main() { setGlobalVar('k', 'new'); echo(gvar.k + ' ' + getGlobalVar('k')); }",
                   { .gvar = R"({"flavour": true, "k": "old"})" });
    run.run();
    EXPECT_TRUE (run.logLines().contains ("old new"));
}
