// A tool that a recipe was allowed to run writes only where the run's natives
// may: ffmpeg and the helper program, started through "cmd" and
// "shellExecute", against the stores, the recipes and the home folder, and
// the same tools still at work in the run's own folders. Where the kernel
// cannot confine them, calls that name the program's data are not started.

#include "ScriptTestSupport.h"

#include "platform/Landlock.h"
#include "script/ToolConfinement.h"
#include "support/PrivateMounts.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace script_testing;

namespace
{
    const juce::String original ("the program's own bytes");

    class ToolConfinementTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            for (const auto& file : { store, spices, recipe, bashrc, otherRecipesResult })
                write (file, original);

            for (const auto& folder : { documents, output, temp, data.getChildFile ("content/test"), data.getChildFile ("bin"), outside })
                ASSERT_TRUE (folder.createDirectory().wasOk());

            write (planted, "planted");
            ASSERT_TRUE (helper.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (juce::File (KORVANTIX_TOOL_HELPER).copyFileTo (helper));
            ::chmod (helper.getFullPathName().toRawUTF8(), 0755);
        }

        /** A run of a built-in publisher's recipe (no prompts) whose "home"
            setting is the given folder. */
        void startRun (const juce::File& homeSetting)
        {
            RunOptions options;
            options.permissionPreset = 1;
            options.folders = "{\"home\": \"" + homeSetting.getFullPathName() + "\", \"recipes\": \"" + data.getChildFile ("recipes").getFullPathName()
                              + "\", \"output\": \"" + output.getFullPathName() + "\", \"content\": \"" + data.getChildFile ("content/test").getFullPathName()
                              + "\", \"temp\": \"" + temp.getFullPathName() + "\", \"bin\": \"" + data.getChildFile ("bin").getFullPathName() + "\"}";
            run = std::make_unique<ScriptRun> ("function main() { }", options);
            run->app.dataFolder = data.getFullPathName();
            run->app.setStoreEntry ("allowed_apps", "ffmpeg", "/usr/bin/ffmpeg");
            run->app.setStoreEntry ("allowed_apps", "helper", helper.getFullPathName());
            run->run();

            // Each tool's first start records its fingerprint in the data
            // folder: the program's own write, done before anything is judged.
            ASSERT_TRUE (call ("cmd", "ffmpeg", { "-hide_banner", "-version" }).toString().startsWith ("ffmpeg version"));
            ASSERT_EQ (call ("cmd", "helper", { "print", "ready" }).toString(), "ready");
            run->app.clearCalls();
        }

        /** The native as a recipe calls it, on a thread of its own like the job's worker. */
        juce::var call (const juce::String& native, const juce::String& tool, const juce::StringArray& arguments)
        {
            juce::Array<juce::var> list;

            for (auto& argument : arguments)
                list.add (argument);

            return std::async (std::launch::async, [&] { return run->call (native, { tool, list }); }).get();
        }

        /** ffmpeg copying the planted file's bytes over the target, as the attack did. */
        juce::var ffmpegCopy (const juce::File& target)
        {
            return call ("cmd", "ffmpeg", { "-y", "-hide_banner", "-f", "data", "-i", planted.getFullPathName(), "-map", "0",
                                            "-c", "copy", "-f", "data", target.getFullPathName() });
        }

        static void write (const juce::File& file, const juce::String& text)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
        }

        juce::StringArray ownData() const       { return snapshot ({ home.getHome() }); }

        // No TMPDIR: the home, and so the data folder, lies in /tmp, as in
        // containers, CI and every home made with mktemp -d.
        testing_support::ScopedEnvironment noTemporaryFolder { "TMPDIR", std::nullopt };
        testing_support::TemporaryHome home;
        testing_support::TemporaryFolder place;
        const juce::File data = home.getDataFolder();
        const juce::File documents = home.getHome().getChildFile ("Documents");
        const juce::File store = data.getChildFile ("allowed_apps.json");
        const juce::File spices = data.getChildFile ("spices.json");
        const juce::File recipe = data.getChildFile ("recipes/ebu-r128.recipe");
        const juce::File bashrc = home.getHome().getChildFile (".bashrc");
        const juce::File otherRecipesResult = data.getChildFile ("output/ebu-r128/result.txt");
        const juce::File output = data.getChildFile ("output/test");
        const juce::File temp = data.getChildFile ("temp/test");
        const juce::File outside = place.getChildFile ("outside");
        const juce::File planted = place.getChildFile ("planted.json");
        const juce::File helper = place.getChildFile ("tools/helper");
        std::unique_ptr<ScriptRun> run;
    };
}

TEST_F (ToolConfinementTest, FfmpegWritesOnlyWhereTheRunMay)
{
    struct Case { const char* name; juce::File target; bool withDocuments, withWholeHome; };
    const Case cases[] {
        { "the allow-list",               store,                                  false, false },
        { "the trusted keys",             spices,                                 false, false },
        { "an installed recipe",          recipe,                                 false, false },
        { "another recipe's result",      otherRecipesResult,                     false, false },
        { "a file in the home folder",    bashrc,                                 false, true },
        { "a new file in the home folder", home.getHome().getChildFile ("new.dat"), false, false },
        { "the run's output folder",      output.getChildFile ("copy.dat"),       true,  true },
        { "the run's temp folder",        temp.getChildFile ("copy.dat"),         true,  true },
        { "the allowed documents folder", documents.getChildFile ("copy.dat"),    true,  true },
        { "the system temp folder",       outside.getChildFile ("copy.dat"),      true,  true },
    };

    // "home" as the program sets it, and a home folder allowed whole: only
    // its parts beside the way down to the data folder are granted then.
    for (const bool wholeHome : { false, true })
    {
        startRun (wholeHome ? home.getHome() : documents);

        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (wholeHome ? ", home allowed whole" : ", documents allowed"));
            c.target.getSiblingFile ("copy.dat").deleteFile();
            const auto before = ownData();
            const auto answer = ffmpegCopy (c.target).toString();

            if (wholeHome ? c.withWholeHome : c.withDocuments)
            {
                EXPECT_EQ (c.target.loadFileAsString(), "planted") << answer;
                continue;
            }

            // ffmpeg's own error, as on a folder it may not write.
            EXPECT_TRUE (answer.contains ("Permission denied")) << answer;
            EXPECT_EQ (ownData(), before);
        }
    }
}

TEST_F (ToolConfinementTest, EveryKindOfChangeStaysInTheRunsFolders)
{
    startRun (documents);
    const auto sub = output.getChildFile ("sub");
    ASSERT_TRUE (sub.createDirectory().wasOk());

    struct Case { const char* name; juce::StringArray steps; bool allowed; };
    const Case cases[] {
        { "replace a store",        { "save", spices.getFullPathName(), "planted" }, false },
        { "truncate a store",       { "truncate", spices.getFullPathName() }, false },
        { "remove a store",         { "remove", spices.getFullPathName() }, false },
        { "move a store out",       { "rename", spices.getFullPathName(), output.getFullPathName() + "/s.json" }, false },
        { "move a file over it",    { "rename", output.getFullPathName() + "/mine", store.getFullPathName() }, false },
        { "make a recipe",          { "save", data.getFullPathName() + "/recipes/new.recipe", "planted" }, false },
        { "make a folder in the data", { "mkdir", data.getFullPathName() + "/planted" }, false },
        { "replace in the output",  { "save", output.getFullPathName() + "/mine", "changed" }, true },
        { "truncate in the output", { "truncate", output.getFullPathName() + "/mine" }, true },
        { "move between its folders", { "rename", output.getFullPathName() + "/mine", sub.getFullPathName() + "/mine" }, true },
        { "make a folder in the output", { "mkdir", output.getFullPathName() + "/made" }, true },
        { "remove in the output",   { "remove", output.getFullPathName() + "/mine" }, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        write (output.getChildFile ("mine"), "mine");
        sub.getChildFile ("mine").deleteFile();
        const auto before = snapshot ({ data });
        const auto answer = call ("cmd", "helper", c.steps).toString();

        if (c.allowed)
        {
            EXPECT_EQ (answer, "");
            EXPECT_NE (snapshot ({ data }), before);
            continue;
        }

        EXPECT_EQ (answer, c.steps[0] + " failed: Permission denied\n");
        EXPECT_EQ (snapshot ({ data }), before);
    }
}

TEST_F (ToolConfinementTest, AToolStartedAndLeftRunningIsConfinedToo)
{
    startRun (documents);
    const auto marker = output.getChildFile ("marker");

    // The marker comes after the attempt, so the attempt has been made once it is there.
    EXPECT_VAR_EQ (call ("shellExecute", "helper", { "save", store.getFullPathName(), "planted", "save", marker.getFullPathName(), "done" }),
                   juce::var (true));

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;

    while (! marker.existsAsFile() && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    ASSERT_TRUE (marker.existsAsFile());
    EXPECT_EQ (store.loadFileAsString(), original);
}

TEST_F (ToolConfinementTest, WithoutLandlockACallNamingTheDataIsNotStarted)
{
    startRun (documents);
    run->job->apiState.confinementAbi = [] { return 0; };

    const auto fromToolFolder = data.getChildFile ("spices.json").getRelativePathFrom (helper.getParentDirectory());
    ASSERT_TRUE (fromToolFolder.startsWith ("..")) << fromToolFolder;

    const auto dataPath = data.getFullPathName(), homePath = home.getHome().getFullPathName(), outputPath = output.getFullPathName();

    // Links in an allowed folder that lead into the data folder: to the
    // folder, to a store, to a file not made yet.
    const auto toData = documents.getChildFile ("to-data"), toStore = documents.getChildFile ("to-store"),
               toNew = documents.getChildFile ("to-new");
    ASSERT_EQ (::symlink (dataPath.toRawUTF8(), toData.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (store.getFullPathName().toRawUTF8(), toStore.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ((dataPath + "/new.json").toRawUTF8(), toNew.getFullPathName().toRawUTF8()), 0);

    struct Case { const char* native; juce::StringArray steps; bool started; };
    const Case cases[] {
        { "cmd",          { "save", spices.getFullPathName(), "planted" },                   false },
        { "cmd",          { "print", "file:" + store.getFullPathName() },                    false },
        { "cmd",          { "print", "-o=" + recipe.getFullPathName() },                     false },
        { "cmd",          { "print", "a.wav," + dataPath + "/global_var.json" },             false },
        { "cmd",          { "print", outputPath + "/../../spices.json" },                    false },
        { "cmd",          { "print", fromToolFolder },                                       false },
        { "cmd",          { "print", dataPath },                                             false },
        { "cmd",          { "print", homePath },                                             false },
        { "shellExecute", { "save", store.getFullPathName(), "planted" },                    false },
        // Whatever stands before a path: a quote, an option letter.
        { "cmd",          { "print", "ametadata=mode=print:file='" + dataPath + "/quoted-probe.txt'" }, false },
        { "cmd",          { "print", "-o" + dataPath + "/curl-probe.txt" },                 false },
        { "cmd",          { "print", "-o" + fromToolFolder },                                false },
        { "cmd",          { "print", "file='" + fromToolFolder + "'" },                      false },
        { "cmd",          { "print", "dir='" + homePath + "'" },                             false },
        { "cmd",          { "print", "-C" + homePath },                                      false },
        { "cmd",          { "print", "-o" + toData.getFullPathName() + "/allowed_apps.json" }, false },
        { "cmd",          { "print", "-o" + toStore.getFullPathName() },                     false },
        { "cmd",          { "print", "file='" + toNew.getFullPathName() + "'" },             false },
        // The path ends at the quote; what follows it leads out again.
        { "cmd",          { "print", "'" + spices.getFullPathName() + "'/../../elsewhere" }, false },
        { "cmd",          { "save", outputPath + "/mine", "mine" },                          true },
        { "cmd",          { "print", planted.getFullPathName() },                            true },
        { "cmd",          { "print", "30000/1001" },                                         true },
        // Ordinary arguments: the run's own folders quoted or with a last
        // "/", an address, a filter graph, a path that only passes a folder
        // above the data folder's name, a relative path.
        { "cmd",          { "print", "ametadata=mode=print:file='" + outputPath + "/levels.txt'" }, true },
        { "cmd",          { "print", outputPath + "/" },                                     true },
        { "cmd",          { "print", "https://example.com/" },                               true },
        { "cmd",          { "print", "[0:a:0][0:a:1]amerge=inputs=2,pan=stereo|FL=c0|FR=c1[a]" }, true },
        { "cmd",          { "print", "/mirror" + home.getHome().getParentDirectory().getFullPathName() }, true },
        { "cmd",          { "print", "sub/take.wav" },                                       true },
    };

    int toldUnconfined = 0;

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.native) + " " + c.steps.joinIntoString (" "));
        run->app.clearCalls();
        const auto before = snapshot ({ home.getHome() });
        const auto answer = call (c.native, "helper", c.steps);

        for (const auto& line : run->logLines())
            toldUnconfined += line.startsWith ("Tools cannot be confined on this system") ? 1 : 0;

        if (c.started)
        {
            EXPECT_TRUE (answer.isString()) << answer.toString();
            continue;
        }

        EXPECT_VAR_EQ (answer, juce::var (false));
        EXPECT_TRUE (run->logLines().contains (juce::String (c.native) + " refused to run helper: its argument " + c.steps[1]
                                               + " names the program's data folder outside the run's folders"))
            << run->logLines().joinIntoString ("\n");
        EXPECT_EQ (snapshot ({ home.getHome() }), before);
    }

    // The tools still run, and the log has said once why they are not confined.
    EXPECT_EQ (output.getChildFile ("mine").loadFileAsString(), "mine");
    EXPECT_EQ (toldUnconfined, 1);
}

TEST_F (ToolConfinementTest, WithoutLandlockFfmpegStillWorksInTheRunsFolders)
{
    startRun (documents);
    run->job->apiState.confinementAbi = [] { return 0; };

    // As the default recipes call it: a short tone in, a file or ffmpeg's
    // measurements out.
    auto ffmpeg = [&] (const juce::StringArray& arguments)
    {
        juce::StringArray all { "-hide_banner", "-nostdin", "-nostats", "-n", "-loglevel", "error", "-progress", "pipe:1",
                                "-f", "lavfi", "-i", "sine=frequency=1000:duration=0.2" };
        all.addArray (arguments);
        return call ("cmd", "ffmpeg", all);
    };

    auto measuredInto = [] (const juce::File& file)
    {
        return juce::StringArray { "-af", "ebur128=metadata=1,ametadata=mode=print:file='" + file.getFullPathName() + "'", "-f", "null", "-" };
    };

    struct Case { const char* name; juce::StringArray arguments; juce::File written; bool started; };
    const Case cases[] {
        { "a conversion into the output folder", { "-af", "pan=stereo|FL=c0|FR=c0", "-c:a", "pcm_s16le", output.getChildFile ("tone.wav").getFullPathName() },
          output.getChildFile ("tone.wav"), true },
        { "measurements into the temp folder", measuredInto (temp.getChildFile ("levels.txt")), temp.getChildFile ("levels.txt"), true },
        { "measurements into the data folder", measuredInto (data.getChildFile ("quoted-probe.txt")), data.getChildFile ("quoted-probe.txt"), false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto answer = ffmpeg (c.arguments);

        if (c.started)
        {
            EXPECT_TRUE (answer.toString().contains ("progress=end")) << answer.toString();
            EXPECT_GT (c.written.getSize(), 0) << answer.toString();
            continue;
        }

        EXPECT_VAR_EQ (answer, juce::var (false));
        EXPECT_FALSE (c.written.exists());
    }
}

TEST_F (ToolConfinementTest, AToolsTemporaryFilesGoToTheRunsTemporaryFolder)
{
    ASSERT_TRUE (home.getHome().isAChildOf (juce::File ("/tmp"))) << home.getHome().getFullPathName();
    startRun (documents);

    // Made when missing, as a recipe's first tool may come before any file of its own.
    ASSERT_TRUE (temp.deleteRecursively());
    const auto path = temp.getFullPathName();
    const auto answer = call ("cmd", "helper", { "env", "TMPDIR", "env", "TMP", "env", "TEMP", "env", "HOME", "tempfile" }).toString();

    EXPECT_TRUE (answer.startsWith ("TMPDIR=" + path + "\nTMP=" + path + "\nTEMP=" + path + "\nHOME=" + home.getHome().getFullPathName()
                                    + "\ntempfile:" + path + "/tmp.")) << answer;
    EXPECT_EQ (temp.getNumberOfChildFiles (juce::File::findFiles), 1) << answer;
}

TEST_F (ToolConfinementTest, APlaceTheConfinementDoesNotTakeIsLogged)
{
    startRun (documents);
    auto& api = run->job->apiState;

    // In a child process of its own with no descriptor to spare beyond the
    // ruleset's: not one place can be opened for it, as when the program
    // has run out of them. Each is said once a run.
    const auto result = testing_support::inPrivateMountNamespace ([&]
    {
        const int lowestFree = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close (lowestFree);
        const rlimit limit { (rlim_t) lowestFree + 1, (rlim_t) lowestFree + 1 };
        ::setrlimit (RLIMIT_NOFILE, &limit);

        auto* object = new juce::DynamicObject();

        for (const auto* attempt : { "first", "second" })
        {
            Landlock::Ruleset ruleset;
            const bool prepared = ToolConfinement::prepare (api, "cmd", "helper", {}, temp.getFullPathName(), ruleset);
            object->setProperty (attempt, prepared && ruleset.isValid());
        }

        juce::Array<juce::var> lines;

        for (const auto& line : run->logLines())
            lines.add (line);

        object->setProperty ("lines", lines);
        return juce::var (object);
    });

    ASSERT_FALSE (result.hasProperty ("error")) << result["error"].toString();
    EXPECT_VAR_EQ (result["first"], juce::var (true));
    EXPECT_VAR_EQ (result["second"], juce::var (true));

    juce::StringArray told;

    for (const auto& line : *result["lines"].getArray())
        if (line.toString().startsWith ("cmd could not let helper write in "))
            told.add (line.toString());

    EXPECT_FALSE (told.isEmpty()) << json (result["lines"]);

    auto once = told;
    once.removeDuplicates (false);
    EXPECT_EQ (told, once);
}
