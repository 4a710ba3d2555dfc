// A disk that fills up while a native writes: the call fails, the log names
// the file and the system's reason, the engine's "error" says the same, and
// nothing half-written is left. The run's output folder is a small tmpfs in
// a mount namespace of the test's own.

#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

#include "platform/juce/AssertionHook.h"
#include "support/CommandRunner.h"
#include "support/PrivateMounts.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <atomic>

using namespace script_testing;

namespace
{
    // Atomic, so the count stays right whichever thread an assertion fires on.
    std::atomic<int> assertions { 0 };

    void countAssertion (const char*, int)     { ++assertions; }

    juce::String literal (const juce::File& file)   { return toScriptCode (file.getFullPathName()); }
}

TEST (FullDisk, EveryFailedWriteNamesTheFileAndTheSystemsReason)
{
    testing_support::TemporaryHome home;
    testing_support::TemporaryFolder sources;
    const auto output = home.getDataFolder().getChildFile ("output/test");
    // The folder has to exist before the mount, because it is the mount point.
    ASSERT_TRUE (output.createDirectory().wasOk());

    // Each source is larger than the disk it is written to.
    constexpr int diskBytes = 256 * 1024;
    // Both sources lie outside the output folder, so they get their full size here and stay
    // readable once the small disk covers that folder.
    const auto big = sources.getChildFile ("big.bin");
    juce::MemoryBlock bytes (4 * diskBytes);
    bytes.fillWith (7);
    ASSERT_TRUE (big.replaceWithData (bytes.getData(), bytes.getSize()));
    // Three seconds of 48000 frames, two channels and two bytes a sample make 576000 bytes of
    // audio, more than twice the 262144 bytes of the disk.
    const auto tone = sources.getChildFile ("tone.wav");
    const auto made = testing_support::runCommand ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.getFullPathName(),
                                                     "synth", "3", "sine", "997", "vol", "0.3" });
    ASSERT_EQ (made.exitCode, 0) << made.errors;

    struct Case { const char* key; juce::File written; };
    // The order matters: the calls below pick their target by index, and the engine's error is
    // checked against the third. A key is both the native's name and the property that holds its
    // answer.
    const Case cases[] { { "writefile", output.getChildFile ("text.txt") },
                         { "copyfile", output.getChildFile ("copy.bin") },
                         { "levelFileProcess", output.getChildFile ("level.wav") } };

    const auto answer = testing_support::inPrivateMountNamespace ([&]
    {
        auto* object = new juce::DynamicObject();
        // The var holds a reference to the object, so the raw pointer stays usable for as long as
        // result lives.
        juce::var result (object);

        // A fatal gtest assertion cannot stand in a lambda that returns a value, so a failed mount
        // travels back as "error" and is judged outside.
        if (const auto problem = testing_support::mountSmallDisk (output, diskBytes); problem.isNotEmpty())
        {
            object->setProperty ("error", problem);
            return result;
        }

        korvantix::setAssertionHandler (countAssertion);
        RunOptions options;
        options.permissionPreset = 1;
        options.folders = "{\"output\": " + literal (output) + "}";
        // text() doubles 16 characters sixteen times and stops at exactly 1048576, four times the
        // disk. level() returns the native's answer together with the "error" found on the options
        // object, since one evaluation gives back one value.
        ScriptRun run ("function text() { var t = \"0123456789abcdef\"; while (t.length < " + juce::String (4 * diskBytes)
                       + ") t = t + t; return t; }\r\n"
                       "function level(from, to) { var o = { \"AdjustLevel_NoLimit\": -1 };\r\n"
                       "  var r = levelFileProcess(from, to, o); return { \"answer\": r, \"error\": o.error }; }",
                       options);
        run.run();

        object->setProperty ("writefile", run.evaluate ("t2(\"writefile\", " + literal (cases[0].written) + ", text())"));
        object->setProperty ("copyfile", run.call ("copyfile", { big.getFullPathName(), cases[1].written.getFullPathName() }));
        const auto levelled = run.evaluate ("level(" + literal (tone) + ", " + literal (cases[2].written) + ")");
        object->setProperty ("levelFileProcess", levelled["answer"]);
        object->setProperty ("engineError", levelled["error"]);
        // Counted inside the namespace, where the small disk is mounted, and after all three
        // calls. Directories and leftovers under any other name count too.
        object->setProperty ("left", output.getNumberOfChildFiles (juce::File::findFilesAndDirectories));
        object->setProperty ("log", run.logLines().joinIntoString ("\n"));
        object->setProperty ("assertions", assertions.load());
        return result;
    });

    // Must come first: a missing property reads as false or 0, so the checks for a failed call and
    // an empty folder would pass without any native having run.
    ASSERT_FALSE (answer.hasProperty ("error")) << answer["error"].toString();
    const auto log = answer["log"].toString();
    const juce::String reason ("No space left on device");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);

        juce::StringArray lines;
        lines.addLines (log);
        // One single line must hold both the path and the reason; finding them on separate lines
        // is not enough.
        const auto said = std::any_of (lines.begin(), lines.end(), [&] (const juce::String& line)
        {
            return line.contains (c.written.getFullPathName()) && line.contains (reason);
        });
        EXPECT_TRUE (said) << log;
    }

    // The file natives answer false; the engine's answer carries its "error".
    EXPECT_FALSE ((bool) answer["writefile"]);
    EXPECT_FALSE ((bool) answer["copyfile"]);
    const auto engineError = answer["engineError"].toString();
    EXPECT_TRUE (engineError.contains (cases[2].written.getFullPathName()) && engineError.contains (reason)) << engineError;
    EXPECT_EQ ((int) answer["left"], 0) << "a half-written file stayed";
    EXPECT_EQ ((int) answer["assertions"], 0) << "a writer asserted";
}
