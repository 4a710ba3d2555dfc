/*
 * Checks the recording fakes that take the place of views and dialogs in other tests. A fake notes
 * each call as text, answers from its public fields or from hooks that a test sets, and lets the
 * record be filtered by method name. The last two tests cover a view that leaves its list in the
 * middle of a call and calls from two threads at once.
 */
#include <gtest/gtest.h>

#include "app/ListenerArray.h"
#include "support/FakeViews.h"

#include <thread>

// The view fakes the application's forwarding tests stand on.
namespace
{
    using testing_support::FakeDialogComponentListener;
    using testing_support::FakeInterfaceUserListener;

    TEST (FakeViews, RecordCallsAsTextsAndAnswerFromTheirState)
    {
        FakeInterfaceUserListener view;
        view.items = juce::JSON::parse ("{ \"a\": 1 }");
        // The key joins path, number and property name with colons. Asking for number 1 therefore
        // looks for "/x.wav:1:group" and finds nothing.
        view.fileProperties["/x.wav:0:group"] = "drums";

        view.addFiles ({ "/a.wav", "/b.wav" }, -1, -1);
        view.setViewState (2, true);
        view.setItems (juce::JSON::parse ("[1, \"two\"]"));

        // Both start with a value of their own, so the checks below show that the fake wrote to
        // them: an unknown property becomes void and is not left as it was.
        juce::var property ("unchanged"), missing ("unchanged");
        view.getFileProperty (property, "/x.wav", 0, "group");
        view.getFileProperty (missing, "/x.wav", 1, "group");

        EXPECT_EQ (view.getCalls(), juce::StringArray ({ "addFiles(/a.wav, /b.wav, -1, -1)",
                                                        "setViewState(2, true)",
                                                        "setItems([1, \"two\"])",
                                                        "getFileProperty(/x.wav, 0, group)",
                                                        "getFileProperty(/x.wav, 1, group)" }));
        EXPECT_EQ (property.toString(), "drums");
        EXPECT_TRUE (missing.isVoid());

        juce::var items;
        view.getItems (items);
        EXPECT_EQ (juce::JSON::toString (items, true), "[1, \"two\"]") << "setItems replaced what getItems hands out";
        EXPECT_EQ (view.countCallsOf ("getFileProperty"), 2);
    }

    TEST (FakeViews, DialogHooksAnswerAndUnsetHooksLeaveTheResult)
    {
        FakeDialogComponentListener dialog;
        juce::String chosen ("unchanged");
        juce::var result ("unchanged");

        // No hook is set yet. The calls are still recorded, but the results keep the values they
        // came with.
        dialog.openFileDialog ("Pick", "/home", "*.wav", chosen);
        dialog.showDialog ("T", "M", "info", juce::var(), "dialog_callback", result);
        EXPECT_EQ (chosen, "unchanged");
        EXPECT_EQ (result.toString(), "unchanged");

        // One hook serves opening and saving; its first argument is the name of the method called,
        // which gives "saveFileDialog:/tmp" below.
        dialog.onFileDialog = [] (const juce::String& operation, const juce::String&, const juce::String& start,
                                  const juce::String&, juce::String& out) { out = operation + ":" + start; };
        dialog.onShowDialog = [] (const juce::String&, const juce::String&, const juce::String&,
                                  const juce::var&, const juce::String& callback, juce::var& out) { out = callback; };

        dialog.saveFileDialog ("Save", "/tmp", "*.txt", chosen);
        dialog.showDialog ("T", "M", "info", juce::var(), "my_callback", result);

        EXPECT_EQ (chosen, "saveFileDialog:/tmp");
        EXPECT_EQ (result.toString(), "my_callback");
        // Index 1 is the second showDialog call, as the one made without a hook was recorded too.
        // A void var is written as null.
        EXPECT_EQ (dialog.getCallsOf ("showDialog")[1], "T, M, info, null, my_callback");
    }

    TEST (FakeViews, AViewMayLeaveItsListDuringAForwardedCall)
    {
        FakeInterfaceUserListener first, second, third;
        ListenerArray<InterfaceUserListener> views;
        views.add (&first);
        views.add (&second);
        views.add (&third);

        // Removes the view while the list is still walking through its members. The other two must
        // each get the call exactly once all the same, neither skipped nor called again.
        third.onCall = [&] (const juce::String&) { views.remove (&third); };
        views.call ([] (InterfaceUserListener& view) { view.refreshCookbook(); });

        EXPECT_EQ (third.countCallsOf ("refreshCookbook"), 1);
        EXPECT_EQ (second.countCallsOf ("refreshCookbook"), 1);
        EXPECT_EQ (first.countCallsOf ("refreshCookbook"), 1);
        EXPECT_EQ (views.size(), 2);
    }

    TEST (FakeViews, RecordFromSeveralThreads)
    {
        FakeInterfaceUserListener view;

        // Two threads with 500 calls each must leave 1000 entries; appending without a lock could
        // lose some. The count is taken after both joins.
        auto caller = [&view] { for (int i = 0; i < 500; ++i) view.addLogLine (juce::String (i)); };
        std::thread one (caller), two (caller);
        one.join();
        two.join();

        EXPECT_EQ (view.countCallsOf ("addLogLine"), 1000);
    }
}
