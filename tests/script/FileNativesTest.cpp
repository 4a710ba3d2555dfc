#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ScriptTestSupport.h"

using namespace script_testing;

namespace
{
    class FileNatives : public ::testing::Test
    {
    protected:
        FileNatives()
        {
            run.run();
            run.app.clearCalls();
        }

        testing_support::TemporaryFolder temp;
        ScriptRun run { {}, { .permissionPreset = 1 } };
    };
}

TEST_F (FileNatives, FileExistsForFilesAndFoldersOnly)
{
    const auto file = temp.getChildFile ("a b.wav");
    file.replaceWithText ("x");

    const struct { juce::var path; bool expected; } cases[] {
        { file.getFullPathName(), true },
        { temp.getFolder().getFullPathName(), true },
        { temp.getFolder().getFullPathName() + "//sub/..//a b.wav", true },
        { temp.getFolder().getFullPathName() + "\\a b.wav", true },
        { temp.getChildFile ("missing.wav").getFullPathName(), false },
        { "", false },
        { juce::var(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (run.call ("fileExists", { c.path }), juce::var (c.expected)) << c.path.toString();

    EXPECT_EQ (run.call ("fileExists", {}), juce::var (false)) << "without an argument";
    EXPECT_TRUE (run.logLines().isEmpty());
}

TEST_F (FileNatives, MakeFolderMakesItWithItsParents)
{
    const auto folder = temp.getChildFile ("output/recipe/deep");

    EXPECT_EQ (run.call ("makefolder", { folder.getFullPathName() }), juce::var (true));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (run.call ("makeFolder", { folder.getFullPathName() }), juce::var (true)) << "already there";

    const auto file = temp.getChildFile ("taken");
    file.replaceWithText ("x");
    EXPECT_EQ (run.call ("makeFolder", { file.getFullPathName() }), juce::var (false));
    EXPECT_EQ (run.call ("makeFolder", { file.getFullPathName() + "/below" }), juce::var (false));
    EXPECT_EQ (run.call ("makeFolder", { "" }), juce::var (false));
    EXPECT_TRUE (file.existsAsFile());
}
