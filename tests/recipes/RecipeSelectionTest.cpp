/*
 * Exercises recipe selection with fake listeners and prompts but a real look-and-feel, comparing
 * the exact lists of recorded calls. The palette tests pass hand-made headers straight to the
 * palette functions. The fixture's tests write a signed recipe file, show it and read back what
 * reached the views, the prompts, the log and the colours. Palettes are told apart by index: 0 is
 * the fallback, 3 is set before each fixture test and 5 belongs to the valid recipe, so a palette
 * that was kept, reset or applied gives a different result.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "recipes/RecipeSelection.h"
#include "support/FakeAppListener.h"
#include "support/FakePrompts.h"
#include "support/FakeViews.h"
#include "support/TestEnvironment.h"
#include "ui/TNLookAndFeel.h"
#include "RecipeFixtures.h"

namespace
{
    using namespace recipes_testing;
    using testing_support::FakeAlertPrompt;
    using testing_support::FakeAppListener;
    using testing_support::FakeInterfaceUserListener;
    using testing_support::TemporaryFolder;

    // A void name gives an object without the property at all, which is a different input from a
    // void header. The returned var takes over the reference-counted object.
    juce::var headerWithPalette (const juce::var& name)
    {
        auto* object = new juce::DynamicObject();

        if (! name.isVoid())
            object->setProperty ("palette", name);

        return object;
    }

    // Alpha is dropped and the case lowered, so the result compares directly with the palette
    // table's comma-separated text.
    juce::StringArray paletteTexts (const TNLookAndFeel& lookAndFeel)
    {
        juce::StringArray texts;

        for (const auto& colour : lookAndFeel.getPalette())
            texts.add (colour.toDisplayString (false).toLowerCase());

        return texts;
    }

    // The index is not checked and must lie within RecipePalettes.
    juce::StringArray expectedTexts (int index)
    {
        return juce::StringArray::fromTokens (juce::String (RecipePalettes[(size_t) index].colours).toLowerCase(), ",", {});
    }

    TEST (RecipePalettes, AHeaderNamesItsPaletteLetterForLetter)
    {
        // Going through the whole table also catches a name entered twice, since one name cannot
        // be found at two indexes.
        for (int i = 0; i < (int) RecipePalettes.size(); ++i)
            EXPECT_EQ (findRecipePalette (headerWithPalette (RecipePalettes[(size_t) i].name)), i) << RecipePalettes[(size_t) i].name;

        // A missing property, a wrong letter case, an unknown name and a void header all end at
        // index 0, which is a real palette and not an error value.
        EXPECT_EQ (findRecipePalette (headerWithPalette ({})), 0);
        EXPECT_EQ (findRecipePalette (headerWithPalette ("clean slate")), 0);
        EXPECT_EQ (findRecipePalette (headerWithPalette ("mint cream")), 0);
        EXPECT_EQ (findRecipePalette (headerWithPalette ("No Such Palette")), 0);
        EXPECT_EQ (findRecipePalette ({}), 0);
        // This ties the fallback index to the look-and-feel's own default colours; reordering the
        // table would break it.
        EXPECT_EQ (RecipePalettes[0].colours, juce::String (TNLookAndFeel::defaultPaletteText));
    }

    TEST (RecipePalettes, ApplyingOneColoursTheLookAndFeelThenTheViews)
    {
        TNLookAndFeel lookAndFeel;
        FakeInterfaceUserListener view;
        ListenerArray<InterfaceUserListener> views;
        views.add (&view);

        // The comparison runs inside the view's callback, so it fails if the views are told before
        // the new colours are set. It is removed before the next call, which ends at palette 0 and
        // not 8.
        view.onCall = [&] (const juce::String&) { EXPECT_EQ (paletteTexts (lookAndFeel), expectedTexts (8)); };
        applyRecipePalette (views, headerWithPalette ("Blueberry Slate"), &lookAndFeel);
        EXPECT_EQ (view.getCalls(), juce::StringArray ("applyPalette()"));
        view.onCall = nullptr;

        // The misspelt name replaces palette 8 with the default; it does not leave the earlier
        // colours standing.
        applyRecipePalette (views, headerWithPalette ("blueberry slate"), &lookAndFeel);
        EXPECT_EQ (paletteTexts (lookAndFeel), expectedTexts (0));
    }

    //==============================================================================
    class RecipeSelectionTest : public ::testing::Test
    {
    protected:
        // Palette 3 is neither the fallback nor the palette of the recipes used below, so an
        // unwanted change in either direction shows.
        RecipeSelectionTest()
        {
            app.add (&appFake);
            views.add (&viewFake);
            lookAndFeel.setPalette (juce::StringArray::fromTokens (RecipePalettes[3].colours, ",", {}));
        }

        juce::File recipeFile (const RecipeSpec& spec, const TestKey& key)
        {
            return writeRecipe (temp.getChildFile ("r.recipe"), spec, key);
        }

        TemporaryFolder temp;
        FakeAppListener appFake;
        ListenerArray<AppListener> app;
        FakeInterfaceUserListener viewFake;
        ListenerArray<InterfaceUserListener> views;
        FakeAlertPrompt prompts;
        TNLookAndFeel lookAndFeel;
        // Members are initialised in the order of their declaration, so this one must follow the
        // lists and prompts it is built from. Only the built-in test key is given as known, and
        // the fake store holds no user key.
        RecipeSelection selection { app, views, prompts, { juce::String (getTestKeys().builtIn.getSpice()) } };
    };

    TEST_F (RecipeSelectionTest, AValidRecipeFillsTheViewsInOrder)
    {
        RecipeSpec spec;
        spec.palette = "Mint Cream";
        spec.functions = "main,onAbout";
        spec.chef = "kitchen";
        spec.title = "Loudness";

        selection.showRecipe (recipeFile (spec, getTestKeys().builtIn).getFullPathName(), &lookAndFeel);

        // The order is part of the expectation: the palette comes first and the file properties
        // are cleared last.
        const juce::StringArray expected {
            "applyPalette()",
            "setRecipeInfo(kitchen, Loudness, A recipe for tests, Press Start)",
            "setRecipeFunctions(main,onAbout)",
            "setRecipeAsset()",
            "closeCookbook()",
            "removeAllFileProperties()"
        };
        EXPECT_EQ (viewFake.getCalls(), expected);
        EXPECT_EQ (paletteTexts (lookAndFeel), expectedTexts (5));
        EXPECT_TRUE (prompts.getCalls().isEmpty());
        EXPECT_TRUE (appFake.getLogLines().isEmpty());
    }

    TEST_F (RecipeSelectionTest, ARejectedRecipeLeavesTheViewsAndPaletteAsTheyWere)
    {
        struct Case { juce::String path; juce::String message; };
        RecipeSpec spec;
        spec.palette = "Mint Cream";

        // A valid recipe followed by zero bytes (sparse) to one byte past the cap: refused unread.
        const auto big = writeRecipe (temp.getChildFile ("big.recipe"), spec, getTestKeys().builtIn);
        ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), maxRecipeFileBytes + 1), 0);

        // The first case is soundly signed, but by a key that is not known here. A relative path
        // gets the same message as a missing file.
        const Case cases[] {
            { recipeFile (spec, getTestKeys().user).getFullPathName(), "recipe spice is not known !" },
            { temp.getChildFile ("missing.recipe").getFullPathName(), "recipe has no flavour ! :(" },
            { "not/absolute.recipe", "recipe has no flavour ! :(" },
            { big.getFullPathName(), "recipe file is larger than 16.0 MB: not read ! :(" },
        };

        for (const auto& c : cases)
        {
            // The fakes collect calls, so they are emptied for each case to let the lists below be
            // compared whole.
            viewFake.clearCalls();
            appFake.clearCalls();
            prompts.clearCalls();

            selection.showRecipe (c.path, &lookAndFeel);

            EXPECT_EQ (prompts.getCalls(), juce::StringArray ("showMessage(warning, korvantix.app, " + c.message + ", )"));
            EXPECT_EQ (appFake.getLogLines(), juce::StringArray ("set recipe error: " + c.message));
            // Clearing the file properties is the one call the views get on a refusal. The
            // recipe's palette is not applied although its header names one.
            EXPECT_EQ (viewFake.getCalls(), juce::StringArray ("removeAllFileProperties()"));
            EXPECT_EQ (paletteTexts (lookAndFeel), expectedTexts (3));
        }
    }

    TEST_F (RecipeSelectionTest, SelectingNoneShowsNoRecipeAndKeepsThePalette)
    {
        // An empty path is a deselection, not a failed load: no prompt appears, and no palette
        // call is made.
        selection.showRecipe ({}, &lookAndFeel);

        const juce::StringArray expected {
            "setRecipeInfo(, no recipe selected, , )",
            "setRecipeFunctions()",
            "setRecipeAsset()",
            "closeCookbook()",
            "removeAllFileProperties()"
        };
        EXPECT_EQ (viewFake.getCalls(), expected);
        EXPECT_EQ (paletteTexts (lookAndFeel), expectedTexts (3));
        EXPECT_TRUE (prompts.getCalls().isEmpty());
    }
}
