// The default recipes are assembled from their own sources and the shared
// helpers: the committed, signed files must be their assembly, and the tool
// that assembles them is run here as it is built.

#include "RecipeRunTesting.h"
#include "support/CommandRunner.h"
#include "support/TestEnvironment.h"
#include "TestSigning.h"

#include <gtest/gtest.h>

namespace
{
    using namespace recipes_testing;
    using recipe_runs::packagedRecipe;

    // The outcome of one run of the assembler. The tests tell three exit codes apart: 0 when the
    // recipes are written or in step, 1 when a recipe differs or the sources cannot be assembled,
    // 2 when the tool is called without arguments.
    struct ToolRun
    {
        int exitCode = -1;
        juce::String output;
    };

    // Standard output and errors come back as one text, output first, so a test finds a message
    // whichever stream carried it, and an empty text means that both were silent.
    ToolRun runAssembler (const juce::StringArray& arguments)
    {
        juce::StringArray words { KORVANTIX_RECIPE_ASSEMBLER };
        words.addArray (arguments);
        const auto result = testing_support::runCommand (words);
        return { result.exitCode, result.output + result.errors };
    }

    // Reads the bytes undecoded, so that a comparison sees the line ends exactly as they are on
    // disk.
    std::string readBytes (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return { static_cast<const char*> (data.getData()), data.getSize() };
    }

    const juce::File recipesFolder (KORVANTIX_RECIPES_FOLDER);

    // Goes on searching behind each match in the original text, so what is put in is not searched
    // again: "\n" can become "\r\n" without running on for ever. The text to replace must not be
    // empty, since a match of no length would leave the position where it is.
    std::string replacedAll (const std::string& text, const std::string& what, const std::string& with)
    {
        std::string result;

        for (size_t at = 0;;)
        {
            const auto found = text.find (what, at);
            // Without a further match, found is npos and substr cuts the huge count down to the
            // end of the text: the tail is added here, before the return below.
            result += text.substr (at, found - at);

            if (found == std::string::npos)
                return result;

            result += with;
            at = found + what.size();
        }
    }
}

TEST (DefaultRecipeSources, EveryCommittedRecipeIsTheAssemblyOfItsSources)
{
    // With --check the tool only compares. Without it, this test would write into the committed
    // folder instead of reporting that a recipe is out of step.
    const auto check = runAssembler ({ "--check", recipesFolder.getFullPathName() });
    EXPECT_EQ (check.exitCode, 0) << check.output;
    // A check that finds no difference prints nothing, so any stray message fails here as well.
    EXPECT_EQ (check.output, "");

    // A recipe that carries shared helpers without a source would be a copy
    // that nothing keeps in step.
    for (const auto& recipe : recipesFolder.findChildFiles (juce::File::findFiles, false, "*.recipe"))
    {
        const auto text = recipe.loadFileAsString();

        if (text.contains ("// ---- shared helpers ----"))
        {
            EXPECT_TRUE (recipesFolder.getChildFile ("source/" + recipe.getFileNameWithoutExtension() + ".js").existsAsFile())
                << recipe.getFileName() << " has no source";
        }
    }

    // What the program carries is the committed file.
    for (const auto& source : recipesFolder.getChildFile ("source").findChildFiles (juce::File::findFiles, false, "*.js"))
    {
        // Goes by the sources, so a committed recipe that has none is not compared here. The
        // source "source/x.js" belongs to "x.recipe" one folder up.
        const auto name = source.getFileNameWithoutExtension() + ".recipe";
        EXPECT_EQ (packagedRecipe (name), recipesFolder.getChildFile (name).loadFileAsString()) << name;
    }
}

namespace
{
    // GoogleTest builds the fixture anew for each test, so each starts with an empty folder. A
    // test lays out shared/ and source/ in it, runs the tool on the folder and finds the recipes
    // beside the two.
    class RecipeAssembler : public ::testing::Test
    {
    protected:
        // The name may lead into a subfolder, which is created first. The bytes are written as
        // given, so a test decides the line ends and can write text that is not UTF-8; an existing
        // file is replaced.
        juce::File write (const juce::String& name, const std::string& bytes) const
        {
            const auto file = folder.getChildFile (name);
            EXPECT_TRUE (file.getParentDirectory().createDirectory());
            EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
            return file;
        }

        /** A header with an empty flavour, and code that includes what is named. */
        static std::string source (const std::string& title, const std::string& body, const std::string& lineEnd = "\n")
        {
            return "header={" + lineEnd + "\t\"title\": \"" + title + "\"," + lineEnd + "\t\"flavour\": \"\"," + lineEnd
                 + "\t\"uuid\": \"0123456789abcdef0123456789abcdef\"" + lineEnd + "};" + lineEnd + body;
        }

        // Without checkOnly the tool may write recipes into the folder; with it, the folder must
        // stay as it is.
        ToolRun assemble (bool checkOnly = false) const
        {
            juce::StringArray arguments;

            if (checkOnly)
                arguments.add ("--check");

            arguments.add (folder.getFolder().getFullPathName());
            return runAssembler (arguments);
        }

        testing_support::TemporaryFolder folder;
    };

    // Takes text with bare line feeds only: a "\r\n" in it would come out as "\r\r\n".
    std::string withCrLf (const std::string& text)
    {
        return replacedAll (text, "\n", "\r\n");
    }
}

TEST_F (RecipeAssembler, WritesEachRecipeWithItsHelpersInlineAndCrLfAfterEveryLine)
{
    write ("shared/helpers.js", "// F\u00fcr alle\nfunction helper()\n{\n    return 1;\n}\n");
    // No line feed ends this helper, yet the recipe expected below has one after "var more = 2;",
    // so a following line could not run into it.
    write ("shared/more.js", "var more = 2;");
    write ("source/one.js", source ("Eins", "function main() { helper(); }\n\n//@include shared/helpers.js\n//@include shared/more.js\n"));
    // A source checked out with CR LF gives the same bytes; blanks after the name do not count.
    write ("source/two.js", source ("Zwei", "//@include shared/helpers.js  \r\nfunction main() {}", "\r\n"));

    const auto run = assemble();
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("2 of 2 recipes assembled anew")) << run.output;

    // Each include line gives way to the helper's text at that very place: behind main in
    // one.recipe, before it in two.recipe.
    EXPECT_EQ (readBytes (folder.getChildFile ("one.recipe")),
               withCrLf (source ("Eins", "function main() { helper(); }\n\n// F\u00fcr alle\nfunction helper()\n{\n    return 1;\n}\n"
                                         "var more = 2;\n")));
    EXPECT_EQ (readBytes (folder.getChildFile ("two.recipe")),
               withCrLf (source ("Zwei", "// F\u00fcr alle\nfunction helper()\n{\n    return 1;\n}\nfunction main() {}\n")));
    // What the tool has just written must pass its own check.
    EXPECT_EQ (assemble (true).exitCode, 0);
}

TEST_F (RecipeAssembler, ASignedRecipeStaysAsItIsUntilItsSourcesChange)
{
    write ("shared/helpers.js", "function helper() {}\n");
    write ("source/one.js", source ("Eins", "//@include shared/helpers.js\n"));
    write ("source/two.js", source ("Zwei", "function main() {}\n"));
    ASSERT_EQ (assemble().exitCode, 0);

    // Signing fills the flavour in; that alone is no difference.
    const auto one = folder.getChildFile ("one.recipe");
    const auto two = folder.getChildFile ("two.recipe");
    const auto signedOne = replaced (readBytes (one), "\"flavour\": \"\"", "\"flavour\": \"U0lHTkVE\"");
    // A flavour unlike the first one, so that a mix-up of the two recipes would show in the bytes.
    const auto signedTwo = replaced (readBytes (two), "\"flavour\": \"\"", "\"flavour\": \"T1RIRVI=\"");
    write ("one.recipe", signedOne);
    write ("two.recipe", signedTwo);

    auto run = assemble();
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("0 of 2 recipes assembled anew")) << run.output;
    EXPECT_EQ (readBytes (one), signedOne);
    EXPECT_EQ (assemble (true).output, "");

    // A helper changes: the check names the recipe that includes it and the
    // first line that differs, and writes nothing.
    write ("shared/helpers.js", "function helper() { return 2; }\n");
    run = assemble (true);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains (one.getFullPathName() + " differs from its assembly from line 6")) << run.output;
    EXPECT_FALSE (run.output.contains (two.getFullPathName())) << run.output;
    EXPECT_EQ (readBytes (one), signedOne);

    // Assembling writes that recipe anew, with an empty flavour to sign, and
    // leaves the other one's signature alone.
    run = assemble();
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("assembled " + one.getFullPathName() + " (its flavour is empty: sign it again)")) << run.output;
    // The expected text comes from source() and so has an empty flavour: the old one must not be
    // carried over to changed code.
    EXPECT_EQ (readBytes (one), withCrLf (source ("Eins", "function helper() { return 2; }\n")));
    EXPECT_EQ (readBytes (two), signedTwo);

    // A recipe edited by hand is a difference too, and a missing one is named.
    write ("two.recipe", replaced (signedTwo, "main", "mine"));
    ASSERT_TRUE (one.deleteFile());
    run = assemble (true);
    EXPECT_EQ (run.exitCode, 1);
    // Both findings come from a single run, so the check must go on after the first recipe it
    // objects to.
    EXPECT_TRUE (run.output.contains (two.getFullPathName() + " differs from its assembly from line 6")) << run.output;
    EXPECT_TRUE (run.output.contains (one.getFullPathName() + " is missing")) << run.output;
    EXPECT_FALSE (one.exists());
}

TEST_F (RecipeAssembler, RefusesSourcesItCannotAssembleAndWritesNothing)
{
    struct Case
    {
        const char* name;
        std::string source;
        const char* reason;     // a part of the message
    };

    write ("shared/helpers.js", "function helper() {}\n");
    write ("shared/nested.js", "//@include shared/helpers.js\n");
    // This file exists, so "shared/../outside.js" is refused for its name and not for want of a
    // file.
    write ("outside.js", "function outside() {}\n");

    // Each source has one thing wrong, and the reason must match, so a case cannot pass because of
    // some other failure. The byte 0xff occurs in no UTF-8 text.
    const Case cases[] {
        { "missing helper",      source ("A", "//@include shared/none.js\n"),       "cannot read" },
        { "name leaving",        source ("A", "//@include shared/../outside.js\n"), "no plain name" },
        { "absolute name",       source ("A", "//@include /etc/hostname\n"),        "no plain name" },
        { "home name",           source ("A", "//@include ~/helpers.js\n"),         "no plain name" },
        { "nested include",      source ("A", "//@include shared/nested.js\n"),     "shared helpers include nothing" },
        { "signed source",       replaced (source ("A", ""), "\"flavour\": \"\"", "\"flavour\": \"QUJD\""), "must be empty" },
        { "no flavour",          replaced (source ("A", ""), "\t\"flavour\": \"\",\n", ""), "must be empty" },
        { "no header",           "function main() {}\n",                             "no readable header" },
        { "byte-order mark",     "\xef\xbb\xbf" + source ("A", ""),                    "byte-order mark" },
        { "lone carriage return", source ("A", "var a = 1;\rvar b = 2;\n"),          "carriage return" },
        { "not UTF-8",           source ("A", "// \xff\n"),                           "not UTF-8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Overwrites the same file each round, so the folder holds one source only and the exit
        // code can come from no other.
        const auto file = write ("source/broken.js", c.source);
        const auto run = assemble();
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains (c.reason)) << run.output;
        EXPECT_FALSE (folder.getChildFile ("broken.recipe").exists());
        EXPECT_EQ (assemble (true).exitCode, 1);
    }
}

TEST_F (RecipeAssembler, NamesItsUsageAndAFolderWithoutSources)
{
    EXPECT_EQ (runAssembler ({}).exitCode, 2);
    EXPECT_TRUE (runAssembler ({ "--check" }).output.startsWith ("usage:"));

    // Nothing was written to the folder, so it has no sources: that counts as a failure, not as a
    // check with nothing to object to.
    const auto empty = assemble (true);
    EXPECT_EQ (empty.exitCode, 1);
    EXPECT_TRUE (empty.output.contains ("no recipe sources")) << empty.output;
}
