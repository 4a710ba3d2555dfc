/*
 * Drives the main view's list of file items from the message thread and from worker threads, and
 * checks what reaches the item tree. A change goes into a bounded queue first and alters the tree
 * when a tick, or a call that applies pending operations, takes it out again. The fixture stops
 * the view's timer so that tests can tick by hand; where a worker has to wait for the view, the
 * test starts the timer again, because a stopped timer ends such waits. The last two tests use the
 * queue alone, without a view.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "app/CommandLine.h"
#include "recipes/NucleusFlavourVix.h"
#include "support/FakeAppListener.h"
#include "support/TestEnvironment.h"
#include "ui/HandOverQueue.h"
#include "ui/InterfaceUser.h"
#include "ui/ValueTreeItem.h"

#include <thread>

namespace
{
    using namespace ui_testing;
    using testing_support::FakeAppListener;
    using testing_support::TemporaryFolder;
    using testing_support::runMessageLoopUntil;

    // Member order matters: members are destroyed in reverse, so the view goes before the listener
    // registered with it and before the look and feel. The three files really exist on disk,
    // because a path that names no file gives no item.
    struct MainViewItems : public ::testing::Test
    {
        MainViewItems()
        {
            view.addApplicationListener (&app);
            // With the timer off an operation stays queued until the test ticks, so the state
            // before a tick can be checked as well as the state after it.
            view.stopTimer();

            for (auto name : { "a.wav", "b.txt", "c.flac" })
            {
                folder.getChildFile (name).replaceWithText ("x");
                paths.add (folder.getChildFile (name).getFullPathName());
            }
        }

        int numItems()                       { return view.getItemList().getRoot().getNumChildren(); }
        // A row past the end yields an invalid tree and so an empty string: a wrong row shows up
        // as a failed comparison, not as a crash.
        juce::String idPathOf (int row)      { return view.getItemList().getRoot().getChild (row).getProperty ("idpath").toString(); }

        // Builds the array of objects that setFiles takes. They carry a path alone, so index and
        // other properties are left for the view to fill in.
        juce::var filesOf (const juce::StringArray& list)
        {
            juce::Array<juce::var> files;

            for (auto& path : list)
            {
                // The var made from this pointer counts references and owns the object, so it is
                // not deleted by hand.
                auto* object = new juce::DynamicObject();
                object->setProperty ("path", path);
                files.add (object);
            }

            return files;
        }

        // Runs fn on a thread of its own while the message loop turns; false when it did not end in time.
        bool runOnWorker (std::function<void()> fn, int timeoutMs = 5000)
        {
            // The worker holds references to this flag and to fn, so the function must not return
            // before the join below.
            std::atomic<bool> done { false };
            std::thread worker ([&] { fn(); done = true; });
            // Turning the message loop here is what lets a started timer tick. A plain join would
            // block the message thread, and a worker waiting for a tick would never end.
            const auto ended = runMessageLoopUntil ([&] { return done.load(); }, timeoutMs);

            if (! ended)
                view.stopTimer();   // releases a waiting worker so that the thread can be joined

            worker.join();
            return ended;
        }

        ScopedTNLookAndFeel lookAndFeel;
        FakeAppListener app;
        InterfaceUser view;
        TemporaryFolder temp;
        // Initialised from temp, so it has to stay declared after it.
        juce::File folder { temp.getFolder() };
        juce::StringArray paths;
    };

    TEST_F (MainViewItems, AddedFilesAreQueuedAndAppliedByTheTimer)
    {
        // Three paths make three operations, one for a file, and the tree stays empty until the
        // tick.
        view.addFiles (paths, -1, -1);
        EXPECT_EQ (numItems(), 0);
        EXPECT_EQ (view.getNumPendingItemOperations(), 3);

        view.timerCallback();
        ASSERT_EQ (numItems(), 3);
        // An item's id is its path, a colon and its index among the items of that same path, so
        // the first one for a path ends in ":0".
        EXPECT_EQ (idPathOf (0), paths[0] + ":0");
        EXPECT_FALSE (view.getCoverView().isShowingHint());
        EXPECT_EQ (app.countCallsOf ("itemsChanged"), 0);

        view.timerCallback();   // the notice for items made in one tick goes out with the next
        EXPECT_EQ (app.countCallsOf ("itemsChanged"), 1);

        // Removal is queued like adding and needs a tick of its own before the tree is empty and
        // the hint comes back.
        view.removeAllFiles();
        view.timerCallback();
        EXPECT_EQ (numItems(), 0);
        EXPECT_TRUE (view.getCoverView().isShowingHint());
    }

    TEST_F (MainViewItems, OnlyAbsolutePathsOfFilesBecomeItems)
    {
        view.addFile ("relative/a.wav", -1, -1);
        view.addFile ("", -1, -1);
        // Absolute but not on disk: it is still offered as a recipe, and since nobody takes it and
        // no such file exists, no item is made.
        view.addFile (folder.getChildFile ("missing.wav").getFullPathName(), -1, -1);
        // With every slash replaced the path no longer starts with "/", so it counts as relative
        // and is not offered as a recipe either.
        view.addFile (paths[0].replace ("/", "\\"), -1, -1);     // a relative name of backslashes
        view.addFile (paths[0], -1, -1);
        view.timerCallback();

        ASSERT_EQ (numItems(), 1);
        EXPECT_EQ (idPathOf (0), paths[0] + ":0");
        // Relative paths are not even offered as recipes.
        EXPECT_EQ (app.getCallsOf ("addRecipe"), juce::StringArray (folder.getChildFile ("missing.wav").getFullPathName(), paths[0]));
    }

    TEST_F (MainViewItems, ABackslashIsALetterOfARealFilesName)
    {
        // "a\b.wav" is a file of its own beside the folder "a" with "b.wav" in it.
        const auto withBackslash = folder.getFullPathName() + "/a\\b.wav";
        // The slash twin exists as well, so a conversion of the backslash would find a file and
        // give an item with the wrong path instead of none.
        const auto inFolder = folder.getChildFile ("a/b.wav");
        ASSERT_TRUE (juce::File (withBackslash).replaceWithText ("x"));
        ASSERT_TRUE (inFolder.create().wasOk());

        // An empty expectedItem means that no item may appear. A drop takes its path literally,
        // while a recipe's path that names no file as written has its backslashes read as
        // separators: folder\c.flac ends up as paths[2].
        struct Case { const char* how; juce::String path; juce::String expectedItem; };
        const Case cases[] {
            { "dropped",                withBackslash, withBackslash },
            { "dropped, only the folder's file there", folder.getFullPathName() + "/x\\y.wav", {} },
            { "on the command line",    withBackslash, withBackslash },
            { "a recipe's item path that names a file", withBackslash, withBackslash },
            { "a recipe's Windows separators", folder.getFullPathName() + "\\c.flac", paths[2] },
        };

        // Gives the second case its trap: x/y.wav exists and x\y.wav does not, so a drop that
        // converted separators would wrongly add an item.
        folder.getChildFile ("x/y.wav").create();

        // The application hands a command line's files to the view as they are.
        struct Application : public AppListener
        {
            explicit Application (InterfaceUser& v) : mainView (v) {}
            void addFile (const juce::String& path) override   { mainView.addFile (path, -1, -1); }
            InterfaceUser& mainView;
        } application { view };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.how);
            // The view is shared by all cases, so each starts by emptying the list and ticking;
            // otherwise the count of one below would include the previous case's item.
            view.removeAllFiles();
            view.timerCallback();
            ASSERT_EQ (numItems(), 0);

            const auto how = juce::String (c.how);

            // The start of the case's text picks the way in, so rewording an entry in the table
            // can send it down another route.
            if (how.startsWith ("dropped"))
                view.filesDropped ({ c.path }, -1, -1);
            else if (how.startsWith ("on the command line"))
                CommandLineHandler().handle ("korvantix.app \"" + c.path + "\"", application);
            else
                view.setFiles (filesOf ({ c.path }));

            view.timerCallback();

            if (c.expectedItem.isEmpty())
            {
                EXPECT_EQ (numItems(), 0);
                continue;
            }

            ASSERT_EQ (numItems(), 1);
            EXPECT_EQ (idPathOf (0), c.expectedItem + ":0");
        }

        // A recipe addresses the item by the path it was given.
        view.removeAllFiles();
        // The removal just before and this addition sit in the queue together and are applied in
        // order, so the tick leaves the new item alone in the list.
        view.addFile (withBackslash, -1, -1);
        view.timerCallback();
        view.setFileProperty (withBackslash, 0, "file_status", "done");
        view.timerCallback();
        EXPECT_EQ (view.getItemList().getFileProperty (withBackslash, 0, "file_status"), "done");
        // No item was added for the slash path, so reading its property gives an empty string. A
        // lookup that treated both spellings as equal would return "done".
        EXPECT_EQ (view.getItemList().getFileProperty (inFolder.getFullPathName(), 0, "file_status"), "");
    }

    TEST_F (MainViewItems, RecipeFilesGoToTheCookbook)
    {
        // The listener decides what is a recipe. A file it marks as handled does not become an
        // item, while b.txt is left unhandled and does.
        app.onAddRecipe = [] (const juce::File& file, bool& handled) { handled = file.hasFileExtension (".recipe"); };
        const auto recipe = folder.getChildFile ("loud.recipe");
        recipe.replaceWithText ("header={}");

        view.addFiles ({ recipe.getFullPathName(), paths[1] }, -1, -1);
        view.timerCallback();

        EXPECT_EQ (app.countCallsOf ("refreshCookbook"), 1);
        ASSERT_EQ (numItems(), 1);
        EXPECT_EQ (idPathOf (0), paths[1] + ":0");
    }

    TEST_F (MainViewItems, SetFilesReplacesTheListAndGetFilesWaitsForIt)
    {
        // The worker's getFiles waits until the queue has been applied, which takes ticks, so the
        // timer has to run here.
        view.startTimer (100);
        view.addFiles (paths, -1, -1);

        juce::var result;
        // Index and status are both given as integers to show that they come back differently: the
        // index stays an integer, the status becomes the string "5".
        auto* extra = new juce::DynamicObject();
        extra->setProperty ("path", paths[2]);
        extra->setProperty ("index", 2);
        extra->setProperty ("file_status", 5);
        juce::var files = filesOf ({ paths[1] });
        files.append (extra);

        // Both calls run on the same worker, so the getter comes after its own setFiles and has to
        // see two entries, not the three paths added earlier.
        ASSERT_TRUE (runOnWorker ([&] { view.setFiles (files); view.getFiles (result); }));

        ASSERT_EQ (result.size(), 2);
        EXPECT_EQ (result[0]["path"].toString(), paths[1]);
        EXPECT_EQ (result[1]["path"].toString(), paths[2]);
        EXPECT_EQ ((int) result[1]["index"], 2);
        EXPECT_TRUE (result[1]["index"].isInt());
        EXPECT_EQ (result[1]["file_status"].toString(), "5");
        EXPECT_TRUE (result[1]["file_status"].isString());

        // An empty list must come back as an empty array, not as a void value, which would also
        // have size 0; hence the isArray check.
        ASSERT_TRUE (runOnWorker ([&] { view.setFiles (juce::Array<juce::var>()); view.getFiles (result); }));
        EXPECT_EQ (result.size(), 0);
        EXPECT_TRUE (result.isArray());
    }

    TEST_F (MainViewItems, FilePropertiesAreQueuedWhileTheGetterReadsTheTree)
    {
        view.addFiles (paths, -1, -1);
        view.timerCallback();

        juce::var value;
        view.setFileProperty (paths[0], 0, "file_status", "busy");
        // The getter does not look into the queue: a value just set stays unseen until it is
        // applied.
        view.getFileProperty (value, paths[0], 0, "file_status");
        EXPECT_EQ (value.toString(), "");   // not applied yet

        view.timerCallback();
        view.getFileProperty (value, paths[0], 0, "file_status");
        EXPECT_EQ (value.toString(), "busy");

        view.removeFileProperty (paths[0], 0, "file_status");
        view.timerCallback();
        view.getFileProperty (value, paths[0], 0, "file_status");
        EXPECT_EQ (value.toString(), "");

        view.setFileProperty (paths[0], 0, "group", "3");
        view.setFileProperty (paths[0], 0, "custom", "k");
        view.timerCallback();
        // Drops the added group and custom properties from the item, yet its icon is still there
        // afterwards.
        view.removeAllFileProperties();
        view.timerCallback();
        auto files = view.getItemList().getFiles();
        EXPECT_FALSE (files[0].hasProperty ("group"));
        EXPECT_FALSE (files[0].hasProperty ("custom"));
        EXPECT_EQ (files[0]["file_icon"].toString(), "FileSoundO");
    }

    TEST_F (MainViewItems, AFullQueueOnTheMessageThreadAppliesInsteadOfDropping)
    {
        view.addFile (paths[0], -1, -1);
        view.timerCallback();

        // The queue holds 999 operations, so the 1000th push finds it full. Waiting for room would
        // block the very thread that makes room, so the pending ones are applied on the spot and
        // the loop goes on.
        for (int i = 0; i < 1500; ++i)
            view.setFileProperty (paths[0], 0, "k" + juce::String (i), juce::String (i));

        view.timerCallback();
        const auto props = view.getItemList().getFiles()[0];
        // A new item has three properties of its own; the 1500 added ones follow them, which is
        // why k0 is expected at position 3.
        EXPECT_EQ (props.getDynamicObject()->getProperties().size(), 3 + 1500);
        EXPECT_EQ (props["k1499"].toString(), "1499");
        EXPECT_EQ (props.getDynamicObject()->getProperties().getName (3).toString(), "k0");   // order kept
    }

    TEST_F (MainViewItems, ACommandLineNamingOneFileTenThousandTimesAddsItInOnePass)
    {
        // The application's part of a later start: every file named goes to the view.
        struct ToTheView : public FakeAppListener
        {
            explicit ToTheView (InterfaceUser& v) : view (v) {}
            void addFile (const juce::String& path) override   { view.addFile (path, -1, -1); }
            InterfaceUser& view;
        };

        ToTheView application (view);
        view.addFile (paths[1], -1, -1);            // another path first, so indices are per path

        juce::StringArray tokens;

        // Ten thousand: a search from index 0 for every one took half a minute.
        constexpr int times = 10'000;

        for (int i = 0; i < times; ++i)
            tokens.add (paths[0]);

        // The bound below is on the growth from here: 20,000 tries for 10,000 items. Searching
        // from 0 each time would take 0 + 1 + ... + 9,999, or about fifty million.
        const auto triesBefore = view.getItemList().getFreeIndexTries();
        CommandLineHandler().handle (tokens.joinIntoString (" "), application);

        // Ticks until nothing is pending, so the test does not depend on how much one tick
        // applies.
        while (view.getNumPendingItemOperations() > 0)
            view.timerCallback();

        // About one try an item: a search from index 0 each time tries fifty million.
        EXPECT_LE (view.getItemList().getFreeIndexTries() - triesBefore, 2 * times);

        ASSERT_EQ (numItems(), times + 1);
        EXPECT_EQ (idPathOf (0), paths[1] + ":0");

        // Row 0 belongs to the other path, so row r holds index r - 1 of this one: row 1 is ":0"
        // and row 10,000 is ":9999".
        for (int row = 1; row <= times; ++row)
            ASSERT_EQ (idPathOf (row), paths[0] + ":" + juce::String (row - 1));

        // A removed index is the next one taken again, the others stay theirs.
        auto root = view.getItemList().getRoot();
        // Taken straight out of the tree, past the queue. 10,000 rows remain, so the two files
        // added next land in rows 10,000 and 10,001: the first fills the gap at index 10, the
        // second gets index 10,000.
        root.removeChild (11, nullptr);             // paths[0]:10
        view.addFile (paths[0], -1, -1);
        view.addFile (paths[0], -1, -1);
        view.timerCallback();
        EXPECT_EQ (idPathOf (times), paths[0] + ":10");
        EXPECT_EQ (idPathOf (times + 1), paths[0] + ":" + juce::String (times));
    }

    TEST_F (MainViewItems, AWorkerWaitsForRoomWhileTheTimerRuns)
    {
        view.addFile (paths[0], -1, -1);
        view.timerCallback();
        view.startTimer (100);

        // 1500 pushes do not fit into 999 places, so the worker must pause until a tick makes
        // room. Unlike on the message thread it may wait, and nothing may be lost.
        ASSERT_TRUE (runOnWorker ([&]
        {
            for (int i = 0; i < 1500; ++i)
                view.setFileProperty (paths[0], 0, "k" + juce::String (i), juce::String (i));
        }, 10000));

        // That the worker ended means its last push found room, not that the queue is empty. The
        // rest is applied here before counting.
        view.applyPendingItemOperations();
        const auto props = view.getItemList().getFiles()[0];
        EXPECT_EQ (props.getDynamicObject()->getProperties().size(), 3 + 1500);
    }

    TEST_F (MainViewItems, AWorkerDoesNotWaitForAStoppedTimer)
    {
        view.addFile (paths[0], -1, -1);
        view.timerCallback();

        // The timer is stopped (as at shutdown): pushes past a full queue are dropped, getFiles returns.
        juce::var result;
        // Of 1200 pushes k0 to k998 stay queued and the other 201 are dropped. The getter then
        // reports the tree as it stands, one item, without waiting for the full queue.
        ASSERT_TRUE (runOnWorker ([&]
        {
            for (int i = 0; i < 1200; ++i)
                view.setFileProperty (paths[0], 0, "k" + juce::String (i), juce::String (i));

            view.getFiles (result);
        }, 3000));

        EXPECT_EQ (result.size(), 1);
        EXPECT_EQ (view.getNumPendingItemOperations(), HandOverQueue<ItemOperation>::capacity);
        view.applyPendingItemOperations();
        EXPECT_EQ (view.getItemList().getFiles()[0].getDynamicObject()->getProperties().size(), 3 + 999);
    }

    TEST_F (MainViewItems, AWorkerWaitingForRoomGivesUpWhenTheViewStops)
    {
        view.addFile (paths[0], -1, -1);
        view.timerCallback();

        // A timer that is running but never ticks leaves the queue full; the
        // worker waits for room until the view stops (as at shutdown), on the
        // message thread while the worker asks whether it still runs.
        view.startTimer (1000000);
        std::atomic<bool> done { false };
        std::thread worker ([&]
        {
            for (int i = 0; i < 1200; ++i)
                view.setFileProperty (paths[0], 0, "k" + juce::String (i), juce::String (i));

            done = true;
        });

        // A full queue shows that the worker has used up the room and has pushes left that must
        // wait. Stopping the timer earlier would test the plain stopped case instead.
        const auto filled = runMessageLoopUntil ([&] { return view.getNumPendingItemOperations() == HandOverQueue<ItemOperation>::capacity; });
        view.stopTimer();
        const auto released = runMessageLoopUntil ([&] { return done.load(); });
        // Joined before any expectation is checked, as destroying a thread that is still joinable
        // ends the whole program.
        worker.join();

        EXPECT_TRUE (filled);
        EXPECT_TRUE (released);
        EXPECT_EQ (view.getNumPendingItemOperations(), HandOverQueue<ItemOperation>::capacity);
    }

    // A drop longer than the queue is gathered across the queue's refills;
    // until the tick that ends it the files count as queued, so a worker's
    // getFiles waits for them, and the row nodes then follow the tree.
    TEST_F (MainViewItems, ALongDropAboveARowLandsInReverseOrderOnce)
    {
        view.addFiles (paths, -1, -1);
        view.applyPendingItemOperations();

        juce::StringArray dropped;

        // 2500 is more than twice the queue's 999 places, so the drop cannot pass through in one
        // filling or in two.
        for (int i = 0; i < 2500; ++i)
        {
            const auto file = folder.getChildFile ("d" + juce::String (i) + ".wav");
            file.create();
            dropped.add (file.getFullPathName());
        }

        view.filesDropped (dropped, 1, -1);
        // The drop has been handed over but not finished: its files are still gathered and are not
        // yet all in the tree.
        EXPECT_TRUE (view.getItemList().holdsInsertions());

        view.startTimer (100);
        juce::var result;
        ASSERT_TRUE (runOnWorker ([&] { view.getFiles (result); }, 20000));
        // Stopped so that no tick changes the list while the result is compared with the tree.
        view.stopTimer();

        ASSERT_EQ (result.size(), 3 + 2500);
        ASSERT_EQ (numItems(), 3 + 2500);
        EXPECT_EQ (result[0]["path"].toString(), paths[0]);

        // Files go in above row 1 one after the other, each pushing the earlier ones down: d2499
        // ends in row 1 and d0 in row 2500, followed by the two old rows.
        for (int i = 0; i < 2500; ++i)
            ASSERT_EQ (result[1 + i]["path"].toString(), dropped[2499 - i]) << i;

        EXPECT_EQ (result[2501]["path"].toString(), paths[1]);
        EXPECT_EQ (result[2502]["path"].toString(), paths[2]);

        auto& rootItem = view.getRootItem();
        ASSERT_EQ (rootItem.getNumSubItems(), numItems());

        // Two trees compare equal when they refer to the same node, so this checks that a row
        // shows exactly that child, not one with equal properties.
        for (int row = 0; row < numItems(); ++row)
            ASSERT_EQ (dynamic_cast<ValueTreeItem&> (*rootItem.getSubItem (row)).getTree(),
                       view.getItemList().getRoot().getChild (row)) << row;
    }

    TEST_F (MainViewItems, GetFilesOnTheMessageThreadAppliesPendingOperations)
    {
        view.addFiles (paths, -1, -1);
        juce::var result;
        view.getFiles (result);   // the timer is stopped: waiting would never end
        EXPECT_EQ (result.size(), 3);
        EXPECT_EQ (view.getNumPendingItemOperations(), 0);
    }

    TEST_F (MainViewItems, WorkerReadsDoNotRaceTheTimersChanges)
    {
        // Marks the timer as running so that the reader's getFiles waits for pending changes. The
        // loop below never turns the message loop; it applies the changes itself.
        view.startTimer (1);
        std::atomic<bool> stop { false };
        std::atomic<int> reads { 0 };

        std::thread reader ([&]
        {
            while (! stop)
            {
                juce::var files, value, items;
                view.getFiles (files);
                view.getFileProperty (value, paths[0], 0, "file_status");
                view.getItems (items);
                view.setItems (juce::var (new juce::DynamicObject()));

                // All paths added here are absolute, so an entry without a leading "/" would be
                // one read while half built.
                for (int i = 0; i < files.size(); ++i)
                    EXPECT_TRUE (files[i]["path"].toString().startsWith ("/"));

                ++reads;
            }
        });

        // The reader may start late on a busy machine: the changes go on
        // until it has read a few times among them.
        for (int round = 0; round < 300 || reads.load() < 3; ++round)
        {
            view.addFiles (paths, 0, round % 3);
            view.setFileProperty (paths[0], 0, "file_status", juce::String (round));
            view.applyPendingItemOperations();
            view.removeAllFiles();
            view.applyPendingItemOperations();
        }

        // The last apply left nothing pending, so a reader still inside getFiles can finish, see
        // the flag and be joined.
        stop = true;
        reader.join();
    }

    TEST_F (MainViewItems, ItemCacheLivesInTheView)
    {
        juce::var items;
        // The worker changes the object it was handed and does not store it back; the next
        // getItems sees the change, so both refer to one object.
        std::thread worker ([&] { view.getItems (items); items.getDynamicObject()->setProperty ("runs", 2); });
        worker.join();

        juce::var again;
        view.getItems (again);
        EXPECT_EQ ((int) again["runs"], 2);

        // An array is not an object: storing it loses the old content, and the next read gives a
        // fresh object, not null.
        view.setItems (juce::Array<juce::var> { 1 });
        view.getItems (again);
        EXPECT_FALSE (again.hasProperty ("runs"));
        EXPECT_NE (again.getDynamicObject(), nullptr);
    }

    TEST_F (MainViewItems, FilePathsAreTheItemsInRowOrder)
    {
        view.addFiles (paths, -1, -1);
        // A second item of the same path, put at row 0. Paths are listed once for each row, so
        // duplicates stay.
        view.addFile (paths[0], 0, -1);
        view.timerCallback();

        juce::StringArray out;
        view.getFilePaths (out);
        EXPECT_EQ (out, juce::StringArray (paths[0], paths[0], paths[1], paths[2]));
    }

    //==============================================================================
    TEST (HandOverQueue, SerialisesProducersOnSeveralThreads)
    {
        // Each value carries its origin: 20003 is number 3 from producer 2. The consumer can then
        // check every producer's sequence although the producers interleave freely.
        HandOverQueue<int> queue;
        constexpr int numProducers = 4, perProducer = 10000;
        std::atomic<int> producing { numProducers };
        std::vector<int> lastSeen (numProducers, -1);
        int received = 0;
        bool inOrder = true;

        std::thread consumer ([&]
        {
            // The producer count is read before the queue is checked. Once it is 0 all pushes are
            // done, so an empty queue is final; checked the other way round, a last push between
            // the two reads would be missed.
            for (int value; producing > 0 || ! queue.isEmpty();)
            {
                if (! queue.pop (value))
                {
                    std::this_thread::yield();
                    continue;
                }

                const auto producer = value / perProducer, n = value % perProducer;
                // Starting from -1, each number must be one more than the last from that producer,
                // so a lost, doubled or swapped value breaks the chain.
                inOrder = inOrder && n == lastSeen[(size_t) producer] + 1;
                lastSeen[(size_t) producer] = n;
                ++received;
            }
        });

        std::vector<std::thread> producers;

        // p is captured by value, because the loop changes it while the threads run.
        for (int p = 0; p < numProducers; ++p)
            producers.emplace_back ([&, p]
            {
                for (int i = 0; i < perProducer; ++i)
                    while (! queue.push (p * perProducer + i))
                        std::this_thread::yield();

                --producing;
            });

        for (auto& producer : producers)
            producer.join();

        consumer.join();
        EXPECT_EQ (received, numProducers * perProducer);
        EXPECT_TRUE (inOrder);
    }

    // Size 4 gives room for 3. Taking "a" out frees one place for "e", and b, c and e are left.
    TEST (HandOverQueue, KeepsOneSlotFree)
    {
        HandOverQueue<juce::String, 4> queue;
        EXPECT_TRUE (queue.push ("a"));
        EXPECT_TRUE (queue.push ("b"));
        EXPECT_TRUE (queue.push ("c"));
        EXPECT_FALSE (queue.push ("d"));

        juce::String out;
        ASSERT_TRUE (queue.pop (out));
        EXPECT_EQ (out, "a");
        EXPECT_TRUE (queue.push ("e"));
        EXPECT_EQ (queue.getNumReady(), 3);
    }
}
