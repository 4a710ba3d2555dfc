// The tool runner behind "cmd" over the helper program: the allow-list gate,
// the fingerprint table, and the protocol with the recipe's "cmd_callback".

#include "ScriptTestSupport.h"
#include "script/CommandHashes.h"
#include "platform/ExecutableFile.h"
#include "platform/FileOperations.h"
#include "script/ToolRunner.h"
#include "support/CommandRunner.h"
#include "support/HangingFolder.h"
#include "support/TestEnvironment.h"
#include "support/VarAssertions.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace script_testing;
using testing_support::TemporaryFolder;

namespace
{
    const char* const toolRecipe = R"JS(
var chunks = [];
var mode = '';
var terminateValue;
function setMode(m) { mode = m; chunks = []; }
function switchMode(m) { mode = m; }
function getChunks() { return chunks; }
function setTerminateValue(v) { terminateValue = v; }
function cmd_callback(name, chunk) {
    chunks.push(name + '|' + chunk);
    if (mode == 'quit') return { input: 'q\n' };
    if (mode == 'terminate') return { terminate: true };
    if (mode == 'value') return { terminate: terminateValue };
    if (mode == 'abort') abort('stopped by the recipe');
    return 0;
}
function main() { }
)JS";

    juce::String hexOf (const juce::String& text)
    {
        return juce::String::toHexString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8(), 0);
    }

    bool processExists (pid_t pid)    { return ::kill (pid, 0) == 0; }

    class ToolRunnerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            dataFolder = folder.getChildFile ("data");
            ASSERT_TRUE (dataFolder.createDirectory().wasOk());
            tool = installTool ("bin/helper");

            run.app.dataFolder = dataFolder.getFullPathName();
            run.app.setStoreEntry ("allowed_apps", "helper", tool.getFullPathName());
            run.run();
            run.app.clearCalls();
        }

        /** A copy of the helper program that only its owner may change. */
        juce::File installTool (const juce::String& relativePath)
        {
            const auto file = folder.getChildFile (relativePath);
            file.getParentDirectory().createDirectory();
            EXPECT_TRUE (juce::File (KORVANTIX_TOOL_HELPER).copyFileTo (file));
            ::chmod (file.getFullPathName().toRawUTF8(), 0755);
            return file;
        }

        /** "cmd" as a recipe calls it, on a thread of its own like the job's worker. */
        juce::var cmd (const juce::String& name, const juce::var& arguments)
        {
            return std::async (std::launch::async, [&] { return run.call ("cmd", { name, arguments }); }).get();
        }

        juce::var cmd (const juce::StringArray& steps)
        {
            juce::Array<juce::var> arguments;

            for (auto& s : steps)
                arguments.add (s);

            return cmd ("helper", arguments);
        }

        juce::String tableText() const     { return dataFolder.getChildFile ("cmd_hashes.table").loadFileAsString(); }

        juce::StringArray chunks()         { juce::StringArray c; for (auto& v : *run.evaluate ("getChunks()").getArray()) c.add (v.toString()); return c; }

        TemporaryFolder folder;
        juce::File dataFolder, tool;
        ScriptRun run { toolRecipe, { .permissionPreset = 1 } };
    };

    juce::String expectedFingerprint (const juce::File& file)
    {
        struct stat info {};
        ::stat (file.getFullPathName().toRawUTF8(), &info);
        const auto ms = (juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
        return juce::SHA256 (file).toHexString() + ":" + juce::String (ms) + ":" + juce::String ((juce::int64) info.st_size);
    }
}

TEST_F (ToolRunnerTest, ArgumentsArriveByteExactAndNoShellSeesThem)
{
    struct Case { const char* name; juce::var arguments; juce::StringArray expected; };
    const juce::Array<juce::var> tricky { "argv", "two words", "\"double\" 'single'", "$(touch pwned)",
                                          "back\\slash\\", juce::String::fromUTF8 ("Grüße ☃"), "", "; ls" };
    const Case cases[] {
        { "array of texts", tricky, { "argv", "two words", "\"double\" 'single'", "$(touch pwned)", "back\\slash\\",
                                      juce::String::fromUTF8 ("Grüße ☃"), "", "; ls" } },
        { "one text with blanks stays one", "argv and more", { "argv and more" } },
        { "missing argument is the text undefined", juce::var::undefined(), { "undefined" } },
        { "empty array passes none", juce::Array<juce::var>(), {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto output = cmd ("helper", c.arguments).toString();

        if (c.expected.isEmpty())
        {
            EXPECT_EQ (output, "");
            continue;
        }

        if (c.expected[0] != "argv")
        {
            EXPECT_EQ (output, "unknown step " + c.expected[0] + "\n");
            continue;
        }

        juce::String expected = "0:" + hexOf (tool.getFullPathName()) + "\n";

        for (int i = 0; i < c.expected.size(); ++i)
            expected << (i + 1) << ":" << hexOf (c.expected[i]) << "\n";

        // The helper goes on to read the next argument as its next step.
        expected << "unknown step " << c.expected[1] << "\n";

        EXPECT_EQ (output, expected);
    }

    EXPECT_FALSE (folder.getChildFile ("bin/pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST_F (ToolRunnerTest, OnlyAllowListedRegularFilesRun)
{
    const auto unlisted = installTool ("other/helper");
    const auto writable = installTool ("shared/helper");
    ::chmod (writable.getFullPathName().toRawUTF8(), 0775);
    const auto fifo = folder.getChildFile ("fifo");
    ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
    ::symlink ("helper", folder.getChildFile ("bin/relative").getFullPathName().toRawUTF8());

    run.app.setStoreEntry ("allowed_apps", "writable", writable.getFullPathName());
    run.app.setStoreEntry ("allowed_apps", "gone", folder.getChildFile ("bin/deleted").getFullPathName());
    run.app.setStoreEntry ("allowed_apps", "folder", folder.getChildFile ("bin").getFullPathName());
    run.app.setStoreEntry ("allowed_apps", "fifo", fifo.getFullPathName());
    run.app.setStoreEntry ("allowed_apps", "relative", "bin/helper");

    struct Case { juce::String name; bool runs; juce::String reason; juce::String path; };
    const Case cases[] {
        { "helper", true, {}, {} },
        { tool.getFullPathName(), true, {}, {} },                       // exactly an allow-list path
        { unlisted.getFullPathName(), false, " cmd app file does not exist ", "" },
        { "bin/helper", false, " cmd app file does not exist ", "bin/helper" },   // an allow-list path, but relative
        { "Helper", false, " cmd app file does not exist ", "" },      // names compare exactly
        { "ffmpeg", false, " cmd app file does not exist ", "" },      // never a PATH search
        { "gone", false, " cmd app file does not exist ", folder.getChildFile ("bin/deleted").getFullPathName() },
        { "folder", false, " cmd app file does not exist ", folder.getChildFile ("bin").getFullPathName() },
        { "relative", false, " cmd app file does not exist ", "bin/helper" },
        { "writable", false, " cmd app file may be changed by other users ", writable.getFullPathName() },
        { "fifo", false, " cmd app file is no regular file ", fifo.getFullPathName() },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        run.app.clearCalls();
        const auto result = cmd (c.name, juce::Array<juce::var> { "print", "ran" });

        if (c.runs)
        {
            EXPECT_VAR_EQ (result, juce::var ("ran"));
            continue;
        }

        EXPECT_VAR_EQ (result, juce::var (false));
        EXPECT_EQ (run.logLines(), juce::StringArray ("ERROR " + c.name + c.reason + c.path, "cmd app not recognized"));
    }

    // Only the one allowed file was recorded.
    EXPECT_EQ (tableText(), expectedFingerprint (tool) + "," + tool.getFullPathName() + "\r\n");
}

TEST_F (ToolRunnerTest, RecordsEachPathAndAsksWhenItsToolChanged)
{
    juce::StringArray dialogTitles;
    juce::var lastForm;
    int answer = 0;
    run.app.onShowDialog = [&] (const juce::String& title, const juce::String&, const juce::String&,
                                const juce::var& form, const juce::String&, juce::var* result)
    {
        dialogTitles.add (title);
        lastForm = form;
        auto* object = new juce::DynamicObject();
        object->setProperty ("okay_button", answer);
        *result = juce::var (object);
    };

    // First run: recorded, no question.
    const auto first = expectedFingerprint (tool);
    EXPECT_VAR_EQ (cmd ({ "print", "one" }), juce::var ("one"));
    EXPECT_EQ (run.logLines(), juce::StringArray ("Added helper to known "));
    EXPECT_EQ (tableText(), first + "," + tool.getFullPathName() + "\r\n");
    EXPECT_VAR_EQ (cmd ({ "print", "two" }), juce::var ("two"));
    EXPECT_TRUE (dialogTitles.isEmpty());

    // The same size and time, another byte far past the start of the file.
    struct stat before {};
    ::stat (tool.getFullPathName().toRawUTF8(), &before);
    {
        juce::MemoryBlock bytes;
        tool.loadFileAsData (bytes);
        ASSERT_GT (bytes.getSize(), 8192u);
        static_cast<char*> (bytes.getData())[bytes.getSize() - 1] ^= 1;
        tool.replaceWithData (bytes.getData(), bytes.getSize());
        const struct timespec times[2] = { before.st_atim, before.st_mtim };
        ::utimensat (AT_FDCWD, tool.getFullPathName().toRawUTF8(), times, 0);
    }
    const auto changed = expectedFingerprint (tool);
    ASSERT_NE (changed, first);
    ASSERT_EQ (changed.fromFirstOccurrenceOf (":", false, false), first.fromFirstOccurrenceOf (":", false, false));

    run.app.clearCalls();
    answer = 0;
    EXPECT_VAR_EQ (cmd ({ "print", "three" }), juce::var (false));
    EXPECT_EQ (run.logLines(), juce::StringArray ("cmd app has been changed ! new " + changed + " vs old " + first,
                                                  "denied new version of helper"));
    EXPECT_EQ (dialogTitles, juce::StringArray ("korvantix.app"));
    EXPECT_EQ (lastForm["header2"]["label"].toString(),
               "Detected the program 'helper' has been changed.\nContinue if the app has been updated by you.\nOr Cancel if this was not expected");
    EXPECT_EQ (json (lastForm["okay_button"]), R"({"is_okay": true, "type": "button", "label": "Continue", "bounds": {"x": 5, "w": 245}, "returns": 1})");
    EXPECT_EQ (tableText(), first + "," + tool.getFullPathName() + "\r\n");

    // A stopped run never asks.
    run.app.clearCalls();
    run.job->signalJobShouldExit();
    EXPECT_VAR_EQ (cmd ({ "print", "four" }), juce::var (false));
    EXPECT_EQ (run.logLines(), juce::StringArray ("cmd app has been changed ! new " + changed + " vs old " + first));
    EXPECT_EQ (dialogTitles.size(), 1);
}

TEST_F (ToolRunnerTest, ContinueRecordsTheNewVersionAndALinkIsFollowed)
{
    answerDialogs (run.app, 1);
    const auto other = installTool ("bin/other");
    const auto link = folder.getChildFile ("bin/link");
    ASSERT_EQ (::symlink (tool.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    run.app.setStoreEntry ("allowed_apps", "link", link.getFullPathName());

    EXPECT_VAR_EQ (cmd ("link", juce::Array<juce::var> { "print", "a" }), juce::var ("a"));
    EXPECT_EQ (tableText(), expectedFingerprint (tool) + "," + link.getFullPathName() + "\r\n");

    // Retargeted to another file: asked again, and the answer Continue is kept.
    ::utimensat (AT_FDCWD, other.getFullPathName().toRawUTF8(), nullptr, 0);
    link.deleteFile();
    ASSERT_EQ (::symlink (other.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    run.app.clearCalls();

    EXPECT_VAR_EQ (cmd ("link", juce::Array<juce::var> { "print", "b" }), juce::var ("b"));
    EXPECT_EQ (run.app.getCallsOf ("showDialog").size(), 1);
    EXPECT_EQ (run.logLines()[1], "accepted new version of link");
    EXPECT_EQ (tableText(), expectedFingerprint (other) + "," + link.getFullPathName() + "\r\n");

    // A later job reads what was kept and runs without asking.
    ScriptRun later { toolRecipe, { .permissionPreset = 1 } };
    later.app.dataFolder = dataFolder.getFullPathName();
    later.run();
    EXPECT_EQ (later.job->apiState.commandHashes, CommandHashes::Table ({ { link.getFullPathName(), expectedFingerprint (other) } }));
}

TEST (CommandHashes, TableLinesRoundTrip)
{
    const CommandHashes::Table table { { "/opt/a,b/tool", "f1:2:3" }, { "/usr/bin/ffmpeg", "f4:5:6" }, { "", "x" }, { "/empty", "" } };
    EXPECT_EQ (CommandHashes::format (table), "f1:2:3,/opt/a,b/tool\r\nf4:5:6,/usr/bin/ffmpeg\r\n");
    EXPECT_EQ (CommandHashes::parse (CommandHashes::format (table)),
               CommandHashes::Table ({ { "/opt/a,b/tool", "f1:2:3" }, { "/usr/bin/ffmpeg", "f4:5:6" } }));

    EXPECT_EQ (CommandHashes::parse ("no comma\n,/no/fingerprint\nf:1:2,\r\nold,/t\nnew,/t\r"),
               CommandHashes::Table ({ { "/t", "new" } }));
}

// A tool whose fingerprint is not kept would pass as new at every later run,
// also once swapped: it is treated as changed and asked for, and whatever
// stands where the table goes is left as it is.
TEST_F (ToolRunnerTest, AToolWhoseFingerprintCannotBeKeptIsAskedFor)
{
    const auto table = dataFolder.getChildFile ("cmd_hashes.table");

    struct Case
    {
        const char* name;
        bool beforeTheRun;                                  // the run finds it when it reads the table
        std::function<void()> plant;
        juce::String tableLine;                             // logged when the table is read
    };

    const Case cases[] {
        { "a folder, made before the run", true,
          [&] { table.createDirectory(); table.getChildFile ("keep").replaceWithText ("x"); },
          "the tool fingerprints in " + table.getFullPathName() + " cannot be used: it is not a regular file" },
        { "a folder, made after the table was read", false,
          [&] { table.createDirectory(); table.getChildFile ("keep").replaceWithText ("x"); }, {} },
        { "a FIFO, made before the run", true,
          [&] { ASSERT_EQ (::mkfifo (table.getFullPathName().toRawUTF8(), 0600), 0); },
          "the tool fingerprints in " + table.getFullPathName() + " cannot be used: it is not a regular file" },
    };

    for (const auto& c : cases)
    {
        for (const int answer : { 0, 1 })
        {
            SCOPED_TRACE (juce::String (c.name) + (answer == 1 ? ", Continue" : ", Cancel"));
            FileOperations::deleteWithoutFollowing (table);

            if (c.beforeTheRun)
                c.plant();

            ScriptRun later { toolRecipe, { .permissionPreset = 1 } };
            later.app.dataFolder = dataFolder.getFullPathName();
            later.app.setStoreEntry ("allowed_apps", "helper", tool.getFullPathName());
            answerDialogs (later.app, answer);
            later.run();

            if (! c.beforeTheRun)
                c.plant();

            const auto result = std::async (std::launch::async, [&]
            {
                return later.call ("cmd", { "helper", juce::Array<juce::var> { "print", "ran" } });
            }).get();

            const auto unwritten = c.beforeTheRun ? "the tool fingerprints are not written to " + table.getFullPathName() + ": it could not be read"
                                                  : "could not write the tool fingerprints to " + table.getFullPathName();
            juce::StringArray expected { c.beforeTheRun ? c.tableLine : unwritten,
                                         "cmd app has been changed ! new " + expectedFingerprint (tool) + " vs old (not known)" };

            if (answer == 1)
            {
                expected.addArray ({ unwritten, "accepted new version of helper" });
                EXPECT_TRUE (result.isString());
                EXPECT_EQ (result.toString(), "ran");
            }
            else
            {
                expected.add ("denied new version of helper");
                EXPECT_TRUE (result.isBool() && ! (bool) result) << result.toString();
            }

            auto lines = later.logLines();

            for (auto* runLine : { "recipe initialzed", "running recipe", "recipe finished" })
                lines.removeString (runLine);

            EXPECT_EQ (lines, expected);
            ASSERT_EQ (later.app.getCallsOf ("showDialog").size(), 1);

            // The question says what is the case: nothing was recorded to differ from.
            const auto asked = later.app.getCallsOf ("showDialog")[0];
            EXPECT_TRUE (asked.contains ("The program 'helper' is not known yet.")) << asked;
            EXPECT_FALSE (asked.contains ("changed")) << asked;

            struct stat info {};
            ASSERT_EQ (::lstat (table.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_FALSE (S_ISREG (info.st_mode)) << "what stands there is kept";
            EXPECT_EQ (dataFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);   // no temporary left
        }
    }
}

TEST_F (ToolRunnerTest, ReturnsTheWholeOutputAsText)
{
    juce::StringArray outputs;
    const auto ran = [&] (const juce::StringArray& steps)
    {
        const auto output = cmd (steps);
        outputs.add (output.toString());
        return output;
    };

    EXPECT_EQ (ran ({ "write", "204800" }).toString().length(), 204800);
    EXPECT_VAR_EQ (ran ({ "cwd" }), juce::var ("cwd:" + tool.getParentDirectory().getFullPathName() + "\n"));   // its own folder is writable
    EXPECT_VAR_EQ (ran ({ "err", "to stderr ", "print", "to stdout", "exit", "3" }), juce::var ("to stderr to stdout"));
    EXPECT_VAR_EQ (ran ({ "raw", "41e947" }), juce::var ("A\\xe9G"));
    EXPECT_VAR_EQ (ran ({ "raw", "41e942" }), juce::var ("A\\xe9\"\"B"));   // a hex digit may not follow an escape
    EXPECT_VAR_EQ (ran ({ "raw", "c3a9" }), juce::var (juce::String::fromUTF8 ("é")));
    EXPECT_VAR_EQ (ran ({ "raw", "41004243" }), juce::var ("A"));

    // Whether a relay fell inside the runs above depends on the machine's
    // speed; this one lasts until its first relay ends it, so there is
    // always one. What one relayed is the tool's name and a piece of what
    // that tool wrote, in the text the run got back.
    run.evaluate ("switchMode('terminate')");
    EXPECT_VAR_EQ (ran ({ "print", "until the relay\n", "sleep", "60000" }), juce::var ("until the relay\n"));

    const auto relayed = chunks();
    ASSERT_FALSE (relayed.isEmpty());
    EXPECT_TRUE (relayed.contains ("helper|until the relay\n")) << relayed.joinIntoString (" / ");

    for (const auto& chunk : relayed)
    {
        ASSERT_TRUE (chunk.startsWith ("helper|")) << chunk;
        const auto text = chunk.fromFirstOccurrenceOf ("helper|", false, false);
        EXPECT_TRUE (text.isEmpty() || std::any_of (outputs.begin(), outputs.end(), [&] (const juce::String& o) { return o.contains (text); }))
            << chunk.substring (0, 200);
    }
}

TEST_F (ToolRunnerTest, OutputBeyondTheLimitIsDroppedWithOneLogLine)
{
    ExecutableFile file;
    ASSERT_EQ (file.open (tool.getFullPathName()), ExecutableFile::Problem::none);

    juce::MemoryBlock output;
    std::async (std::launch::async, [&]
    {
        ToolRunner::runChildProcess (run.job->apiState, "helper", tool.getFullPathName(), file,
                                     { "write", "3000000", "print", "END" }, output, 100000);
    }).get();

    // The run ended, so the tool was read far past the limit (a full pipe
    // would have held it); only the limit was kept.
    EXPECT_EQ (output.getSize(), 100000u);
    EXPECT_EQ (run.logLines(), juce::StringArray ("cmd output of helper cut at 100000 bytes"));
}

TEST_F (ToolRunnerTest, RelaysOutputOnceASecond)
{
    // A tool without output gets empty chunks; the name and a text with
    // quotes, backslashes and a UTF-8 sequence split across two writes (2.5
    // seconds apart, so at least one callback falls between) arrive unchanged.
    const auto output = cmd ({ "sleep", "2600", "print", "C:\\x \"y\"\n", "raw", "c3", "sleep", "2500", "raw", "a9", "sleep", "1500" });
    EXPECT_VAR_EQ (output, juce::var (juce::String::fromUTF8 ("C:\\x \"y\"\n\xc3\xa9")));

    const auto relayed = chunks();
    ASSERT_GE (relayed.size(), 3) << relayed.joinIntoString (" / ");
    EXPECT_EQ (relayed[0], "helper|");

    const auto texts = relayed.joinIntoString ("");
    EXPECT_TRUE (texts.contains ("helper|C:\\x \"y\"\n")) << texts;
    EXPECT_TRUE (texts.contains (juce::String::fromUTF8 ("helper|\xc3\xa9"))) << texts;
    EXPECT_FALSE (texts.contains ("\\xc3")) << texts;
}

TEST_F (ToolRunnerTest, CallbackFeedsInputAndTerminates)
{
    run.evaluate ("setMode('quit')");
    EXPECT_VAR_EQ (cmd ({ "print", "ready\n", "sleep", "1200", "echo", "print", "bye" }), juce::var ("ready\ngot:q\nbye"));

    struct Case { const char* name; juce::StringArray steps; int signal; };
    const Case cases[] {
        // Ten minutes each, past ctest's time-out: a tool left running hangs the test.
        { "plain", { "grandchild", "PID", "sleep", "600000" }, SIGTERM },
        { "ignoring SIGTERM", { "ignore-term", "grandchild", "PID", "sleep", "600000" }, SIGKILL },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Beside the tool: a confined tool makes no file in the folder that holds the data folder.
        const auto pidFile = folder.getChildFile ("bin/pid-" + juce::String (c.signal));
        auto steps = c.steps;
        steps.set (steps.indexOf ("PID"), pidFile.getFullPathName());

        run.evaluate ("setMode('terminate')");
        EXPECT_VAR_EQ (cmd (steps), juce::var (""));

        const auto grandchild = (pid_t) pidFile.loadFileAsString().getIntValue();
        ASSERT_GT (grandchild, 0);
        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! processExists (grandchild); }, 30000));
    }
}

TEST_F (ToolRunnerTest, AnyNumberAboveZeroTerminatesEvenBeyondTheIntRange)
{
    // The answer is clamped, not cast: a cast of 1e300 is undefined, and on
    // this machine gives a negative number that would let the tool run on.
    struct Case { const char* value; bool terminates; };
    const Case cases[] {
        { "1e300", true }, { "3e9", true }, { "1 / 0", true }, { "2147483648", true }, { "'7'", true },
        { "-1e300", false }, { "-(1 / 0)", false }, { "0.5", false }, { "Math.sqrt(-1)", false }, { "'x'", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        run.evaluate ("setMode('value')");
        run.evaluate ("setTerminateValue(" + juce::String (c.value) + ")");

        // A tool left alone prints its last word after its sleep: one that
        // was not terminated shows it in the output.
        const auto output = cmd ({ "print", "started", "sleep", c.terminates ? "60000" : "2500", "print", " ended" }).toString();

        EXPECT_EQ (output, c.terminates ? "started" : "started ended");
        EXPECT_FALSE (chunks().isEmpty()) << "the callback was asked";
    }
}

TEST_F (ToolRunnerTest, CancelAndAbortStopTheTool)
{
    // Cancel: the job is told to stop while the tool runs.
    const auto pidFile = folder.getChildFile ("bin/pid");
    auto pending = std::async (std::launch::async, [&]
    {
        return run.call ("cmd", { "helper", juce::Array<juce::var> { "grandchild", pidFile.getFullPathName(), "sleep", "60000" } });
    });
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return pidFile.existsAsFile(); }, 30000));
    run.job->signalJobShouldExit();
    EXPECT_VAR_EQ (pending.get(), juce::var (""));
    EXPECT_TRUE (run.logLines().contains ("cmd stopped helper"));
    const auto grandchild = (pid_t) pidFile.loadFileAsString().getIntValue();
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! processExists (grandchild); }, 30000));
}

TEST_F (ToolRunnerTest, CancelEndsARunWhoseToolHangsOnItsFolder)
{
    // The tool lies in a folder whose file system stops answering (a network
    // share that hangs): the program still reaches it, and the tool's start
    // waits in its change into that folder, its own working folder.
    testing_support::HangingFolder share (folder.getChildFile ("share"), "helper", tool.getFullPathName());

    if (share.getProblem().isNotEmpty())
        GTEST_SKIP() << "no FUSE folder can be mounted here: " << share.getProblem();

    run.app.setStoreEntry ("allowed_apps", "shared", share.getFolder().getChildFile ("helper").getFullPathName());
    auto pending = std::async (std::launch::async, [&]
    {
        return run.call ("cmd", { "shared", juce::Array<juce::var> { "print", "ran" } });
    });

    const bool hung = share.waitForHungRequest (30000);
    run.job->signalJobShouldExit();
    const bool ended = hung && pending.wait_for (std::chrono::seconds (30)) == std::future_status::ready;

    // Whatever happened: the folder goes, and a child waiting on it ends.
    const auto child = share.getHungProcess();
    share.release();
    const auto answer = pending.get();

    ASSERT_TRUE (hung) << "the tool's start never reached its folder";
    EXPECT_TRUE (ended) << "Cancel did not end the start";
    EXPECT_VAR_EQ (answer, juce::var (""));
    EXPECT_TRUE (run.logLines().contains ("cmd could not start shared: stopped before the program ran")) << run.logLines().joinIntoString ("\n");
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! processExists (child); }, 30000)) << "the child was not reaped";
}

TEST_F (ToolRunnerTest, AbortFromTheCallbackStopsTheTool)
{
    run.evaluate ("setMode('abort')");
    EXPECT_VAR_EQ (cmd ({ "print", "working", "sleep", "60000" }), juce::var ("working"));
    EXPECT_TRUE (run.job->hasAborted());
    EXPECT_TRUE (run.logLines().contains ("cmd stopped helper"));
}

TEST_F (ToolRunnerTest, RefusedOnTheMessageThread)
{
    // As from a dialog callback: the window would freeze while the tool runs.
    EXPECT_VAR_EQ (run.call ("cmd", { "helper", juce::Array<juce::var> { "print", "x" } }), juce::var (false));
    EXPECT_EQ (run.logLines(), juce::StringArray ("cmd refused to run helper from a dialog callback: the window would freeze while it runs"));
}

TEST (ToolRunnerText, IncompleteUtf8Tails)
{
    struct Case { std::vector<juce::uint8> bytes; size_t tail; };
    const Case cases[] {
        { { 'a' }, 0 }, { { 0xc3 }, 1 }, { { 0xc3, 0xa9 }, 0 }, { { 0xe2, 0x98 }, 2 }, { { 0xe2, 0x98, 0x83 }, 0 },
        { { 'a', 0xf0, 0x9f, 0x8e }, 3 }, { { 0xf0, 0x9f, 0x8e, 0xb5 }, 0 }, { {}, 0 },
    };

    for (auto& c : cases)
        EXPECT_EQ (ToolRunner::incompleteTail (c.bytes.data(), c.bytes.size()), c.tail);
}

TEST_F (ToolRunnerTest, RealTools)
{
    for (auto* program : { "/usr/bin/ffmpeg", "/usr/bin/soxi", "/usr/bin/yt-dlp" })
        if (! juce::File (program).existsAsFile())
            GTEST_SKIP() << program << " is not installed";

    run.app.setStoreEntry ("allowed_apps", "ffmpeg", "/usr/bin/ffmpeg");
    run.app.setStoreEntry ("allowed_apps", "soxi", "/usr/bin/soxi");
    run.app.setStoreEntry ("allowed_apps", "yt-dlp", "/usr/bin/yt-dlp");

    const auto wav = folder.getChildFile ("tone.wav");
    ASSERT_EQ (testing_support::runCommand ({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                              "sine=frequency=997:sample_rate=44100:duration=20", wav.getFullPathName() }).exitCode, 0);

    // The loudness summary comes last, far past the first 8 KiB of output.
    const auto loudness = cmd ("ffmpeg", juce::Array<juce::var> { "-hide_banner", "-nostats", "-i", juce::var (wav.getFullPathName()),
                                                                  "-af", "ebur128", "-f", "null", "-" }).toString();
    EXPECT_GT (loudness.getNumBytesAsUTF8(), 8192u);
    const auto summary = loudness.fromLastOccurrenceOf ("Summary:", false, false);
    EXPECT_TRUE (summary.contains ("Integrated loudness:")) << loudness.getLastCharacters (600);
    EXPECT_TRUE (summary.contains ("LUFS"));

    // soxi acts on its own name: argv[0] stays the allow-list path.
    EXPECT_VAR_EQ (cmd ("soxi", juce::Array<juce::var> { juce::var ("-r"), juce::var (wav.getFullPathName()) }), juce::var ("44100\n"));

    // A "#!" script runs through its interpreter, which reads the checked file.
    EXPECT_TRUE (cmd ("yt-dlp", juce::Array<juce::var> { "--version" }).toString().trim().containsOnly ("0123456789."));

    // "q" on its input stops ffmpeg long before its ten minutes of real-time input.
    run.evaluate ("setMode('quit')");
    const auto stopped = cmd ("ffmpeg", juce::Array<juce::var> { "-hide_banner", "-re", "-f", "lavfi", "-i",
                                                                 "sine=frequency=997:duration=600", "-f", "null", "-" }).toString();
    EXPECT_TRUE (stopped.contains ("[q] command received.")) << stopped.getLastCharacters (400);
    EXPECT_FALSE (run.logLines().contains ("cmd stopped ffmpeg"));
}
