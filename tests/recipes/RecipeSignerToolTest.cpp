/*
 * Runs the signing tool as a separate process on recipes written to a temporary folder and judges
 * it by exit code, messages and the exact bytes it leaves behind. Each test gets a fresh PEM file
 * of the test key. Accepted output is compared with an independently signed text and, in the first
 * test, also passed to the program's verifier. Refusals must end with 1 and wrong usage with 2,
 * and neither may create an output file.
 */
#include <gtest/gtest.h>

#include "recipes/RecipeSignature.h"
#include "support/CommandRunner.h"
#include "support/TestEnvironment.h"
#include "TestSigning.h"


namespace
{
    using namespace recipes_testing;

    struct ToolRun
    {
        int exitCode = -1;
        juce::String output;
    };

    /** Runs the signing tool as it is built, with its output collected. */
    ToolRun runSigner (const std::vector<std::string>& arguments)
    {
        // The tool's own path has to be the first word; the arguments follow it.
        juce::StringArray words { KORVANTIX_RECIPE_SIGNER };

        for (const auto& argument : arguments)
            words.add (argument);

        const auto result = testing_support::runCommand (words);
        // Both streams are joined, so the tests need not know which one carries a message.
        // Standard output comes first, which matters where a test checks how the text starts.
        return { result.exitCode, result.output + result.errors };
    }

    // Raw bytes are compared because a conversion to text could hide changed line ends or invalid
    // UTF-8. The result of loading is not checked, so a file that cannot be read counts as empty.
    std::string readBytes (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return { static_cast<const char*> (data.getData()), data.getSize() };
    }

    class RecipeSignerTool : public ::testing::Test
    {
    protected:
        RecipeSignerTool()
        {
            // The tool reads its key from a file, so the PEM must be there before a test starts
            // the tool.
            key().writePem (pem);
        }

        static const TestKey& key()      { return getTestKeys().builtIn; }

        // The recipe names the signing key's spice and keeps its flavour empty, as the tool
        // demands. With CR LF line ends, a tool that normalised them would fail the byte
        // comparison.
        TestRecipe unsignedRecipe() const
        {
            TestRecipe recipe;
            recipe.spice = key().getSpice();
            recipe.lineEnd = "\r\n";
            return recipe;
        }

        juce::File write (const juce::String& name, const std::string& bytes) const
        {
            const auto file = folder.getChildFile (name);
            EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
            return file;
        }

        ToolRun sign (const juce::File& input, const juce::File& output) const
        {
            return runSigner ({ "--key", pem.getFullPathName().toStdString(), input.getFullPathName().toStdString(),
                                output.getFullPathName().toStdString() });
        }

        testing_support::TemporaryFolder folder;
        // The initialiser uses folder, which therefore has to be declared before it.
        juce::File pem = folder.getChildFile ("test-key.pem");
    };

    TEST_F (RecipeSignerTool, SignsARecipeThatTheVerifierAccepts)
    {
        const auto recipe = unsignedRecipe();
        const auto input = write ("in.recipe", recipe.text());
        const auto output = folder.getChildFile ("out.recipe");

        const auto run = sign (input, output);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The test key is not one of the program's own, so the tool says so but still signs and
        // ends with 0.
        EXPECT_TRUE (run.output.contains ("not one of the program's built-in spices")) << run.output;

        // Deterministic RSA: the tool's text is exactly what the independent
        // signer of these tests makes, the flavour inserted and nothing else.
        EXPECT_EQ (readBytes (output), recipe.signedText (key()));
        EXPECT_EQ (readBytes (input), recipe.text());

        const ListenerArray<AppListener> noStore;
        // With no listeners there is no user store, so the key passed here is the only one that
        // can make the recipe acceptable.
        const RecipeVerifier verifier (noStore, { key().getSpice() });
        // It starts as true so that the later check proves the verifier cleared it.
        bool spiceUnknown = true;
        juce::String recipeId;
        juce::var header;
        EXPECT_EQ (verifier.verifyRecipeFile (output, spiceUnknown, recipeId, header, false, true), "");
        EXPECT_EQ (recipeId, juce::String (recipe.uuid));
        EXPECT_FALSE (spiceUnknown);
    }

    TEST_F (RecipeSignerTool, SignsInPlaceWithoutAnOutputPath)
    {
        const auto recipe = unsignedRecipe();
        const auto file = write ("in.recipe", recipe.text());

        // Without a second path the signed text replaces the input file.
        const auto run = runSigner ({ "--key", pem.getFullPathName().toStdString(), file.getFullPathName().toStdString() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (readBytes (file), recipe.signedText (key()));
    }

    struct RefusalCase
    {
        const char* name;
        std::string text;
        const char* reason;   // a part of the message
    };

    TEST_F (RecipeSignerTool, RefusesRecipesItCannotSignAndWritesNothing)
    {
        // Each variant copies this signable recipe and spoils one thing, so the reason given can
        // only come from that change.
        const auto base = unsignedRecipe();
        auto alreadySigned = base;     alreadySigned.flavour = "QUJD";
        auto otherSpice = base;        otherSpice.spice = getTestKeys().user.getSpice();
        auto caseOfSpice = base;       caseOfSpice.spice = juce::String (key().getSpice()).toLowerCase().toStdString();
        auto upperUuid = base;         upperUuid.uuid = "0123456789ABCDEF0123456789ABCDEF";
        auto shortUuid = base;         shortUuid.uuid = "0123456789abcdef0123456789abcde";
        auto noTime = base;            noTime.time.reset();
        // This makes a text of one character, "0": the key is present and numeric, but its value
        // is refused.
        auto zeroTime = base;          zeroTime.time.emplace (1, '0');
        auto noFlavour = base;         noFlavour.flavour.reset();
        auto noChef = base;            noChef.chef.reset();

        const RefusalCase cases[] =
        {
            { "already signed",          alreadySigned.text(),  "not written as an empty text" },
            { "another key's spice",     otherSpice.text(),     "not the signing key's public spice" },
            { "spice in other case",     caseOfSpice.text(),    "not the signing key's public spice" },
            { "upper-case uuid",         upperUuid.text(),      "\"uuid\"" },
            { "uuid of 31 digits",       shortUuid.text(),      "\"uuid\"" },
            { "no time",                 noTime.text(),         "\"time\"" },
            { "time zero",               zeroTime.text(),       "\"time\"" },
            { "no flavour key",          noFlavour.text(),      "no \"flavour\" key" },
            { "no chef",                 noChef.text(),         RecipeVerifier::noChef },
            { "no header",               "function main() {}\n", "no readable header" },
            { "not UTF-8",               replaced (base.text(), "Lautheit", "Laut\xff"), "not UTF-8" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // The input is written anew for each case, while the output keeps one name; a file
            // left by any case would make the later checks fail too.
            const auto input = write ("in.recipe", c.text);
            const auto output = folder.getChildFile ("out.recipe");

            const auto run = sign (input, output);
            EXPECT_EQ (run.exitCode, 1);
            EXPECT_TRUE (run.output.contains (c.reason)) << run.output;
            EXPECT_FALSE (output.exists());
            // A refused recipe must also leave its input byte for byte as it was, including the
            // one that is not valid UTF-8.
            EXPECT_EQ (readBytes (input), c.text);
        }
    }

    TEST_F (RecipeSignerTool, RefusesAFileThatIsNoKeyAndWrongArguments)
    {
        const auto input = write ("in.recipe", unsignedRecipe().text());
        const auto output = folder.getChildFile ("out.recipe");
        // The marker lines are those of a private key, but the body is far too short to hold one,
        // so the tool has to judge the content and not the markers.
        const auto notAKey = write ("not-a-key.pem", std::string ("-----BEGIN ") + "PRIVATE KEY-----\nAAAA\n-----END " + "PRIVATE KEY-----\n");

        const auto badKey = runSigner ({ "--key", notAKey.getFullPathName().toStdString(), input.getFullPathName().toStdString(),
                                         output.getFullPathName().toStdString() });
        EXPECT_EQ (badKey.exitCode, 1);
        EXPECT_TRUE (badKey.output.contains ("no RSA private key")) << badKey.output;

        // A lone recipe path without a key is a usage error, told apart from a refusal by exit
        // code 2.
        const auto usage = runSigner ({ input.getFullPathName().toStdString() });
        EXPECT_EQ (usage.exitCode, 2);
        EXPECT_TRUE (usage.output.startsWith ("usage:")) << usage.output;
        // This covers both runs above, since both happen before it.
        EXPECT_FALSE (output.exists());
    }
}
