// Removing a trusted publisher key through the settings view, over the real
// "spices" store file: the other key stays byte for byte, the removed key's
// recipes are refused, and a cancelled removal changes nothing.

#include "TestSigning.h"
#include "recipes/RecipeSignature.h"
#include "ui/SettingsTestSupport.h"

namespace
{
    using namespace recipes_testing;
    using namespace settings_testing;

    // Whole files are compared as raw bytes, so a change in layout or key order counts as a
    // difference as well as a changed value.
    juce::MemoryBlock readBytes (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    std::string signedBy (const TestKey& key, const std::string& chef)
    {
        TestRecipe recipe;
        recipe.chef = chef;
        // The chef and spice go in before payload() is called, because the digest covers their
        // header lines. Setting either one afterwards would leave a flavour that no longer fits
        // the text.
        recipe.spice = key.getSpice();
        recipe.flavour = key.signValue (recipe.payload());
        return recipe.text();
    }

    TEST_F (SettingsView, RemovingATrustedKeyLeavesTheOtherAndRefusesItsRecipes)
    {
        const auto& keys = getTestKeys();
        const auto testerSpice = fromUtf8 (keys.user.getSpice());
        const auto otherSpice = fromUtf8 (keys.builtIn.getSpice());
        app.stores.setValue ("spices", "tester-pub", testerSpice);
        app.stores.setValue ("spices", "other-pub", otherSpice);
        // The refresh comes after both keys are stored, since the row for "tester-pub" is looked
        // up in the view further down.
        view.timerCallback();

        ListenerArray<AppListener> storeListeners;
        storeListeners.add (&app);
        // One verifier serves every check below, so a changed answer comes from the changed store
        // and not from a newly built verifier.
        const RecipeVerifier verifier (storeListeners, {});
        auto verify = [&] (const std::string& text)
        {
            bool unknown = false;
            juce::String id;
            juce::var header;
            return verifier.verifyRecipe (fromUtf8 (text), unknown, id, header, false, false);
        };

        const auto testerRecipe = signedBy (keys.user, "tester");
        const auto otherRecipe = signedBy (keys.builtIn, "other");
        // Both recipes have to pass first. Otherwise the refusal at the end could have a cause
        // other than the removal.
        ASSERT_EQ (verify (testerRecipe), "");
        ASSERT_EQ (verify (otherRecipe), "");

        const auto storeFile = home.getDataFolder().getChildFile ("spices.json");
        const auto before = readBytes (storeFile);
        auto& removeButton = row<VarPropertyComponent> ("tester-pub").getRemoveButton();

        click (removeButton);
        EXPECT_EQ (prompts.front ("okCancel").message, "Remove 'tester-pub'?");
        prompts.answerOkCancel (false);
        EXPECT_EQ (readBytes (storeFile), before);
        EXPECT_EQ (verify (testerRecipe), "");

        // Earlier calls are dropped so that the count of "refreshCookbook" covers the confirmed
        // removal alone.
        app.clearCalls();
        click (removeButton);
        prompts.answerOkCancel (true);

        // The file now holds exactly what a store with the other key alone holds.
        TemporaryFolder reference;
        // The expected bytes are written by NamedStores itself, so the test needs no copy of the
        // JSON layout.
        NamedStores referenceStores ([&] { return reference.getFolder(); }, {});
        ASSERT_TRUE (referenceStores.setValue ("spices", "other-pub", otherSpice));
        EXPECT_EQ (readBytes (storeFile), readBytes (reference.getChildFile ("spices.json")));

        // The recipe text is the same one that passed before; only the stored key has gone.
        EXPECT_EQ (verify (testerRecipe), RecipeVerifier::unknownSpice);
        EXPECT_EQ (verify (otherRecipe), "");
        EXPECT_EQ (app.countCallsOf ("refreshCookbook"), 1);

        view.timerCallback();
        EXPECT_EQ (findOfType<VarPropertyComponent> (view, "tester-pub"), nullptr);
        EXPECT_EQ (row<VarPropertyComponent> ("other-pub").getText(), otherSpice);
    }
}
