/*
 * Builds a real KorvantixApplication over a temporary home folder and a loopback HTTP server, then
 * checks the files, the log and the calls its fake views recorded. The fixture sets the
 * environment before a test calls start() or startWithViews(), because construction already opens
 * the log, reads the stores and makes folders. Work the start puts off, such as the server check,
 * the cookbook steps and the package sync, is awaited with runMessageLoopUntil. Tests about stored
 * values plant files before start(), and tests about the end of a session call application.reset()
 * and read the files afterwards.
 */
#include <gtest/gtest.h>

#include "app/DataFolder.h"
#include "app/KorvantixApplication.h"
#include "FakeScriptJob.h"
#include "support/FakePrompts.h"
#include "support/FakeViews.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using testing_support::FakeDialogComponentListener;
    using testing_support::FakeInterfaceUserListener;
    using testing_support::FakeScriptJob;
    using testing_support::LoopbackHttpServer;
    using testing_support::ScopedEnvironment;
    using testing_support::TemporaryHome;

    /** The application object without the framework's start-up: no window, no
        pool, no single-instance check; its views are fakes. */
    class KorvantixApplicationTest : public testing::Test
    {
    protected:
        // The members are complete before this body runs, so the server is listening and both
        // environment variables are set by now. What is set here must be in place before start(),
        // which is why the application is not built in the constructor.
        KorvantixApplicationTest()
        {
            // The framework accepts an application object only in a program that could create one.
            juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
            setProgramFileForTesting (juce::File ("/opt/korvantix/korvantix.app"));
            // The reply to the application's time request.
            // ConstructionOpensTheLogAndSetsUpTheFolders waits for isServerOnline() and then
            // counts the requests on this route.
            server.addText ("POST", "/time/", "1700000000");
        }

        // The application goes first, while the program file, createInstance, the views and the
        // server it may still use on its way out are in place. Clearing the two globals keeps them
        // from leaking into the next test.
        ~KorvantixApplicationTest() override
        {
            application.reset();
            setProgramFileForTesting ({});
            juce::JUCEApplicationBase::createInstance = nullptr;
        }

        // A test that starts twice must call application.reset() in between: the assignment builds
        // the new object before it deletes the old one, so two applications would otherwise share
        // one data folder for a moment.
        KorvantixApplication& start()
        {
            application = std::make_unique<KorvantixApplication>();
            // The prompts are swapped in only after construction, so the fake records nothing the
            // constructor itself might ask.
            application->setAlertPrompt (prompts);
            return *application;
        }

        // The lists take plain pointers to fixture members, which outlive the application. The
        // views join after construction and so see nothing of it. firstView is registered first,
        // which the tests on order and on out values depend on.
        KorvantixApplication& startWithViews()
        {
            auto& app = start();
            app.mainViews.add (&firstView);
            app.mainViews.add (&secondView);
            app.dialogViews.add (&dialogView);
            return app;
        }

        juce::File dataFile (const char* name) const    { return home.getDataFolder().getChildFile (name); }

        // Reads the file anew on each call, so the result is what has been written up to then.
        // Blank lines are dropped, which lets the last entry be the last real message; a log that
        // does not exist gives an empty array.
        juce::StringArray logLines() const
        {
            juce::StringArray lines;
            lines.addLines (dataFile ("log.txt").loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }

        // The order of these members matters. The server needs its port before getRoot() can fill
        // the two variables, and the application comes last so that it is destroyed before
        // anything it points to.
        TemporaryHome home;
        LoopbackHttpServer server;
        ScopedEnvironment serviceServer { "KORVANTIX_SERVICE_SERVER", server.getRoot() };
        ScopedEnvironment webSite { "KORVANTIX_WEB_SITE", server.getRoot() };
        FakeInterfaceUserListener firstView, secondView;
        FakeDialogComponentListener dialogView;
        testing_support::FakeAlertPrompt prompts;
        std::unique_ptr<KorvantixApplication> application;
    };

    TEST_F (KorvantixApplicationTest, ConstructionOpensTheLogAndSetsUpTheFolders)
    {
        auto& app = start();

        const auto lines = logLines();
        // This message is searched for in the joined text because more follows it on its line. The
        // two lookups below use indexOf, which matches a whole line.
        EXPECT_TRUE (lines.joinIntoString ("\n").contains ("initialized - build date "));
        const auto online = lines.indexOf ("working online");
        const auto environment = lines.indexOf ("setting up app environment values");
        EXPECT_GE (online, 0);
        // indexOf gives -1 for a missing line. With online known to be at least 0, a greater
        // environment index proves both that the second line exists and that it comes later.
        EXPECT_GT (environment, online);

        juce::NamedValueSet folders;
        app.getStoreEntries ("allowed_folders", folders);

        // NamedValueSet keeps its entries in the order they were added, so the comparison covers
        // the order of the keys as well as their names.
        juce::StringArray keys;
        for (auto& entry : folders)
            keys.add (entry.name.toString());

        EXPECT_EQ (keys, juce::StringArray ({ "home", "recipes", "content", "bin", "output", "temp" }));
        EXPECT_EQ (folders["home"].toString(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName());
        // "home" is the user's own documents folder: the start stores its path but does not create
        // it. The other five lie in the data folder and are created.
        EXPECT_FALSE (juce::File (folders["home"].toString()).exists());

        for (auto* key : { "recipes", "content", "bin", "output", "temp" })
        {
            EXPECT_EQ (folders[key].toString(), home.getDataFolder().getChildFile (key).getFullPathName());
            EXPECT_TRUE (home.getDataFolder().getChildFile (key).isDirectory()) << key;
        }

        // The answer comes in while the message loop runs, so the request is counted only after
        // the wait. Exactly one request means the start asks once and does not repeat itself on
        // success.
        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return app.isServerOnline(); }));
        EXPECT_EQ (server.getRequestsFor ("/time/").size(), 1u);
        EXPECT_GT (app.getProcessorSpeed(), 0);
    }

    TEST_F (KorvantixApplicationTest, MovedFoldersAreCreatedWhereTheStoreSays)
    {
        const auto moved = home.getHome().getChildFile ("elsewhere/out");
        // No application has run yet in this temporary home, so the data folder is made here for
        // the store file to land in.
        home.getDataFolder().createDirectory();
        {
            // A store of its own writes the setting as an earlier session would have. The block
            // ends it before the application opens the same data folder.
            NamedStores stores ([this] { return home.getDataFolder(); }, {});
            stores.setValue ("allowed_folders", "output", moved.getFullPathName());
        }

        auto& app = start();

        juce::String output;
        app.getStoreValue ("allowed_folders", "output", output);
        EXPECT_EQ (output, moved.getFullPathName());
        EXPECT_TRUE (moved.isDirectory());
        // The moved folder replaces the default one: creating both would leave an unused "output"
        // in the data folder.
        EXPECT_FALSE (home.getDataFolder().getChildFile ("output").exists());
    }

    TEST_F (KorvantixApplicationTest, TheSessionEndsWithItsLastFolderSaved)
    {
        start();
        // Destroying the application ends the session, so the log and the settings file are read
        // only after this. start() alone would not show the closing line.
        application.reset();

        EXPECT_EQ (logLines().strings.getLast(), "close session");

        auto xml = juce::parseXML (dataFile ("settings.xml"));
        // An assertion rather than an expectation, because the next line dereferences the parsed
        // document. parseXML gives null for a missing or malformed file.
        ASSERT_NE (xml, nullptr);
        EXPECT_NE (xml->getChildByAttribute ("name", "lastOpenFolder"), nullptr);
    }

    // Both fakes write into one shared list, which shows how the calls interleave; the separate
    // call lists of the two views could not.
    TEST_F (KorvantixApplicationTest, ForwardsToEveryMainViewLastRegisteredFirst)
    {
        auto& app = startWithViews();
        firstView.clearCalls();
        secondView.clearCalls();

        juce::StringArray order;
        firstView.onCall = [&] (const juce::String& call) { order.add ("first " + call); };
        secondView.onCall = [&] (const juce::String& call) { order.add ("second " + call); };

        app.setProgress (42.5);
        // No position is passed here, and the view receives -1, -1. The expected text below
        // therefore pins down the default arguments too.
        app.addFile ("/a.wav");
        app.addFiles ({ "/b.wav", "/c.wav" });
        app.removeFile ("/a.wav", 2);
        app.removeAllFiles();
        app.removeSelectedFiles();
        app.selectAllFiles();
        app.setViewState (1, true);
        app.refreshCookbook();
        app.clearItemCache();
        app.dialogOpened();
        app.dialogClosed();
        app.showAbout();
        app.setMainMessage ("busy");
        app.setFileProperty ("/a.wav", 0, "group", "2");
        app.removeFileProperty ("/a.wav", 0, "group");
        app.setItems (juce::var ("items"));
        app.setFiles (juce::var ("files"));

        const juce::StringArray calls {
            "setProgress(42.5)", "addFile(/a.wav, -1, -1)", "addFiles(/b.wav, /c.wav, -1, -1)", "removeFile(/a.wav, 2)",
            "removeAllFiles()", "removeSelectedFiles()", "selectAllFiles()", "setViewState(1, true)", "refreshCookbook()",
            "clearItemCache()", "dialogOpened()", "dialogClosed()", "showAbout()", "setMainMessage(busy)",
            "setFileProperty(/a.wav, 0, group, 2)", "removeFileProperty(/a.wav, 0, group)", "setItems(items)", "setFiles(files)" };

        juce::StringArray expectedOrder;

        // Each call must finish its pass over the views before the next begins. The 18 calls
        // become 36 entries: "second setProgress(42.5)", "first setProgress(42.5)", "second
        // addFile(...)" and so on.
        for (auto& call : calls)
        {
            expectedOrder.add ("second " + call);
            expectedOrder.add ("first " + call);
        }

        EXPECT_EQ (order, expectedOrder);
    }

    // The pass runs from the last registered view to the first, so when both views fill the same
    // variable, the first registered one has the final word: "from second" gives way to "from
    // first".
    TEST_F (KorvantixApplicationTest, OutValuesComeFromTheFirstRegisteredView)
    {
        auto& app = startWithViews();
        firstView.items = juce::var ("from first");
        secondView.items = juce::var ("from second");
        // The fake looks up a property by path, index and name joined with colons. Only firstView
        // has this one, and secondView's lack of it must not spoil the answer.
        firstView.fileProperties["/a.wav:0:group"] = "3";

        juce::var items;
        app.getItems (items);
        EXPECT_VAR_EQ (items, juce::var ("from first"));

        juce::String group ("unchanged");
        app.getFileProperty ("/a.wav", 0, "group", group);
        EXPECT_EQ (group, "3");

        firstView.installerTools = { "ffmpeg" };
        juce::StringArray files, tools, titles;
        app.getInstallerRegistry (files, tools, titles);
        EXPECT_EQ (tools, juce::StringArray ("ffmpeg"));
    }

    // With nobody to ask, a getter answered by the views must leave the caller's variable alone,
    // so each variable starts with a recognisable value. Callers can put their default in before
    // the call.
    TEST_F (KorvantixApplicationTest, WithoutViewsOutValuesStayAsTheyWere)
    {
        auto& app = start();

        juce::var items ("mine");
        app.getItems (items);
        app.getFiles (items);
        EXPECT_VAR_EQ (items, juce::var ("mine"));

        juce::String property ("mine");
        app.getFileProperty ("/a.wav", 0, "group", property);
        EXPECT_EQ (property, "mine");

        juce::var result ("untouched");
        app.showDialog ("t", "m", "i", {}, "cb", &result);
        EXPECT_VAR_EQ (result, juce::var ("untouched"));

        // These two are answered by the application itself, not by a view, so they do write their
        // result. The flag starts as true because a false start could not show that anything was
        // written.
        bool flag = true;
        app.isJobRunning (flag);
        EXPECT_FALSE (flag);
        flag = true;
        app.hasJobs (flag);
        EXPECT_FALSE (flag);
    }

    // The view registered last is called first, so this removal happens with two views still to
    // come. The pass has to cope with a list that shrinks under it: neither skip a view nor call
    // one twice.
    TEST_F (KorvantixApplicationTest, AViewThatLeavesDuringACallDoesNotStopThePass)
    {
        auto& app = startWithViews();
        FakeInterfaceUserListener third;
        app.mainViews.add (&third);
        // Leaving the list is also needed for the end of the test: third is a local variable and
        // dies before the fixture destroys the application.
        third.onCall = [&] (const juce::String&) { app.mainViews.remove (&third); };

        app.setMainMessage ("x");

        EXPECT_EQ (third.countCallsOf ("setMainMessage"), 1);
        EXPECT_EQ (secondView.countCallsOf ("setMainMessage"), 1);
        EXPECT_EQ (firstView.countCallsOf ("setMainMessage"), 1);
    }

    TEST_F (KorvantixApplicationTest, DialogsAndStopsReachTheDialogViews)
    {
        auto& app = startWithViews();
        dialogView.onShowDialog = [] (auto&, auto&, auto&, auto&, auto&, juce::var& result) { result = "answered"; };
        // Answers with the name of the operation, so each check on path shows that the request
        // arrived as the right kind of dialog.
        dialogView.onFileDialog = [] (const juce::String& operation, auto&, auto&, auto&, juce::String& result) { result = operation; };

        juce::var result;
        app.showDialog ("title", "message", "icon", juce::var ("form"), "callback", &result);
        EXPECT_VAR_EQ (result, juce::var ("answered"));

        juce::String path;
        app.saveFileDialog ("t", "/start", "*.wav", &path);
        EXPECT_EQ (path, "saveFileDialog");
        app.openFolderDialog ("t", "/start", &path);
        EXPECT_EQ (path, "openFolderDialog");
        // The caller may pass null when it does not want the chosen path; the call has to get
        // through without writing to it.
        app.openFileDialog ("t", "/start", "*.wav", nullptr);

        app.stopAllJobs();
        // Stopping the jobs also closes a dialog, exactly once, so that a job waiting for an
        // answer is not left behind an open window.
        EXPECT_EQ (dialogView.getCallsOf ("closeDialog").size(), 1);
    }

    TEST_F (KorvantixApplicationTest, StoreChangesRefreshTheSettingsView)
    {
        auto& app = startWithViews();
        firstView.clearCalls();

        app.setStoreValue ("global_var", "answer", "42");
        // "other" was never set, yet its removal is still reported to the view, as the second
        // expected entry shows.
        app.removeStoreValue ("global_var", "other");

        juce::String value;
        app.getStoreValue ("global_var", "answer", value);
        EXPECT_EQ (value, "42");

        // The view is told what changed, and only of what the store took.
        bool written = true;
        // A relative path is refused for a folder. written starts as true, so false proves the
        // store reported the refusal, and the view's list below has no third entry for it.
        app.setStoreValue ("allowed_folders", "temp", "relative/folder", &written);
        EXPECT_FALSE (written);
        EXPECT_EQ (firstView.getCallsOf ("refreshSettings"), (juce::StringArray { "global_var, answer, 42", "global_var, other, removed" }));

        // Comes after the check on refreshSettings because this accepted change is reported to the
        // view as well and would lengthen the list.
        app.setStoreValue ("allowed_apps", "ffmpeg", "/usr/bin/ffmpeg");
        juce::var apps;
        app.getAllowedApps (apps);
        EXPECT_EQ (apps["ffmpeg"].toString(), "/usr/bin/ffmpeg");
    }

    // Views and file treat a line differently: a view gets at most 2000 characters of its text,
    // the file gets all of it. A line of nothing but spaces never reaches the views.
    TEST_F (KorvantixApplicationTest, LogLinesGoToTheFileAndTheViews)
    {
        auto& app = startWithViews();
        firstView.clearCalls();

        app.addLogLine ("  spaced  ");
        app.addLogLine ("   ");
        app.addLogLine (juce::String::repeatedString ("x", 3000));

        const auto viewLines = firstView.getCallsOf ("addLogLine");
        // Three lines went in and two came out, the blank one being dropped. The assertion also
        // guards the two index accesses that follow.
        ASSERT_EQ (viewLines.size(), 2);
        // One space separates the prefix from the text, and the text brings two of its own, hence
        // three spaces. Trailing spaces are kept, so nothing trims the line on its way.
        EXPECT_TRUE (viewLines[0].endsWith ("   spaced  "));
        EXPECT_TRUE (viewLines[1].endsWith (" " + juce::String::repeatedString ("x", 2000)));
        // Together with the check before it this fixes the cut at exactly 2000: that many are
        // there, one more is not.
        EXPECT_FALSE (viewLines[1].contains (juce::String::repeatedString ("x", 2001)));

        const auto text = dataFile ("log.txt").loadFileAsString();
        EXPECT_TRUE (text.contains ("   spaced  \r\n"));
        EXPECT_TRUE (text.contains (juce::String::repeatedString ("x", 3000)));
    }

    TEST_F (KorvantixApplicationTest, SettingsAndMonitorGoThroughTheSettingsFile)
    {
        auto& app = startWithViews();

        app.setSetting ("show_more_recipes", "1");
        juce::String value;
        app.getSetting ("show_more_recipes", value);
        EXPECT_EQ (value, "1");

        app.removeSetting ("show_more_recipes");
        app.getSetting ("show_more_recipes", value);
        // value still holds "1" from the read before, so an empty result shows that reading a
        // missing setting overwrites the caller's variable.
        EXPECT_EQ (value, "");

        // Nothing is stored for the monitor in this fresh home, which counts as off, so the first
        // toggle turns it on. The state is kept in the settings as "1" or "0", and the views are
        // told as well.
        app.toggleMonitor();
        app.getSetting ("debugModeOn", value);
        EXPECT_EQ (value, "1");
        EXPECT_EQ (firstView.getCallsOf ("setMonitorMode"), juce::StringArray ("true"));

        app.toggleMonitor();
        app.getSetting ("debugModeOn", value);
        EXPECT_EQ (value, "0");
    }

    TEST_F (KorvantixApplicationTest, TheTimersStepsOpenTheCookbookUnlessARecipeWasNamed)
    {
        auto& app = startWithViews();

        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return firstView.countCallsOf ("openCookbook") > 0; }));
        EXPECT_EQ (firstView.countCallsOf ("refreshCookbook"), 1);
        // Gives the timer time for further steps. The count must stay at one, since the cookbook
        // opens once per start and not on each tick.
        testing_support::runMessageLoopFor (150);
        EXPECT_EQ (firstView.countCallsOf ("openCookbook"), 1);

        // Filled beforehand so that the empty result proves getCommandLine wrote it: without a
        // command line the answer is empty, not untouched.
        juce::String commandLine ("set");
        app.getCommandLine (commandLine);
        EXPECT_EQ (commandLine, "");
    }

    // The file does not exist, but naming a recipe is enough to keep the cookbook closed.
    // Refreshing it is a separate step and still happens once.
    TEST_F (KorvantixApplicationTest, ACommandLineNamingARecipeKeepsTheCookbookClosed)
    {
        auto& app = startWithViews();
        app.handleCommandLine ("/nowhere/missing.recipe");

        testing_support::runMessageLoopUntil ([&] { return firstView.countCallsOf ("refreshCookbook") > 0; });
        // The refresh may come before the step that would open the cookbook, so the loop runs on;
        // checking at once could pass too early.
        testing_support::runMessageLoopFor (150);

        EXPECT_EQ (firstView.countCallsOf ("refreshCookbook"), 1);
        EXPECT_EQ (firstView.countCallsOf ("openCookbook"), 0);
    }

    TEST_F (KorvantixApplicationTest, ARecipeTheFirstCommandLineSelectedSurvivesTheStartUpReset)
    {
        auto& app = startWithViews();
        const auto recipe = home.getHome().getChildFile ("named.recipe");
        // The content is no valid recipe, yet the path is still taken as the current one. The test
        // is about the selection surviving, not about loading.
        recipe.replaceWithText ("not a recipe");

        // As initialise does: the program's own command line comes before the first tick.
        app.handleCommandLine (recipe.getFullPathName());
        // Taken after the command line was handled and before the loop runs. An equal list later
        // means the start-up steps sent the view no further recipe information.
        const auto infoBefore = firstView.getCallsOf ("setRecipeInfo");

        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return firstView.countCallsOf ("refreshCookbook") > 0; }));

        juce::String current;
        app.getCurrentRecipePath (current);
        EXPECT_EQ (current, recipe.getFullPathName());
        EXPECT_EQ (firstView.getCallsOf ("setRecipeInfo"), infoBefore) << "the reset showed \"no recipe selected\"";
        EXPECT_EQ (firstView.countCallsOf ("openCookbook"), 0);
    }

    TEST_F (KorvantixApplicationTest, AnotherStartsCommandLineIsHandledLikeOurOwn)
    {
        auto& app = startWithViews();
        const auto file = home.getHome().getChildFile ("song.wav");
        file.replaceWithText ("x");

        // The path is quoted, as it may contain spaces. The parser must strip the quotes for
        // addFile, while getCommandLine returns the text just as it arrived.
        app.anotherInstanceStarted ("\"" + file.getFullPathName() + "\" -run");

        EXPECT_EQ (firstView.getCallsOf ("addFile"), juce::StringArray (file.getFullPathName() + ", -1, -1"));
        juce::String commandLine;
        app.getCommandLine (commandLine);
        EXPECT_EQ (commandLine, "\"" + file.getFullPathName() + "\" -run");

        // "-run" without a recipe asks for one and opens the cookbook.
        EXPECT_EQ (prompts.getMessagesOf ("showMessage"),
                   juce::StringArray ("No recipe loaded, select one first from the cookbook"));
        EXPECT_EQ (firstView.countCallsOf ("openCookbook"), 1);
    }

    TEST_F (KorvantixApplicationTest, ShutdownStopsARunningJobAndLetsGoOfTheViews)
    {
        auto& app = startWithViews();
        juce::ThreadPool pool (1);
        // The fixture starts no pool, so the job list gets a local one. It must outlive the jobs
        // and the application's use of it, which is why application.reset() comes before the end
        // of the test.
        app.getJobList().setPool (&pool);

        auto job = std::make_unique<FakeScriptJob> (FakeScriptJob::Behaviour::runUntilStopped, app);
        // Copied out before the job is handed over, because it is read after the job is gone. The
        // plain pointer below is good only while the job still runs.
        const auto deleted = job->deleted;
        auto* running = job.get();
        app.getJobList().addJob (std::move (job));
        // Without this wait shutdown() could find a job that is merely queued, and the test would
        // not cover stopping one in the middle of its work.
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return running->hasStarted(); }));

        bool jobsExist = false;
        app.hasJobs (jobsExist);
        EXPECT_TRUE (jobsExist);

        app.shutdown();

        // The job runs until it is stopped, so its deletion by the time shutdown() returns means
        // it was told to stop and was waited for.
        EXPECT_TRUE (deleted->load());
        EXPECT_TRUE (app.getJobList().isEmpty());

        firstView.clearCalls();
        // The object is still usable between shutdown() and its destruction, but the views may be
        // gone by then, so logging must no longer reach them.
        app.addLogLine ("after the window");
        EXPECT_EQ (firstView.countCallsOf ("addLogLine"), 0);

        application.reset();
        EXPECT_EQ (logLines().strings.getLast(), "close session");
    }

    // Folder settings a recipe, the settings view or a hand edit left in the
    // store file: the start makes none of them where a store file belongs.
    TEST_F (KorvantixApplicationTest, FolderSettingsNamingTheProgramsFilesAreNotMadeAtTheStart)
    {
        const auto data = home.getDataFolder();
        ASSERT_TRUE (data.createDirectory().wasOk());

        juce::DynamicObject::Ptr planted (new juce::DynamicObject());
        // Three kinds of forbidden target: a table file, a store file and a folder inside another
        // managed folder. Made as folders, the first two names would block the files that belong
        // there.
        planted->setProperty ("bin", data.getChildFile ("cmd_hashes.table").getFullPathName());
        planted->setProperty ("content", data.getChildFile ("allowed_apps.json").getFullPathName());
        planted->setProperty ("output", data.getChildFile ("recipes/planted").getFullPathName());
        // Writing the JSON directly goes past the checks of setStoreValue, so the start itself has
        // to deal with these values.
        ASSERT_TRUE (dataFile ("allowed_folders.json").replaceWithText (juce::JSON::toString (juce::var (planted.get()))));

        auto& app = start();

        for (auto* name : { "cmd_hashes.table", "allowed_apps.json", "recipes/planted" })
            EXPECT_FALSE (data.getChildFile (name).isDirectory()) << name;

        for (auto* key : { "bin", "content", "output" })
        {
            juce::String path;
            app.getStoreValue ("allowed_folders", key, path);
            // A refused value reads back as the default, which is the data folder plus the key,
            // such as "bin" for "bin". The log names the key and the refused path, so a user can
            // find out why the setting had no effect.
            EXPECT_EQ (path, data.getChildFile (key).getFullPathName()) << key;
            EXPECT_TRUE (data.getChildFile (key).isDirectory()) << key;
            EXPECT_TRUE (logLines().joinIntoString ("\n").contains ("folder setting \"" + juce::String (key) + "\" refused: "
                                                                    + planted->getProperty (key).toString()))
                << key;
        }

        // The store still accepts tools, and takes no such setting through its own write.
        app.setStoreValue ("allowed_apps", "mytool", "/usr/bin/true");
        juce::String tool;
        app.getStoreValue ("allowed_apps", "mytool", tool);
        EXPECT_EQ (tool, "/usr/bin/true");

        // The data folder itself is refused as "temp", and reading the key afterwards still gives
        // the default below it.
        app.setStoreValue ("allowed_folders", "temp", data.getFullPathName());
        juce::String temp;
        app.getStoreValue ("allowed_folders", "temp", temp);
        EXPECT_EQ (temp, data.getChildFile ("temp").getFullPathName());
    }

    // The sync extracts into "<temp>/recipes" and moves what it installs into
    // the recipes folder: with "temp" at the data folder that emptied the
    // installed recipes into whatever "recipes" named.
    TEST_F (KorvantixApplicationTest, TheStartsPackageSyncLeavesTheInstalledRecipesWhereTheyAre)
    {
        const auto data = home.getDataFolder();
        const auto installed = data.getChildFile ("recipes");
        const auto countRecipes = [] (const juce::File& folder) { return folder.findChildFiles (juce::File::findFiles, false, "*.recipe").size(); };

        start();
        // The package counts as installed once its hash is stored, so the recipes are counted only
        // after that. The limit is two minutes because the sync does far more than the other
        // start-up steps.
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
        {
            juce::String hash;
            application->getSetting ("recipe_package_hash", hash);
            return hash.isNotEmpty();
        }, 120000));
        const auto defaults = countRecipes (installed);
        ASSERT_GT (defaults, 0);
        // Ends the first session before its store file is rewritten by hand, so that the second
        // start reads the planted values afresh.
        application.reset();

        const auto empty = home.getHome().getChildFile ("empty");
        ASSERT_TRUE (empty.createDirectory().wasOk());
        {
            // As a trusted recipe's two calls left the store before the rule.
            NamedStores stores ([data] { return data; }, {});
            juce::NamedValueSet folders;
            // The existing entries are copied and only "recipes" and "temp" are changed, so that
            // the other folder settings stay as the first start left them.
            ASSERT_TRUE (stores.getEntries ("allowed_folders", folders));
            auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());

            for (const auto& entry : folders)
                object->setProperty (entry.name, entry.value);

            object->setProperty ("recipes", empty.getFullPathName());
            object->setProperty ("temp", data.getFullPathName());
            ASSERT_TRUE (dataFile ("allowed_folders.json").replaceWithText (juce::JSON::toString (juce::var (object.get()))));
        }

        start();
        // The second start must fill the new folder with the same number of recipes while the old
        // folder keeps its own. Were they moved rather than installed afresh, the new folder would
        // fill and the old one would end up empty.
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return countRecipes (empty) == defaults; }, 120000));
        EXPECT_EQ (countRecipes (installed), defaults);
        EXPECT_TRUE (logLines().joinIntoString ("\n").contains ("folder setting \"temp\" refused: " + data.getFullPathName()));
    }

    // A FIFO opened for reading waits for a writer that never comes, a device
    // never ends: the start reads neither and says so.
    TEST_F (KorvantixApplicationTest, SettingsAndStoresThatAreNoPlainFilesDoNotHoldTheStart)
    {
        const auto data = home.getDataFolder();
        ASSERT_TRUE (data.createDirectory().wasOk());
        ASSERT_EQ (::mkfifo (dataFile ("settings.xml").getFullPathName().toRawUTF8(), 0600), 0);
        ASSERT_EQ (::mkfifo (dataFile ("global_var.json").getFullPathName().toRawUTF8(), 0600), 0);
        // The link leads to a device that delivers zeros without end, so a plain read of the whole
        // file would never return.
        ASSERT_EQ (::symlink ("/dev/zero", dataFile ("allowed_folders.json").getFullPathName().toRawUTF8()), 0);

        // That this call returns at all is the first thing tested; a blocking read would hang
        // here.
        auto& app = start();

        juce::NamedValueSet entries;
        app.getStoreEntries ("global_var", entries);
        EXPECT_TRUE (entries.isEmpty());
        // Changes a setting so that there is something to save when the session ends. The FIFO
        // must survive that save.
        app.setSetting ("lastOpenFolder", "/somewhere");
        application.reset();

        const auto text = logLines().joinIntoString ("\n");
        EXPECT_TRUE (text.contains ("settings file " + dataFile ("settings.xml").getFullPathName() + " is not a regular file")) << text;
        EXPECT_TRUE (text.contains ("store file " + dataFile ("global_var.json").getFullPathName() + " is not a regular file")) << text;
        EXPECT_TRUE (text.contains ("store file " + dataFile ("allowed_folders.json").getFullPathName() + " is not a regular file")) << text;

        // lstat looks at the entry itself. stat would follow the link to the device and could not
        // tell whether the link was still there.
        struct stat info {};
        ASSERT_EQ (::lstat (dataFile ("settings.xml").getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "nothing saved over it";
        ASSERT_EQ (::lstat (dataFile ("allowed_folders.json").getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISLNK (info.st_mode));
    }

    // A recipe may write a file outside the data folder, ~/.config/user-dirs.dirs
    // among them, whose XDG_CONFIG_HOME line JUCE's application-data folder
    // follows: the stores, the answer to the script host and the log stay
    // where this start found them.
    TEST_F (KorvantixApplicationTest, TheStartKeepsItsDataFolderWhateverIsWrittenLater)
    {
        // Kept as a value from before the configuration changes, so the comparisons below refer to
        // the folder the application started with.
        const auto data = home.getDataFolder();
        auto& app = start();

        const auto other = home.getHome().getChildFile ("other");
        // The other folder is made to look like a data folder already in use, so an application
        // that looked its folder up again would have a real one to switch to.
        ASSERT_TRUE (other.getChildFile ("korvantix.app_data").createDirectory().wasOk());
        ASSERT_TRUE (other.getChildFile ("korvantix.app_data/spices.json").replaceWithText ("{}"));
        ASSERT_TRUE (home.getHome().getChildFile (".config/user-dirs.dirs")
                         .replaceWithText ("XDG_CONFIG_HOME=\"" + other.getFullPathName() + "\"\n"));

        juce::String answered;
        app.getDataFolder (answered);
        EXPECT_EQ (answered, data.getFullPathName());

        bool written = false;
        app.setStoreValue ("allowed_apps", "sh", "/bin/sh", &written);
        EXPECT_TRUE (written);
        // Checked on disk in both places: the value must be in the original store file, and no
        // file of that name may have appeared in the other folder.
        EXPECT_TRUE (dataFile ("allowed_apps.json").loadFileAsString().contains ("/bin/sh"));
        EXPECT_FALSE (other.getChildFile ("korvantix.app_data/allowed_apps.json").exists());

        juce::String recipes;
        app.getStoreValue ("allowed_folders", "recipes", recipes);
        EXPECT_EQ (recipes, data.getChildFile ("recipes").getFullPathName());

        app.addLogLine ("still here");
        EXPECT_TRUE (logLines().joinIntoString ("\n").contains ("still here"));
        EXPECT_FALSE (other.getChildFile ("korvantix.app_data/log.txt").exists());
    }

    // JUCE reads a leading "~" as the home folder: such a setting would have
    // the start make folders in the data folder, and the sync take the data
    // folder for the recipes. It names no folder; each stands as its default.
    TEST_F (KorvantixApplicationTest, AFolderSettingThatIsNoAbsolutePathStandsAsItsDefault)
    {
        const auto data = home.getDataFolder();
        ASSERT_TRUE (data.createDirectory().wasOk());

        juce::DynamicObject::Ptr planted (new juce::DynamicObject());
        // Expanded, the first path lies inside the data folder and the second is the data folder
        // itself. The third has no root at all. None begins with a slash, so all three are treated
        // alike.
        planted->setProperty ("output", "~/.config/korvantix.app_data/made-by-recipe");
        planted->setProperty ("recipes", "~/.config/korvantix.app_data");
        planted->setProperty ("temp", "relative/temp");
        ASSERT_TRUE (dataFile ("allowed_folders.json").replaceWithText (juce::JSON::toString (juce::var (planted.get()))));

        auto& app = start();
        EXPECT_FALSE (data.getChildFile ("made-by-recipe").exists());

        for (auto* key : { "output", "recipes", "temp" })
        {
            juce::String path;
            app.getStoreValue ("allowed_folders", key, path);
            EXPECT_EQ (path, data.getChildFile (key).getFullPathName()) << key;
        }

        // Nor does the store take one through its own write.
        bool written = true;
        // The same value through the ordinary write. written starts as true, so only an explicit
        // false from the store passes.
        app.setStoreValue ("allowed_folders", "output", "~/.config/korvantix.app_data/made-by-recipe", &written);
        EXPECT_FALSE (written);
        EXPECT_TRUE (logLines().joinIntoString ("\n").contains ("folder setting \"output\" refused: ~/.config/korvantix.app_data/made-by-recipe"));
    }

    // Without a Documents folder the documents folder is the home folder
    // itself, and the home folder holds the data folder: "home" only grants a
    // recipe access (the boundary keeps the data folder inside it), so it
    // stands, and a run's folders always hold it.
    TEST_F (KorvantixApplicationTest, TheHomeFolderMayBeTheHomeSetting)
    {
        ASSERT_TRUE (home.getHome().getChildFile (".config").createDirectory().wasOk());
        // Must be written before start(), which takes the default for "home" from the documents
        // folder. Here that resolves to the home folder.
        ASSERT_TRUE (home.getHome().getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/\"\n"));
        const auto homePath = home.getHome().getFullPathName();

        auto& app = start();

        juce::String stored;
        app.getStoreValue ("allowed_folders", "home", stored);
        EXPECT_EQ (stored, homePath);

        bool written = false;
        app.setStoreValue ("allowed_folders", "home", homePath, &written);
        EXPECT_TRUE (written);
        // "mine" is not one of the six standard keys; such an extra entry may name the home folder
        // too.
        app.setStoreValue ("allowed_folders", "mine", homePath, &written);
        EXPECT_TRUE (written);

        // A refused value (by hand) stands as the default, never as nothing.
        ASSERT_TRUE (dataFile ("allowed_folders.json").replaceWithText ("{\"home\": \"~\"}"));
        juce::NamedValueSet folders;
        app.getStoreEntries ("allowed_folders", folders);
        // The default for "home" is the documents folder, which this test has made the same as
        // homePath, so the refused "~" still yields that path.
        EXPECT_EQ (folders["home"].toString(), homePath);
    }
}
