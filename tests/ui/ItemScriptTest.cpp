// The main view's item list with a real script job on a pool worker: the
// script header's item functions reach the list.

#include "UiTestSupport.h"

#include "app/AppListener.h"
#include "script/CoreJS.h"
#include "script/ScriptThreadStack.h"
#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"

#include <gtest/gtest.h>

namespace
{
    using testing_support::runMessageLoopUntil;

    /** The application's part for the item natives: forwards them to the
        view as the application does, and records log lines (any thread). */
    class ItemHost : public ui_testing::LogRecordingHost
    {
    public:
        // Only a reference is kept, so the view must outlive the host; the test declares the view
        // first for that.
        explicit ItemHost (InterfaceUser& v) : view (v) {}

        void getFiles (juce::var& out) override             { view.getFiles (out); }
        void setFiles (const juce::var& files) override     { view.setFiles (files); }
        void getItems (juce::var& out) override             { view.getItems (out); }
        void setItems (const juce::var& items) override     { view.setItems (items); }

    private:
        InterfaceUser& view;
    };
}

TEST (ItemScript, RemoveAllFilesAndRemoveAllItemsEmptyTheItemList)
{
    ui_testing::ScopedTNLookAndFeel lookAndFeel;
    testing_support::TemporaryFolder temp;
    InterfaceUser view;
    ItemHost host (view);

    juce::StringArray paths;

    for (auto* name : { "a.wav", "b.flac", "c.txt" })
    {
        temp.getChildFile (name).replaceWithText ("x");
        paths.add (temp.getChildFile (name).getFullPathName());
    }

    // The rows are not taken to be there when addFiles returns: the message loop runs until the
    // root has three children, for 20 seconds at most.
    view.addFiles (paths, -1, -1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.getItemList().getRoot().getNumChildren() == 3; }, 20000));

    // The script puts a mark of its own, kept, on the items and stores it with setItems. state()
    // then shows whether the mark is still there: its type is "number" after the store and
    // "undefined" once removeAllItems has emptied the items.
    const juce::String recipe = "header={\n\"title\": \"Item test\",\n\"functions\": \"main\"\n};\r\n" R"JS(
function state() { return "files " + getFiles().length + ", kept " + typeof getItems().kept; }
function main() {
    var items = getItems(); items.kept = 1; setItems(items);
    echo("before: " + state());
    removeAllFiles();
    removeAllItems();
    echo("after: " + state());
}
)JS";

    CoreJS job (recipe, R"({"home": "/home/user"})", "{}", R"({"flavour": true})", 0, false, "main");
    job.appListeners.add (&host);
    job.apiState.appListeners.add (&host);

    juce::ThreadPool pool (1, scriptJobThreadStackSize);
    // The job lives on this stack, so false tells the pool not to delete it.
    pool.addJob (&job, false);
    const auto finished = runMessageLoopUntil ([&] { return job.isFinished(); }, 60000);
    // The job is told to stop and taken out of the pool before its outcome is asserted. A failed
    // ASSERT leaves the test at once, and the worker should not be inside the script by then.
    job.signalJobShouldExit();
    ASSERT_TRUE (pool.removeAllJobs (true, 10000));
    ASSERT_TRUE (finished) << host.logLines().joinIntoString ("\n");

    const auto lines = host.logLines();
    EXPECT_TRUE (lines.contains ("before: files 3, kept number")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("after: files 0, kept undefined")) << lines.joinIntoString ("\n");
    EXPECT_EQ (view.getItemList().getRoot().getNumChildren(), 0);
}
