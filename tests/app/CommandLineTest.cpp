#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "support/FakeAppListener.h"
#include "support/TestEnvironment.h"

namespace
{
    using testing_support::FakeAppListener;
    using testing_support::TemporaryFolder;

    // In the texts below "@" stands for the fixture folder's path.
    struct CommandLineCase
    {
        const char* name;
        const char* commandLine;
        std::vector<const char*> expectedCalls;
    };

    const CommandLineCase commandLineCases[] = {
        { "QuotedPathWithBlanks",       "\"@/a file.wav\"",                     { "addFile(@/a file.wav)" } },
        { "SingleQuotedPathWithBlanks", "'@/a file.wav'",                       { "addFile(@/a file.wav)" } },
        { "UnquotedBlankSplitsThePath", "@/a file.wav",                         { "addLogLine(command line: no file or folder at @/a)",
                                                                                  "addLogLine(command line: not an absolute path, ignored: file.wav)" } },
        { "SeveralFilesInOrder",        "@/b.wav @/music \"@/a file.wav\"",     { "addFile(@/b.wav)", "addFile(@/music)", "addFile(@/a file.wav)" } },
        { "RelativePathsAreIgnored",    "b.wav ./b.wav ../b.wav ~/b.wav",       { "addLogLine(command line: not an absolute path, ignored: b.wav)",
                                                                                  "addLogLine(command line: not an absolute path, ignored: ./b.wav)",
                                                                                  "addLogLine(command line: not an absolute path, ignored: ../b.wav)",
                                                                                  "addLogLine(command line: not an absolute path, ignored: ~/b.wav)" } },
        { "BackslashPathIsIgnored",     "\\tmp\\b.wav",                         { "addLogLine(command line: not an absolute path, ignored: \\tmp\\b.wav)" } },
        { "MissingFileIsLogged",        "@/missing.wav @/b.wav",                { "addLogLine(command line: no file or folder at @/missing.wav)", "addFile(@/b.wav)" } },
        { "OptionsAreNotFiles",         "-psn_0_1 -run",                        { "runMainFunction()" } },
        { "DotsInThePathResolve",       "@/music/../b.wav",                     { "addFile(@/b.wav)" } },
        { "FrameworkNoiseIsSkipped",    "-NSDocumentRevisionsDebugMode YES @/b.wav", { "addFile(@/b.wav)" } },
        { "TheLastOfTwoRecipesWins",    "@/one.recipe @/two.recipe",            { "selectRecipe(@/two.recipe, true)" } },
        { "RecipeInCapitals",           "@/THREE.RECIPE",                       { "selectRecipe(@/THREE.RECIPE, true)" } },
        { "FolderNamedRecipeIsNeither", "@/x.recipe",                           {} },
        { "MissingRecipeIsNotSelected", "@/none.recipe",                        { "addLogLine(command line: no file or folder at @/none.recipe)" } },
        { "RunStartsMain",              "-run",                                 { "runMainFunction()" } },
        { "RunInCapitals",              "-RUN",                                 { "runMainFunction()" } },
        { "RunOnlyOnce",                "-run -Run",                            { "runMainFunction()" } },
        { "QuotedRunIsNotRun",          "\"-run\"",                             {} },
        { "FilesThenRecipeThenRun",     "-run @/one.recipe @/b.wav",            { "addFile(@/b.wav)", "selectRecipe(@/one.recipe, true)", "runMainFunction()" } },
        { "ApostropheInAQuotedPath",    "\"@/it's.wav\"",                       { "addFile(@/it's.wav)" } },
    };

    class CommandLineTest : public testing::TestWithParam<CommandLineCase>
    {
    protected:
        CommandLineTest()
        {
            for (auto* name : { "a file.wav", "b.wav", "it's.wav", "one.recipe", "two.recipe", "THREE.RECIPE" })
                folder.getChildFile (name).replaceWithText ("x");

            folder.getChildFile ("x.recipe").createDirectory();
            folder.getChildFile ("music").createDirectory();
        }

        juce::String expand (const char* text) const
        {
            return juce::String (text).replace ("@", folder.getFolder().getFullPathName());
        }

        TemporaryFolder folder;
        FakeAppListener application;
        CommandLineHandler handler;
    };

    TEST_P (CommandLineTest, CallsTheApplicationInOrder)
    {
        const auto& testCase = GetParam();
        const auto text = expand (testCase.commandLine);

        handler.handle (text, application);

        juce::StringArray expected;

        for (auto* call : testCase.expectedCalls)
            expected.add (expand (call));

        EXPECT_EQ (application.getCalls(), expected);
        EXPECT_EQ (handler.getLastCommandLine(), text);
    }

    INSTANTIATE_TEST_SUITE_P (Table, CommandLineTest, testing::ValuesIn (commandLineCases),
                              [] (const testing::TestParamInfo<CommandLineCase>& param) { return std::string (param.param.name); });

    TEST (CommandLineText, QuotesArgumentsTheSplittingWouldBreak)
    {
        EXPECT_EQ (makeCommandLineText ({ "/a b.wav", "/c.wav", "/it's.wav", "-run", "/say \"hi\".wav" }),
                   "\"/a b.wav\" /c.wav \"/it's.wav\" -run /say \"hi\".wav");
        EXPECT_EQ (makeCommandLineText ({}), "");
    }

    TEST (CommandLineText, ArgumentsSurviveTheRoundTrip)
    {
        TemporaryFolder folder;
        const auto blank = folder.getChildFile ("with blank.wav"), apostrophe = folder.getChildFile ("it's here.wav");
        blank.replaceWithText ("x");
        apostrophe.replaceWithText ("x");

        FakeAppListener application;
        CommandLineHandler handler;
        handler.handle (makeCommandLineText ({ blank.getFullPathName(), apostrophe.getFullPathName() }), application);

        const juce::StringArray expected { blank.getFullPathName(), apostrophe.getFullPathName() };
        EXPECT_EQ (application.getCallsOf ("addFile"), expected);
    }

    TEST (KeepAbsolutePath, KeepsOnlyPathsFromTheRoot)
    {
        EXPECT_EQ (keepAbsolutePath ("/tmp/a.wav"), "/tmp/a.wav");
        EXPECT_EQ (keepAbsolutePath ("//server/share"), "//server/share");
        EXPECT_EQ (keepAbsolutePath ("a.wav"), "");
        EXPECT_EQ (keepAbsolutePath ("C:/music/a.wav"), "");
        EXPECT_EQ (keepAbsolutePath ("\\music\\a.wav"), "");
        EXPECT_EQ (keepAbsolutePath (""), "");
    }
}
