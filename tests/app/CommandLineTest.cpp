/*
 * Tests how a command line becomes calls on the application, and how a list of arguments turns
 * into text and back. The table-driven part makes a folder of small files for each case, puts its
 * path in for "@", hands the text to a handler and compares the recorded calls. The later tests do
 * without that fixture: joining and splitting are checked as a pair, splitting alone on hand-typed
 * text, then both together with a handler on real files, and last the rule for absolute paths.
 */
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
        // Written the way the fake listener records its calls. An empty list means that the line
        // must cause no call at all, not even a log line.
        std::vector<const char*> expectedCalls;
    };

    // Calls come in a fixed order, whatever the order typed: files first, then the recipe, then
    // the main function. So "-run @/one.recipe @/b.wav" gives addFile, selectRecipe,
    // runMainFunction.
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
        { "RunInQuotesIsRun",           "\"-run\"",                             { "runMainFunction()" } },
        { "RunWithItsQuotesIsNotRun",   "\"\\\"-run\\\"\"",
                                        { "addLogLine(command line: not an absolute path, ignored: \"-run\")" } },
        { "FilesThenRecipeThenRun",     "-run @/one.recipe @/b.wav",            { "addFile(@/b.wav)", "selectRecipe(@/one.recipe, true)", "runMainFunction()" } },
        { "ApostropheInAQuotedPath",    "\"@/it's.wav\"",                       { "addFile(@/it's.wav)" } },
    };

    // gtest builds a new fixture for each case, so the recorded calls and the handler's last
    // command line never carry over from one row to the next.
    class CommandLineTest : public testing::TestWithParam<CommandLineCase>
    {
    protected:
        CommandLineTest()
        {
            // "missing.wav" and "none.recipe" are left out on purpose: their cases expect the log
            // line for a path where nothing exists.
            for (auto* name : { "a file.wav", "b.wav", "it's.wav", "one.recipe", "two.recipe", "THREE.RECIPE" })
                folder.getChildFile (name).replaceWithText ("x");

            // Has to exist as a folder. Without it the case would get the "no file or folder" log
            // line instead of showing that such a folder is neither added nor selected.
            folder.getChildFile ("x.recipe").createDirectory();
            // Serves two cases: a folder passed to addFile as it is, and the step through
            // "@/music/../b.wav".
            folder.getChildFile ("music").createDirectory();
        }

        // Applied to the command line and to the expected calls alike, so both name the same
        // files. The unquoted cases need a fixture path without blanks, since the splitter would
        // cut it there.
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

        // The comparison covers order, number and spelling, so an extra log line fails a case just
        // as a missing call does.
        EXPECT_EQ (application.getCalls(), expected);
        // The handler keeps the text as it was given, with its quotes and blanks, not the
        // arguments split from it.
        EXPECT_EQ (handler.getLastCommandLine(), text);
    }

    // gtest appends the returned name to the test's own, so each row's name must be unique and
    // hold only letters, digits and underscores.
    INSTANTIATE_TEST_SUITE_P (Table, CommandLineTest, testing::ValuesIn (commandLineCases),
                              [] (const testing::TestParamInfo<CommandLineCase>& param) { return std::string (param.param.name); });

    TEST (CommandLineText, EveryArgumentIsReadBackExactly)
    {
        // These lists are the hard ones for quoting. An argument that ends in a backslash would,
        // if written raw between double quotes, escape the closing quote. An empty argument has to
        // come back as one empty string, while the empty list has to come back with no argument.
        const juce::StringArray cases[] = {
            { "/a b.wav", "/c.wav", "-run" },
            { "/say \"hi\" to me.wav" },                          // blank and double quote together
            { "/it's \"both\".wav", "'", "\"", "\"\"" },
            { "/back\\slash\\", "\\", "\\\"", "/ends in a backslash\\" },
            { juce::String (juce::CharPointer_UTF8 ("/Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5.wav")) },
            { "-x", "--", "-run", "-/not a path" },
            { "/trailing blank ", "  /leading blanks", "/tab\there" },
            { "", "/after an empty one" },
            {},
        };

        for (const auto& arguments : cases)
        {
            const auto text = makeCommandLineText (arguments);
            SCOPED_TRACE (text);
            EXPECT_EQ (splitCommandLineText (text), arguments);
        }
    }

    TEST (CommandLineText, TextsTypedByHand)
    {
        struct Case { const char* text; juce::StringArray arguments; };
        // Pieces that touch join into one argument: "a b" in double quotes, 'c d' in single quotes
        // and a bare e give "a bc de". A quote left open runs to the end of the text, a backslash
        // outside quotes is an ordinary character, and blanks alone give no argument.
        const Case cases[] = {
            { "a  b", { "a", "b" } },
            { "\"a b\"'c d'e", { "a bc de" } },
            { "\"a \\x \\\\ \\\"\"", { "a \\x \\ \"" } },      // only \\ and \" are escapes
            { "'it\"s'", { "it\"s" } },
            { "\"open to the end", { "open to the end" } },
            { "back\\slash", { "back\\slash" } },
            { "  ", {} },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            EXPECT_EQ (splitCommandLineText (c.text), c.arguments);
        }
    }

    TEST (CommandLineText, ArgumentsSurviveTheRoundTrip)
    {
        TemporaryFolder folder;
        juce::StringArray paths;

        // "-dash.wav" is not taken for an option, because its full path begins with the folder and
        // not with the dash.
        for (auto* name : { "with blank.wav", "it's here.wav", "say \"hi\" there.wav", "back\\slash \".wav", "-dash.wav",
                            "trailing blank .wav" })
        {
            const auto file = folder.getChildFile (name);
            // The handler logs a path where nothing exists instead of adding it, so each file must
            // be there for its path to come back as a call.
            ASSERT_TRUE (file.replaceWithText ("x"));
            paths.add (file.getFullPathName());
        }

        // CharPointer_UTF8 states the encoding; juce::String expects plain ASCII from a bare char
        // pointer.
        const auto unicode = folder.getChildFile (juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x80\x94 take.wav")));
        ASSERT_TRUE (unicode.replaceWithText ("x"));
        paths.add (unicode.getFullPathName());

        FakeAppListener application;
        CommandLineHandler handler;
        auto arguments = paths;
        arguments.add ("-run");
        handler.handle (makeCommandLineText (arguments), application);

        // getCallsOf gives the arguments without the method's name, so the recorded paths compare
        // directly with the list, order included.
        EXPECT_EQ (application.getCallsOf ("addFile"), paths);
        EXPECT_EQ (application.getCallsOf ("runMainFunction").size(), 1);
    }

    TEST (KeepAbsolutePath, KeepsOnlyPathsFromTheRoot)
    {
        EXPECT_EQ (keepAbsolutePath ("/tmp/a.wav"), "/tmp/a.wav");
        EXPECT_EQ (keepAbsolutePath ("//server/share"), "//server/share");
        EXPECT_EQ (keepAbsolutePath ("a.wav"), "");
        // Neither a drive letter nor a leading backslash makes a path absolute here; only a
        // leading "/" does. The answer is then empty, just as for empty input.
        EXPECT_EQ (keepAbsolutePath ("C:/music/a.wav"), "");
        EXPECT_EQ (keepAbsolutePath ("\\music\\a.wav"), "");
        EXPECT_EQ (keepAbsolutePath (""), "");
    }
}
