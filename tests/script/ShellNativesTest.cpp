// "shellExecute", "launchInDefaultBrowser", "revealPath" and
// "checkDependencies", with the desktop opener replaced by a recording one.

#include "ScriptTestSupport.h"
#include "support/RecordingOpener.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sys/stat.h>

using namespace script_testing;
using testing_support::TemporaryFolder;

namespace
{
    using testing_support::RecordingOpener;

    // Calls the natives that start tools, open documents, reveal paths and check dependencies, and
    // compares their answers with the job's log and with what a recording opener was handed. Each
    // test gets a fixture of its own: the empty recipe runs first, the recorder is then moved into
    // the job, and the log is cleared last, so whole lists can be compared. The job owns the
    // recorder, and `opener` is a plain pointer to it, valid only while the job holds that object.
    // Calls of `shellExecute` go through a second thread, the other natives run on the test's own.
    class ShellNatives : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Kept as a subfolder, so that the tools and documents the tests make lie beside the
            // data folder and not in it.
            run.app.dataFolder = folder.getChildFile ("data").getFullPathName();
            run.run();
            auto recording = std::make_unique<RecordingOpener>();
            // Taken before the move below, which leaves `recording` empty.
            opener = recording.get();
            run.job->apiState.desktopOpener = std::move (recording);
            run.app.clearCalls();
        }

        // The launch policy forces a new thread, and `get()` blocks until it ends, which keeps the
        // captured references valid. The calling thread handles no messages in the meantime.
        juce::var callOffMessageThread (const juce::String& native, const std::vector<juce::var>& arguments)
        {
            return std::async (std::launch::async, [&] { return run.call (native, arguments); }).get();
        }

        // Declared before `run`, so it is destroyed after the job that works with paths inside it.
        TemporaryFolder folder;
        ScriptRun run { "function main() { }", { .permissionPreset = 1 } };
        RecordingOpener* opener = nullptr;
    };
}

TEST_F (ShellNatives, StartsAllowListedToolsWithTheirArgumentsAsGiven)
{
    // A copy, because the test deletes the tool further down.
    const auto tool = folder.getChildFile ("bin/helper");
    tool.getParentDirectory().createDirectory();
    ASSERT_TRUE (juce::File (KORVANTIX_TOOL_HELPER).copyFileTo (tool));
    ::chmod (tool.getFullPathName().toRawUTF8(), 0755);
    // The key is the name a recipe passes to `shellExecute`; the value is the file that gets
    // started.
    run.app.setStoreEntry ("allowed_apps", "helper", tool.getFullPathName());

    // One argument with a blank stays one: the file appears under that name,
    // beside the tool (a confined tool makes no file in the folder that
    // holds the data folder).
    const auto marker = folder.getChildFile ("bin/a b $(x)");
    // The inner array holds two arguments. Had a shell read the path, the blank would have split
    // it and `$(x)` would have been substituted, and no file of this exact name would appear.
    EXPECT_VAR_EQ (callOffMessageThread ("shellExecute", { "helper", juce::Array<juce::var> { juce::var ("grandchild"), juce::var (marker.getFullPathName()) } }),
               juce::var (true));
    // The call returns without waiting for the file, so the test polls for it, for up to 30
    // seconds.
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return marker.existsAsFile(); }, 30000));
    EXPECT_EQ (run.logLines(), juce::StringArray ("Added helper to known "));
    ::kill ((pid_t) marker.loadFileAsString().getIntValue(), SIGKILL);

    // A deleted tool is reported, nothing is opened instead.
    tool.deleteFile();
    run.app.clearCalls();
    // The store still lists `helper`; only the file behind the entry is gone.
    EXPECT_VAR_EQ (callOffMessageThread ("shellExecute", { "helper" }), juce::var (false));
    EXPECT_EQ (run.logLines(), juce::StringArray ("ShellExecute error The specified file was not found."));
    EXPECT_TRUE (opener->opened.isEmpty());
}

TEST_F (ShellNatives, AnAllowListValueThatIsNoAbsolutePathIsNoFile)
{
    // juce::File asserts on these; "cmd" checks first, and so does this.
    for (auto* value : { "helper", "bin/helper", "~/helper", "" })
    {
        SCOPED_TRACE (value);
        run.app.setStoreEntry ("allowed_apps", "tool", value);
        run.app.clearCalls();
        EXPECT_VAR_EQ (callOffMessageThread ("shellExecute", { "tool" }), juce::var (false));
        EXPECT_TRUE (opener->opened.isEmpty());
    }
}

TEST_F (ShellNatives, OpensDocumentsAndFoldersButNoPrograms)
{
    const auto document = folder.getChildFile ("take 1.wav");
    document.replaceWithText ("x");
    const auto program = folder.getChildFile ("run-me");
    program.replaceWithText ("#!/bin/sh\n");
    ::chmod (program.getFullPathName().toRawUTF8(), 0755);
    // Given no execute bit, unlike the program above, so its refusal cannot come from the file
    // mode.
    const auto launcher = folder.getChildFile ("app.desktop");
    launcher.replaceWithText ("[Desktop Entry]\n");

    // An empty `opened` means that nothing reaches the opener, and `logs` stands for exactly one
    // line. A missing file and a program both answer false, but only the program is logged.
    struct Case { juce::String target; juce::var result; juce::String opened; bool logs; };
    const Case cases[] {
        { document.getFullPathName(), true, "open " + document.getFullPathName(), false },
        { folder.getFolder().getFullPathName(), true, "open " + folder.getFolder().getFullPathName(), false },
        { folder.getChildFile ("nothing.wav").getFullPathName(), false, {}, false },
        { program.getFullPathName(), false, {}, true },
        { launcher.getFullPathName(), false, {}, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        opener->opened.clear();
        run.app.clearCalls();

        EXPECT_VAR_EQ (callOffMessageThread ("shellExecute", { c.target }), c.result);
        // A `StringArray` built from an empty string has one element, so the empty list needs its
        // own branch.
        EXPECT_EQ (opener->opened, c.opened.isEmpty() ? juce::StringArray() : juce::StringArray (c.opened));
        EXPECT_EQ (run.logLines().size(), c.logs ? 1 : 0);
    }

    // The same document opened with true above, so the false below comes from the opener's answer
    // alone.
    opener->answer = false;
    run.app.clearCalls();
    EXPECT_VAR_EQ (callOffMessageThread ("shellExecute", { document.getFullPathName() }), juce::var (false));
    EXPECT_EQ (run.logLines(), juce::StringArray ("ShellExecute error There is no application associated with the given file name extension."));
}

TEST_F (ShellNatives, BrowserAndReveal)
{
    const auto file = folder.getChildFile ("out/a.wav");
    file.create();

    EXPECT_VAR_EQ (run.call ("launchInDefaultBrowser", { "https://site.test/a" }), juce::var (true));
    EXPECT_VAR_EQ (run.call ("launchInDefaultBrowser", { "desk@site.test" }), juce::var (true));
    EXPECT_VAR_EQ (run.call ("revealPath", { file.getFullPathName() }), juce::var (true));
    EXPECT_VAR_EQ (run.call ("revealPath", { file.getParentDirectory().getFullPathName() }), juce::var (true));
    // A missing path still answers true but reaches no opener, which is why five calls leave four
    // entries below.
    EXPECT_VAR_EQ (run.call ("revealPath", { folder.getChildFile ("missing").getFullPathName() }), juce::var (true));

    EXPECT_EQ (opener->opened, juce::StringArray ("url https://site.test/a", "url mailto:desk@site.test",
                                                  "reveal " + file.getFullPathName(),
                                                  "open " + file.getParentDirectory().getFullPathName()));

    // Escapes that decode to no UTF-8 never reach juce::URL, nor the user's
    // browser; neither does an address with a user in it.
    opener->opened.clear();

    // `%c3` begins a two-byte sequence that is never completed, and `%ff` occurs nowhere in UTF-8.
    // The last address has no scheme, so the check has to cover plain mail addresses too.
    for (auto* address : { "https://site.test/a?q=%e8%e8%ff", "https://site.test/#%c3", "mailto:x@site.test?subject=%ff",
                            "https://me@site.test/", "x@site.test?subject=%ff" })
        EXPECT_VAR_EQ (run.call ("launchInDefaultBrowser", { address }), juce::var (false)) << address;

    EXPECT_TRUE (opener->opened.isEmpty());

    // The real opener turns away what is no web or mail address.
    run.job->apiState.desktopOpener = std::make_unique<XdgOpenLauncher> ("/nonexistent/opener");
    // The assignment above destroyed the recorder, so `opener` must not be used from here on.
    EXPECT_VAR_EQ (run.call ("launchInDefaultBrowser", { "file:///etc/passwd" }), juce::var (false));
    EXPECT_VAR_EQ (run.call ("launchInDefaultBrowser", { "javascript:alert(1)" }), juce::var (false));
}

TEST_F (ShellNatives, CheckDependenciesNamesTheFirstMissingTool)
{
    run.app.setStoreEntry ("allowed_apps", "ffmpeg", "/usr/bin/ffmpeg");
    run.app.setStoreEntry ("allowed_apps", "sox", "/usr/bin/sox");

    struct Case { const char* list; juce::var expected; };
    // A list whose names all have an entry answers false, not an empty text. `ffmpeg,sox,` ends in
    // a third, empty name and answers that name, while the wholly empty list has no name to look
    // up and answers false.
    const Case cases[] {
        { "ffmpeg,sox", false },
        { "curl,sox", "curl" },
        { "ffmpeg,curl", "curl" },
        { "ffmpeg, sox", " sox" },          // blanks belong to the name
        { "ffmpeg,,sox", "" },              // an empty name has no entry
        { "ffmpeg,sox,", "" },
        { "", false },
    };

    for (auto& c : cases)
        EXPECT_VAR_EQ (run.call ("checkDependencies", { c.list }), c.expected) << c.list;
}
