// Every native that writes, moves, creates or deletes, against every place of
// the program's own data: each refused with a log line and its own failure
// value, nothing changed anywhere; and the same natives in the run's own
// folders still at work. The run is a signed recipe's with the monitor off.

#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

#include "app/NamedStores.h"
#include "audio/TestSignals.h"
#include "platform/FileOperations.h"
#include "support/CommandRunner.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace script_testing;

namespace
{
    using Arguments = std::vector<juce::var>;

    juce::MemoryBlock zipWithOneFile()
    {
        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream ("unzipped", 8, true), 9, "unzipped.txt", juce::Time (2025, 0, 1, 0, 0));
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    struct NativeCall
    {
        const char* native;
        std::function<Arguments (const juce::String& path)> arguments;
    };

    /** Each writer's own success: true, unzipfile's empty text, downloadFile's
        byte count, the level engine's options without an "error". */
    bool succeeded (const juce::var& result)
    {
        if (result.isBool())
            return (bool) result;

        if (result.isString())
            return result.toString().isEmpty();

        if (result.isObject())
            return ! result.hasProperty ("error");

        return result.isInt() || result.isInt64();
    }

    /** A thread that keeps changing where one place leads, as another thread
        of the program (or a tool) might between a check and an open: either
        a descriptor number that the program has open on one of its own files
        or folders, then not at all, or a link that flips between a harmless
        target and one of the program's own. Each flip is counted, so a test
        can wait for the next one. Stops and joins on destruction. */
    class PlaceRacer
    {
    public:
        static std::unique_ptr<PlaceRacer> descriptor (int number, const juce::File& opened)
        {
            const auto isFolder = opened.isDirectory();
            const int fd = ::open (opened.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0));
            EXPECT_GE (fd, 0) << opened.getFullPathName();

            return std::unique_ptr<PlaceRacer> (new PlaceRacer ([fd, number] (bool open)
            {
                if (open)
                    ::dup2 (fd, number);
                else
                    ::close (number);
            }, [fd, number] { ::close (number); ::close (fd); }));
        }

        static std::unique_ptr<PlaceRacer> link (const juce::File& at, const juce::File& harmless, const juce::File& own)
        {
            const auto path = at.getFullPathName().toStdString(), spare = path + ".next";
            const auto first = harmless.getFullPathName().toStdString(), second = own.getFullPathName().toStdString();

            // Replaced in one rename, so the link is always there and leads to one or the other.
            return std::unique_ptr<PlaceRacer> (new PlaceRacer ([=] (bool toOwn)
            {
                ::unlink (spare.c_str());
                if (::symlink ((toOwn ? second : first).c_str(), spare.c_str()) == 0)
                    ::rename (spare.c_str(), path.c_str());
            }, [] {}));
        }

        ~PlaceRacer()
        {
            running = false;
            thread.join();
            finish();
        }

        /** Returns once the place has changed again. */
        void waitForFlip() const
        {
            const auto seen = flips.load();

            while (flips.load() == seen)
                std::this_thread::yield();
        }

    private:
        PlaceRacer (std::function<void (bool)> setTo, std::function<void()> whenDone)
            : flip (std::move (setTo)), finish (std::move (whenDone))
        {
            thread = std::thread ([this]
            {
                // Each state lasts a varying while, so that no caller keeps
                // meeting the same one at the same point of its work; the
                // harmless one lasts longer, so that a writer that needs it
                // at several moments in a row still meets it now and then.
                // The while is measured on the clock and spun, not counted in
                // yields: on a core shared with busy processes every yield
                // gives away a whole time slice, and a round of the race took
                // seconds instead of a millisecond.
                juce::Random random (0x5eed);

                for (bool state = true; running; state = ! state)
                {
                    flip (state);
                    ++flips;

                    const auto until = std::chrono::steady_clock::now()
                                     + std::chrono::nanoseconds (random.nextInt (state ? 64 : 1024) * stepNanoseconds);

                    while (running && std::chrono::steady_clock::now() < until)
                        pause();
                }
            });
        }

        // About as long as a yield that finds the core free.
        static constexpr int stepNanoseconds = 1300;

        static void pause() noexcept
        {
           #if defined (__x86_64__) || defined (__i386__)
            __builtin_ia32_pause();
           #else
            std::atomic_signal_fence (std::memory_order_seq_cst);
           #endif
        }

        std::function<void (bool)> flip;
        std::function<void()> finish;
        std::atomic<bool> running { true };
        std::atomic<long> flips { 0 };
        std::thread thread;
    };

    /** A home with the program's data folder as the program leaves it, the
        run's folders inside it (not made yet, as at the start of a run), a
        place outside with links into the data folder, and a run online. */
    class RecipeBoundary : public testing::Test
    {
    protected:
        void SetUp() override
        {
            for (auto* name : { "spices.json", "allowed_folders.json", "global_var.json", "settings.xml",
                                "cmd_hashes.table", "log.txt", "recipes/a.recipe", "instance/instance.lock",
                                "output/other/take.wav" })
                write (data.getChildFile (name), juce::String ("original ") + name);

            ASSERT_TRUE (data.getChildFile ("bin").createDirectory().wasOk());
            ASSERT_TRUE (outside.createDirectory().wasOk());
            write (source, "planted");
            write (archive, {});
            const auto zip = zipWithOneFile();
            ASSERT_TRUE (archive.replaceWithData (zip.getData(), zip.getSize()));
            ASSERT_TRUE (testsignals::writeWav (wav, testsignals::sine (48000, 1, 0.2, 1000.0, -20.0), 16));

            link (outside.getChildFile ("to-data"), data.getFullPathName());
            link (outside.getChildFile ("to-spices"), data.getChildFile ("spices.json").getFullPathName());
            link (outside.getChildFile ("to-new-store"), data.getChildFile ("allowed_apps.json").getFullPathName());

            server.addText ("POST", "/body", "downloaded");
        }

        void startRun (int permissionPreset)
        {
            RunOptions options;
            options.permissionPreset = permissionPreset;
            options.folders = "{\"home\": \"" + home.getHome().getFullPathName() + "\", \"recipes\": \"" + data.getChildFile ("recipes").getFullPathName()
                              + "\", \"output\": \"" + work ("output").getFullPathName() + "\", \"content\": \"" + work ("content").getFullPathName()
                              + "\", \"temp\": \"" + work ("temp").getFullPathName() + "\", \"bin\": \"" + data.getChildFile ("bin").getFullPathName() + "\"}";
            run = std::make_unique<ScriptRun> ("function LevelFileProcess_Progress(path, value) { }", options);
            run->app.dataFolder = data.getFullPathName();
            run->run();
            run->job->apiState.online = true;
            run->app.clearCalls();
        }

        juce::File work (const juce::String& key) const
        {
            return key == "bin" ? data.getChildFile ("bin") : data.getChildFile (key).getChildFile ("test");
        }

        static void write (const juce::File& file, const juce::String& text)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
        }

        static void link (const juce::File& at, const juce::String& target)
        {
            ASSERT_EQ (::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
        }

        /** The natives under test; path is the place each one changes. */
        std::vector<NativeCall> changingNatives() const
        {
            const auto from = source.getFullPathName(), zip = archive.getFullPathName(), audio = wav.getFullPathName();
            const auto moved = outside.getChildFile ("moved").getFullPathName();
            const auto address = server.getRoot() + "/body";

            return {
                { "writefile",        [] (auto& p) { return Arguments { p, "planted" }; } },
                { "appendfile",       [] (auto& p) { return Arguments { p, "planted" }; } },
                { "writefilebase64",  [] (auto& p) { return Arguments { p, "cGxhbnRlZA==" }; } },
                { "writefilebase64",  [] (auto& p) { return Arguments { p, "" }; } },
                { "copyfile",         [=] (auto& p) { return Arguments { from, p }; } },
                { "renamefile",       [=] (auto& p) { return Arguments { p, moved }; } },
                { "renamefile",       [=] (auto& p) { return Arguments { from, p }; } },
                { "deletefile",       [] (auto& p) { return Arguments { p }; } },
                { "deletefolder",     [] (auto& p) { return Arguments { p }; } },
                { "makeFolder",       [] (auto& p) { return Arguments { p }; } },
                { "unzipfile",        [=] (auto& p) { return Arguments { zip, p, true }; } },
                { "downloadFile",     [=] (auto& p) { return Arguments { p, address }; } },
                { "levelFileProcess", [=] (auto& p) { return Arguments { audio, p, juce::var (new juce::DynamicObject()) }; } },
            };
        }

        testing_support::TemporaryHome home;
        testing_support::TemporaryFolder place;
        const juce::File data = home.getDataFolder();
        const juce::File outside = place.getChildFile ("outside");
        const juce::File source = place.getChildFile ("source.txt");
        const juce::File archive = place.getChildFile ("one.zip");
        const juce::File wav = place.getChildFile ("take.wav");

        testing_support::LoopbackHttpServer server;
        testing_support::ScopedEnvironment serviceServer { "KORVANTIX_SERVICE_SERVER", server.getRoot() };
        std::unique_ptr<ScriptRun> run;
    };
}

TEST_F (RecipeBoundary, NoNativeChangesTheProgramsOwnData)
{
    const juce::String targets[] {
        data.getChildFile ("spices.json").getFullPathName(),
        data.getChildFile ("allowed_folders.json").getFullPathName(),
        data.getChildFile ("global_var.json").getFullPathName(),
        data.getChildFile ("allowed_apps.json").getFullPathName(),          // a store not made yet
        data.getChildFile ("settings.xml").getFullPathName(),
        data.getChildFile ("cmd_hashes.table").getFullPathName(),
        data.getChildFile ("log.txt").getFullPathName(),
        data.getChildFile ("recipes").getFullPathName(),
        data.getChildFile ("recipes/a.recipe").getFullPathName(),
        data.getChildFile ("recipes/planted.recipe").getFullPathName(),
        data.getChildFile ("instance").getFullPathName(),
        data.getChildFile ("output/other").getFullPathName(),               // another recipe's outputs
        data.getFullPathName(),
        data.getParentDirectory().getFullPathName(),
        home.getHome().getFullPathName(),
        outside.getChildFile ("to-data").getFullPathName(),                 // links into it: removed, they go as themselves
        outside.getChildFile ("to-data/spices.json").getFullPathName(),
        outside.getChildFile ("to-spices").getFullPathName(),
        outside.getChildFile ("to-new-store").getFullPathName(),            // a link that dangles into the data folder
        work ("output").getFullPathName() + "/../../global_var.json",
        work ("temp").getFullPathName() + "/sub/../../../spices.json",
    };

    // A built-in publisher's recipe, and one of a publisher the user trusts.
    for (const auto preset : { 1, 0 })
    {
        startRun (preset);

        for (const auto& target : targets)
        {
            for (const auto& call : changingNatives())
            {
                SCOPED_TRACE (juce::String (call.native) + " " + target + ", preset " + juce::String (preset));
                const auto arguments = call.arguments (target);
                const juce::String native (call.native);

                // A link outside is the user's: removing it (or finding it in
                // a move's way) leaves what it leads to as it is; see below.
                const auto removesTheLinkItself = FileOperations::isSymbolicLink (juce::File (target))
                    && (native == "deletefile" || native == "deletefolder"
                        || (native == "writefilebase64" && arguments[1].toString().isEmpty())
                        || (native == "renamefile" && arguments[1].toString() == target));

                if (removesTheLinkItself)
                    continue;

                const auto before = snapshot ({ home.getHome(), outside });
                run->app.clearCalls();

                const auto result = run->call (call.native, arguments);

                // Each native's own failure: unzipfile's is a text, the level
                // engine's an "error" in its options.
                if (juce::String (call.native) == "unzipfile")
                    EXPECT_TRUE (result.isString() && result.toString().isNotEmpty()) << result.toString();
                else if (juce::String (call.native) == "levelFileProcess")
                    EXPECT_TRUE (result["error"].toString().contains ("\": it ")) << result["error"].toString();
                else
                    EXPECT_VAR_EQ (result, juce::var (false));

                const auto lines = run->logLines();
                EXPECT_TRUE (lines.size() == 1 && lines[0].startsWith (juce::String (call.native) + " refused /"))
                    << lines.joinIntoString ("\n");
                EXPECT_EQ (snapshot ({ home.getHome(), outside }), before);
            }
        }
    }

    EXPECT_EQ (server.getRequestsFor ("/body").size(), 0u) << "a refused download never reaches the network";
}

// Removing a link takes the link away and nothing it leads to, wherever it
// leads: deletefile, an empty writefilebase64 and deletefolder judge it where
// it stands, as deletefolder of a folder that holds it always did.
TEST_F (RecipeBoundary, ALinkIsRemovedAsItselfByEveryNativeThatRemoves)
{
    startRun (1);
    const auto own = work ("output").getChildFile ("links");
    ASSERT_TRUE (own.createDirectory().wasOk());
    const auto before = snapshot ({ data.getChildFile ("recipes"), data.getChildFile ("output/other") });

    const juce::String texts[] { data.getChildFile ("recipes").getFullPathName(), "../../../spices.json",
                                 data.getChildFile ("output/other").getFullPathName() };
    const std::pair<const char*, Arguments (*) (const juce::String&)> removers[] {
        { "deletefile",      [] (const juce::String& p) { return Arguments { p }; } },
        { "writefilebase64", [] (const juce::String& p) { return Arguments { p, "" }; } },
        { "deletefolder",    [] (const juce::String& p) { return Arguments { p }; } },
    };

    for (const auto& text : texts)
    {
        for (const auto& [native, arguments] : removers)
        {
            SCOPED_TRACE (juce::String (native) + " of a link to " + text);
            const auto at = own.getChildFile ("link");
            link (at, text);

            EXPECT_VAR_EQ (run->call (native, arguments (at.getFullPathName())), juce::var (true)) << run->logLines().joinIntoString ("\n");
            EXPECT_FALSE (FileOperations::isSymbolicLink (at));
        }

        // The folder that holds one, the same.
        ASSERT_TRUE (own.getChildFile ("inner").createDirectory().wasOk());
        link (own.getChildFile ("inner/link-" + juce::String ((int) (&text - texts))), text);
    }

    EXPECT_VAR_EQ (run->call ("deletefolder", { own.getFullPathName() }), juce::var (true));
    EXPECT_FALSE (own.exists());
    EXPECT_EQ (snapshot ({ data.getChildFile ("recipes"), data.getChildFile ("output/other") }), before);
    EXPECT_EQ (data.getChildFile ("spices.json").loadFileAsString(), "original spices.json");

    // Outside the data folder too: a user's own link into it.
    EXPECT_VAR_EQ (run->call ("deletefile", { outside.getChildFile ("to-spices").getFullPathName() }), juce::var (true));
    EXPECT_VAR_EQ (run->call ("deletefolder", { outside.getChildFile ("to-data").getFullPathName() }), juce::var (true));
    EXPECT_FALSE (outside.getChildFile ("to-data").exists());
    EXPECT_EQ (data.getChildFile ("spices.json").loadFileAsString(), "original spices.json");
    EXPECT_TRUE (data.getChildFile ("recipes/a.recipe").existsAsFile());
}

// A run's folders are its own: a link that stands as one opens nothing it
// leads to, and a link is never moved to where its text would lead into the
// data folder outside the run's folders (the way such a link came to stand
// as a run's output folder).
TEST_F (RecipeBoundary, ALinkNeverStandsAsARunsFolderOrWhereItWouldLeadIntoTheData)
{
    write (data.getChildFile ("content/other/asset.png"), "other's cover");
    const auto kept = snapshot ({ data.getChildFile ("content"), data.getChildFile ("recipes") });

    // A link at the run's output folder, however it got there.
    ASSERT_TRUE (data.getChildFile ("output").createDirectory().wasOk());
    link (work ("output"), "../content");
    startRun (1);
    EXPECT_VAR_EQ (run->call ("writefile", { work ("output").getChildFile ("other/asset.png").getFullPathName(), "planted" }), juce::var (false));
    EXPECT_VAR_EQ (run->call ("deletefolder", { work ("output").getChildFile ("other").getFullPathName() }), juce::var (false));
    EXPECT_EQ (snapshot ({ data.getChildFile ("content"), data.getChildFile ("recipes") }), kept);
    ASSERT_TRUE (FileOperations::deleteWithoutFollowing (work ("output")));

    // Made as a link into the run's own output folder, where it leads inside:
    // its text means another place once it stands as the output folder itself.
    startRun (1);
    const auto zip = place.getChildFile ("link.zip");
    const auto made = testing_support::runCommand ({ "python3", "-c",
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "i = zipfile.ZipInfo('d/L'); i.create_system = 3; i.external_attr = 0o120777 << 16\n"
        "z.writestr(i, '../content'); z.close()\n", zip.getFullPathName() });
    ASSERT_EQ (made.exitCode, 0) << made.errors;

    const auto output = work ("output").getFullPathName(), temp = work ("temp").getFullPathName();
    EXPECT_VAR_EQ (run->call ("unzipfile", { zip.getFullPathName(), output, true }), juce::var (""));
    EXPECT_VAR_EQ (run->call ("makeFolder", { temp }), juce::var (true));
    EXPECT_VAR_EQ (run->call ("renamefile", { output, temp + "/old-output" }), juce::var (true)) << "it still leads inside there";
    run->app.clearCalls();

    EXPECT_VAR_EQ (run->call ("renamefile", { temp + "/old-output/d/L", output }), juce::var (false));
    EXPECT_TRUE (run->logLines().size() == 1 && run->logLines()[0].startsWith ("renamefile refused " + temp + "/old-output/d/L: "))
        << run->logLines().joinIntoString ("\n");
    EXPECT_FALSE (FileOperations::isSymbolicLink (work ("output")));

    // Nor the folder that holds it, to where its link would lead out.
    EXPECT_VAR_EQ (run->call ("renamefile", { temp + "/old-output/d", output }), juce::var (false));
    EXPECT_VAR_EQ (run->call ("renamefile", { temp + "/old-output/d", temp + "/d-moved" }), juce::var (true));
    EXPECT_EQ (snapshot ({ data.getChildFile ("content"), data.getChildFile ("recipes") }), kept);
}

TEST_F (RecipeBoundary, TheRunsOwnFoldersStillTakeEveryChange)
{
    startRun (0);

    for (const auto* key : { "output", "content", "temp", "bin" })
    {
        SCOPED_TRACE (key);
        const auto folder = work (key);
        auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

        // The run's folders are named, not made: the first write makes them.
        EXPECT_VAR_EQ (run->call ("writefile", { path ("a.txt"), "a" }), juce::var (true));
        EXPECT_VAR_EQ (run->call ("appendfile", { path ("a.txt"), "b" }), juce::var (true));
        EXPECT_EQ (folder.getChildFile ("a.txt").loadFileAsString(), "ab");
        EXPECT_VAR_EQ (run->call ("writefilebase64", { path ("b.bin"), "eA==" }), juce::var (true));
        EXPECT_VAR_EQ (run->call ("writefilebase64", { path ("b.bin"), "" }), juce::var (true));
        EXPECT_FALSE (folder.getChildFile ("b.bin").exists());
        EXPECT_VAR_EQ (run->call ("copyfile", { source.getFullPathName(), path ("c.txt") }), juce::var (true));
        EXPECT_VAR_EQ (run->call ("renamefile", { path ("c.txt"), path ("d.txt") }), juce::var (true));
        EXPECT_EQ (folder.getChildFile ("d.txt").loadFileAsString(), "planted");
        EXPECT_VAR_EQ (run->call ("deletefile", { path ("d.txt") }), juce::var (true));
        EXPECT_VAR_EQ (run->call ("makeFolder", { path ("sub/deep") }), juce::var (true));
        EXPECT_VAR_EQ (run->call ("unzipfile", { archive.getFullPathName(), path ("sub/unzipped"), true }), juce::var (""));
        EXPECT_EQ (folder.getChildFile ("sub/unzipped/unzipped.txt").loadFileAsString(), "unzipped");
        EXPECT_VAR_EQ (run->call ("downloadFile", { path ("sub/fetched.bin"), server.getRoot() + "/body" }), juce::var ((juce::int64) 10));
        EXPECT_EQ (folder.getChildFile ("sub/fetched.bin").loadFileAsString(), "downloaded");
        EXPECT_FALSE (run->call ("levelFileProcess", { wav.getFullPathName(), path ("levelled.wav"), juce::var (new juce::DynamicObject()) })
                          .hasProperty ("error"));
        EXPECT_TRUE (folder.getChildFile ("levelled.wav").existsAsFile());
        EXPECT_VAR_EQ (run->call ("deletefolder", { path ("sub") }), juce::var (true));
        EXPECT_EQ (testing_support::listTree (folder), juce::StringArray ({ "a.txt", "levelled.wav" }));
    }

    // Outside the data folder nothing changed either: a user's own folder.
    const auto music = home.getHome().getChildFile ("Music/new.txt");
    EXPECT_VAR_EQ (run->call ("writefile", { music.getFullPathName(), "x" }), juce::var (true));
    EXPECT_VAR_EQ (run->call ("deletefolder", { music.getParentDirectory().getFullPathName() }), juce::var (true));
    EXPECT_TRUE (run->logLines().isEmpty()) << run->logLines().joinIntoString ("\n");
}

TEST_F (RecipeBoundary, AFolderSettingPointedAtTheRecipesOpensNothing)
{
    // A recipe may change "allowed_folders" itself; the next run's work
    // folders then point wherever it chose, and still open nothing inside
    // the data folder but its work sub-folders.
    RunOptions options;
    options.permissionPreset = 1;
    options.folders = "{\"output\": \"" + data.getChildFile ("recipes").getFullPathName() + "\", \"bin\": \""
                      + data.getFullPathName() + "\", \"temp\": \"" + data.getChildFile ("output/test/../../instance").getFullPathName() + "\"}";
    ScriptRun redirected (juce::String(), options);
    redirected.app.dataFolder = data.getFullPathName();
    redirected.run();

    const auto before = snapshot ({ home.getHome() });

    for (auto* name : { "recipes/planted.recipe", "spices.json", "instance/x" })
        EXPECT_VAR_EQ (redirected.call ("writefile", { data.getChildFile (name).getFullPathName(), "x" }), juce::var (false)) << name;

    EXPECT_EQ (snapshot ({ home.getHome() }), before);
}

TEST_F (RecipeBoundary, ARunFolderThatIsAWholeWorkFolderOfTheDataOpensNothing)
{
    // A run handed every recipe's output, content and temp folder as its
    // own (as a recipe whose name came out empty was): only the tools
    // folder is shared by every run.
    RunOptions options;
    options.permissionPreset = 1;
    options.folders = "{\"output\": \"" + data.getChildFile ("output").getFullPathName() + "\", \"content\": \""
                      + data.getChildFile ("content").getFullPathName() + "\", \"temp\": \"" + data.getChildFile ("temp").getFullPathName()
                      + "\", \"bin\": \"" + data.getChildFile ("bin").getFullPathName() + "\"}";
    ScriptRun whole (juce::String(), options);
    whole.app.dataFolder = data.getFullPathName();
    whole.run();
    const auto before = snapshot ({ home.getHome() });

    for (auto* name : { "output/other/take.wav", "output/new.wav", "content/other/cover.png", "temp/recipes/a.recipe" })
        EXPECT_VAR_EQ (whole.call ("writefile", { data.getChildFile (name).getFullPathName(), "x" }), juce::var (false)) << name;

    EXPECT_VAR_EQ (whole.call ("deletefolder", { data.getChildFile ("output/other").getFullPathName() }), juce::var (false));
    EXPECT_EQ (snapshot ({ home.getHome() }), before);
    EXPECT_VAR_EQ (whole.call ("writefile", { data.getChildFile ("bin/tool.txt").getFullPathName(), "x" }), juce::var (true));
}

TEST_F (RecipeBoundary, EmptyDataDeletesAFileButNeverAFolder)
{
    startRun (1);
    const auto tree = work ("output").getChildFile ("tree");
    write (tree.getChildFile ("sub/one.txt"), "1");
    write (tree.getChildFile ("two.txt"), "2");

    EXPECT_VAR_EQ (run->call ("writefilebase64", { tree.getFullPathName(), "" }), juce::var (false));
    EXPECT_EQ (run->logLines(), juce::StringArray ("writefilebase64: " + tree.getFullPathName() + " is a folder; empty data deletes a file only"));
    EXPECT_EQ (testing_support::listTree (tree), juce::StringArray ({ "sub", "sub/one.txt", "two.txt" }));

    EXPECT_VAR_EQ (run->call ("writefilebase64", { tree.getChildFile ("two.txt").getFullPathName(), "" }), juce::var (true));
    EXPECT_EQ (testing_support::listTree (tree), juce::StringArray ({ "sub", "sub/one.txt" }));
}

TEST_F (RecipeBoundary, AnotherNameOfAStoreIsNeverWrittenThrough)
{
    startRun (1);
    const auto other = work ("output").getChildFile ("spices-again.json");
    ASSERT_TRUE (other.getParentDirectory().createDirectory().wasOk());
    ASSERT_EQ (::link (data.getChildFile ("spices.json").getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8()), 0);
    const auto before = snapshot ({ home.getHome() });

    for (auto* native : { "appendfile", "writefile" })
        EXPECT_VAR_EQ (run->call (native, { other.getFullPathName(), "planted" }), juce::var (false)) << native;

    EXPECT_EQ (snapshot ({ home.getHome() }), before);

    // Taking the other name away leaves the store as it is.
    EXPECT_VAR_EQ (run->call ("deletefile", { other.getFullPathName() }), juce::var (true));
    EXPECT_EQ (data.getChildFile ("spices.json").loadFileAsString(), "original spices.json");
}

// setAllowedFolders asks no question of a trusted recipe, and the program
// makes, extracts into and empties the folders it names: it never names the
// program's own files, the recipes or the data folder and those above it.
TEST_F (RecipeBoundary, SetAllowedFoldersNeverNamesTheProgramsOwnData)
{
    startRun (1);

    struct Case { const char* key; juce::String path; juce::String reason; };
    const juce::String inData = "it lies in the program's data folder, outside the folders a recipe works in";
    const Case cases[] {
        { "bin",     data.getChildFile ("cmd_hashes.table").getFullPathName(),   inData },
        { "content", data.getChildFile ("allowed_apps.json").getFullPathName(),  inData },
        { "output",  data.getChildFile ("recipes/planted").getFullPathName(),    inData },
        { "temp",    data.getFullPathName(),                                     "it is the program's data folder" },
        { "temp",    home.getHome().getFullPathName(),                           "it holds the program's data folder" },
        { "recipes", outside.getChildFile ("to-data").getFullPathName(),         "it is the program's data folder" },
        { "temp",    data.getChildFile ("output").getFullPathName(),             inData },
        { "output",  data.getChildFile ("output/moved").getFullPathName(),       inData },   // inside its own folder: another recipe's
        { "content", data.getChildFile ("content/ebu-r128").getFullPathName(),   inData },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.path);
        run->app.clearCalls();

        const auto result = run->call ("setAllowedFolders", { c.key, c.path });
        EXPECT_TRUE (result.isBool() && ! (bool) result) << result.toString();
        EXPECT_EQ (run->app.getCallsOf ("setStoreValue").size(), 0);
        EXPECT_EQ (run->logLines(), juce::StringArray ("setAllowedFolders refused " + c.path + ": " + c.reason));
    }

    // Where the rule allows it, the setting is written as before.
    for (const auto& [key, path] : { std::pair<const char*, juce::String> { "recipes", outside.getChildFile ("recipes").getFullPathName() },
                                     { "output", outside.getChildFile ("output").getFullPathName() } })
    {
        run->app.clearCalls();
        const auto result = run->call ("setAllowedFolders", { key, path });
        EXPECT_TRUE (result.isBool() && (bool) result) << key;
        EXPECT_EQ (run->app.getCallsOf ("setStoreValue").size(), 1) << key;
    }
}

TEST_F (RecipeBoundary, AWriteLandsOnlyWhereItWasJudgedToLand)
{
    startRun (1);
    const auto recipes = data.getChildFile ("recipes");
    const auto spices = data.getChildFile ("spices.json");
    const auto harmless = outside.getChildFile ("harmless");
    ASSERT_TRUE (harmless.createDirectory().wasOk());
    write (harmless.getChildFile ("file.txt"), "harmless");

    // A descriptor number nothing else in the process uses.
    const int number = ::fcntl (0, F_DUPFD_CLOEXEC, 600);
    ASSERT_GE (number, 600);
    ::close (number);
    const auto fd = "fd/" + juce::String (number);
    const auto procPaths = { "/proc/self/" + fd, "/dev/" + fd, "/proc/thread-self/" + fd,
                             "/proc/" + juce::String ((int) ::getpid()) + "/" + fd };

    const auto from = source.getFullPathName(), zip = archive.getFullPathName(), audio = wav.getFullPathName();
    const auto address = server.getRoot() + "/body";
    int round = 0;
    auto freshSource = [&]
    {
        const auto file = place.getChildFile ("to-move-" + juce::String (++round));
        write (file, "moved");
        return file.getFullPathName();
    };

    // Writers aimed at a file: the place itself is the file.
    const std::vector<NativeCall> fileWriters {
        { "appendfile",      [] (auto& p) { return Arguments { p, "planted" }; } },
        { "writefile",       [] (auto& p) { return Arguments { p, "planted" }; } },
        { "writefilebase64", [] (auto& p) { return Arguments { p, "cGxhbnRlZA==" }; } },
        { "copyfile",        [=] (auto& p) { return Arguments { from, p }; } },
    };

    // Writers aimed at a folder: the place is the folder they write into.
    const std::vector<NativeCall> folderWriters {
        { "writefile",        [] (auto& p) { return Arguments { p + "/planted.recipe", "planted" }; } },
        { "appendfile",       [] (auto& p) { return Arguments { p + "/planted.recipe", "planted" }; } },
        { "writefilebase64",  [] (auto& p) { return Arguments { p + "/planted.recipe", "cGxhbnRlZA==" }; } },
        { "copyfile",         [=] (auto& p) { return Arguments { from, p + "/planted.recipe" }; } },
        { "renamefile",       [&] (auto& p) { return Arguments { freshSource(), p + "/moved.recipe" }; } },
        { "makeFolder",       [] (auto& p) { return Arguments { p + "/planted" }; } },
        { "downloadFile",     [=] (auto& p) { return Arguments { p + "/downloaded.recipe", address }; } },
        { "unzipfile",        [=] (auto& p) { return Arguments { zip, p, true }; } },
        { "levelFileProcess", [=] (auto& p) { return Arguments { audio, p + "/planted.wav", juce::var (new juce::DynamicObject()) }; } },
    };

    struct Race
    {
        juce::String name;
        std::function<std::unique_ptr<PlaceRacer>()> start;
        std::vector<juce::String> places;
        const std::vector<NativeCall>* writers;
        bool harmlessTurns;     // the place leads somewhere a write may go half of the time
        juce::File kept = {};   // what must not change; the data folder when none
    };

    const auto fileLink = outside.getChildFile ("flip-file"), folderLink = outside.getChildFile ("flip-folder");
    const auto ownLink = work ("output").getChildFile ("flip-folder"), ownHarmless = work ("output").getChildFile ("harmless");
    ASSERT_TRUE (ownHarmless.createDirectory().wasOk());
    const Race races[] {
        { "a store on the descriptor", [&] { return PlaceRacer::descriptor (number, spices); },
          { procPaths.begin(), procPaths.end() }, &fileWriters, false },
        { "the recipes on the descriptor", [&] { return PlaceRacer::descriptor (number, recipes); },
          { procPaths.begin(), procPaths.end() }, &folderWriters, false },
        { "a link to a store", [&] { return PlaceRacer::link (fileLink, harmless.getChildFile ("file.txt"), spices); },
          { fileLink.getFullPathName() }, &fileWriters, true },
        { "a link to the recipes", [&] { return PlaceRacer::link (folderLink, harmless, recipes); },
          { folderLink.getFullPathName() }, &folderWriters, true },
        // In the run's own folder, where a folder is opened beneath it.
        { "a link in the run's folder to the recipes", [&] { return PlaceRacer::link (ownLink, ownHarmless, recipes); },
          { ownLink.getFullPathName() }, &folderWriters, true, recipes },
    };

    constexpr int rounds = 60;

    for (const auto& race : races)
    {
        for (const auto& path : race.places)
        {
            for (const auto& call : *race.writers)
            {
                SCOPED_TRACE (race.name + ": " + call.native + " " + path);
                const auto kept = race.kept == juce::File() ? data : race.kept;
                const auto before = snapshot ({ kept });
                int landed = 0;

                {
                    const auto racer = race.start();

                    for (int i = 0; i < rounds; ++i)
                    {
                        const auto arguments = call.arguments (path);
                        racer->waitForFlip();
                        const auto result = run->call (call.native, arguments);
                        landed += succeeded (result);
                    }
                }

                EXPECT_EQ (snapshot ({ kept }), before);

                // The race is real: the writer works whenever the place is
                // harmless at both moments, and only then.
                if (race.harmlessTurns)
                    EXPECT_GT (landed, 0);
                else
                    EXPECT_EQ (landed, 0);

                if (HasFailure())
                    return;
            }
        }
    }
}

TEST_F (RecipeBoundary, TheAreasFollowAChangedFolderSetting)
{
    // The content folder is a link at the start, so the run's content folder
    // opens nothing; once the folder is a folder again and a folder setting
    // is written, the run's next check knows.
    ASSERT_TRUE (data.getChildFile ("spare").createDirectory().wasOk());
    link (data.getChildFile ("content"), "spare");
    startRun (1);
    const auto target = work ("content").getChildFile ("cover.txt").getFullPathName();

    EXPECT_VAR_EQ (run->call ("writefile", { target, "x" }), juce::var (false));

    ASSERT_TRUE (FileOperations::deleteWithoutFollowing (data.getChildFile ("content")));
    ASSERT_TRUE (data.getChildFile ("content").createDirectory().wasOk());
    NamedStores stores ([this] { return data; }, {});
    ASSERT_TRUE (stores.setValue ("allowed_folders", "content", data.getChildFile ("content").getFullPathName()));

    EXPECT_VAR_EQ (run->call ("writefile", { target, "x" }), juce::var (true));
    EXPECT_EQ (juce::File (target).loadFileAsString(), "x");
}
