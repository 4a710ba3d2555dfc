#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "recipes/NucleusFlavourVix.h"
#include "support/CoverImages.h"
#include "support/FakeAppListener.h"
#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"

namespace
{
    using namespace ui_testing;
    using namespace testing_support;

    bool isCoverRed (juce::Colour colour)
    {
        return colour.getRed() >= 230 && colour.getGreen() <= 40 && colour.getBlue() <= 40;
    }

    // The whole main view painted into an image: the selected recipe's stored
    // cover sits at the top right of the area below the header.
    TEST (MainViewCover, AppearsAtTheTopRightForTheSelectedRecipe)
    {
        ScopedTNLookAndFeel lookAndFeel;
        TemporaryFolder folder;
        FakeAppListener app;

        const auto content = folder.getChildFile ("content");
        const auto recipe = folder.getChildFile ("Cover test.recipe");
        ASSERT_TRUE (recipe.replaceWithText ("header={}"));
        const auto coverFile = content.getChildFile ("Cover test").getChildFile ("asset.png");
        ASSERT_TRUE (coverFile.getParentDirectory().createDirectory().wasOk());
        const auto png = encodePng (makeFilledImage (100, 300, juce::Colours::red));
        ASSERT_TRUE (coverFile.replaceWithData (png.getData(), png.getSize()));

        app.setStoreEntry ("allowed_folders", "content", content.getFullPathName());
        app.currentRecipePath = recipe.getFullPathName();

        InterfaceUser view;
        view.addApplicationListener (&app);
        view.stopTimer();
        view.setSize (1000, 700);

        view.setRecipeAsset ({});
        ASSERT_TRUE (runMessageLoopUntil ([&] { return view.getCoverView().getCurrentImage().isValid(); }, 20000));

        const auto snapshot = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        juce::Rectangle<int> red;

        for (int y = 0; y < snapshot.getHeight(); ++y)
            for (int x = 0; x < snapshot.getWidth(); ++x)
                if (isCoverRed (snapshot.getPixelAt (x, y)))
                    red = red.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : red.getUnion ({ x, y, 1, 1 });

        ASSERT_FALSE (red.isEmpty()) << "no cover painted";

        // A 12 % margin from the right and the top of the cover area.
        const auto area = view.getCoverView().getBounds();
        EXPECT_NEAR (red.getRight(), area.getRight() - 0.12 * area.getWidth(), 3.0) << red.toString();
        EXPECT_NEAR (red.getY(), area.getY() + 0.12 * area.getHeight(), 3.0) << red.toString();
        EXPECT_GT (red.getX(), area.getCentreX()) << red.toString();
        EXPECT_LT (red.getY(), area.getCentreY()) << red.toString();

        // Selecting a recipe without a cover takes it away.
        app.currentRecipePath = {};
        view.setRecipeAsset ({});
        const auto cleared = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        EXPECT_FALSE (isCoverRed (cleared.getPixelAt (red.getRight() - 2, red.getY() + 2)));
    }
}
