#include <gtest/gtest.h>

#include "TextRecording.h"
#include "UiTestSupport.h"
#include "recipes/NucleusFlavourVix.h"
#include "support/CoverImages.h"
#include "support/FakeAppListener.h"
#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"
#include "ui/TreeTool.h"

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

        // A 12 % margin from the right and the top of the cover area; the
        // frame, as wide as the display makes it, covers the cover's edge.
        const auto area = view.getCoverView().getBounds();
        const auto frameInside = view.getCoverView().getFrameThickness() / 2.0;
        EXPECT_NEAR (red.getRight(), area.getRight() - 0.12 * area.getWidth() - frameInside, 3.0) << red.toString();
        EXPECT_NEAR (red.getY(), area.getY() + 0.12 * area.getHeight() + frameInside, 3.0) << red.toString();
        EXPECT_GT (red.getX(), area.getCentreX()) << red.toString();
        EXPECT_LT (red.getY(), area.getCentreY()) << red.toString();

        // Selecting a recipe without a cover takes it away.
        app.currentRecipePath = {};
        view.setRecipeAsset ({});
        const auto cleared = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        EXPECT_FALSE (isCoverRed (cleared.getPixelAt (red.getRight() - 2, red.getY() + 2)));
    }

    //==============================================================================
    const juce::String gainInstructions ("Add audio files and press Start. The adjusted copies are written to this "
                                         "recipe's output folder with _gain added to their names; the originals are not changed.");

    /** The cover view's hint painted at a size, with the glyphs it drew. */
    struct PaintedHint
    {
        PaintedHint (NucleusFlavourVix& view, const juce::String& text)
            : image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true),
              context (image, text)
        {
            juce::Graphics g (context);
            view.paint (g);
        }

        juce::Image image;
        TextRecordingContext context;
    };

    // The area of the card the text is written in.
    juce::Rectangle<float> hintTextArea (const NucleusFlavourVix& view)
    {
        return view.getHintCard().reduced (15).toFloat();
    }

    TEST (CoverViewHint, BreaksBetweenWordsAndShowsAllOfTheText)
    {
        ScopedTNLookAndFeel lookAndFeel;
        const juce::String description ("Writes a copy of each audio file adjusted to -23 LUFS integrated loudness, with a "
                                        "look-ahead limiter holding the true peak at -1 dBTP where the gain needs it.");

        struct Case { const char* name; juce::String description, instructions, shown; };
        const Case cases[] = {
            { "instructions", description, gainInstructions, gainInstructions },
            { "description", description, {}, description },
            { "no recipe", {}, {}, "Select a recipe from the top-left cookbook menu" },
        };

        // The cover area of the program's first window (650 x 550) and of a larger one.
        for (const auto size : { juce::Point<int> (650, 372), juce::Point<int> (1000, 522) })
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String (c.name) + " at " + size.toString());
                NucleusFlavourVix view;
                view.setSize (size.x, size.y);
                view.setRecipeTexts ({}, "Audio gain", c.description, c.instructions);

                PaintedHint painted (view, c.shown);
                const auto lines = painted.context.lines();
                EXPECT_EQ (checkWholeWords (lines, c.shown), "") << lines.joinIntoString (" | ");
                EXPECT_TRUE (hintTextArea (view).expanded (1.0f).contains (painted.context.inkBounds()))
                    << painted.context.inkBounds().toString();

                for (const auto& glyph : painted.context.glyphs)
                    EXPECT_GE (glyph.fontHeight, 12.0f);
            }
        }
    }

    // A text too long for the card at the smallest size: as much as fits, in
    // whole words, then "…"; the main view offers the whole text as the item
    // tree's tooltip, since the tree lies over the cover view.
    TEST (CoverViewHint, AHintTooLongForItsCardIsReadWholeInTheTreesTooltip)
    {
        ScopedTNLookAndFeel lookAndFeel;
        FakeAppListener app;
        InterfaceUser view;
        view.addApplicationListener (&app);
        view.stopTimer();
        view.setSize (650, 550);

        const auto longText = juce::String::repeatedString ("Every take is measured and written again with the gain it needs. ", 40).trim();
        view.setRecipeInfo ({}, "Long", "Short.", longText);

        PaintedHint painted (view.getCoverView(), longText);
        EXPECT_EQ (checkWholeWords (painted.context.lines(), longText, true), "") << painted.context.lines().joinIntoString (" | ");
        EXPECT_TRUE (hintTextArea (view.getCoverView()).expanded (1.0f).contains (painted.context.inkBounds()));
        EXPECT_EQ (view.getFilesTree().getTooltip(), longText);

        // A hint that fits needs no tooltip, nor does a tree with items (no hint).
        view.setRecipeInfo ({}, "Gain", "Short.", gainInstructions);
        EXPECT_EQ (view.getFilesTree().getTooltip(), "");

        view.setRecipeInfo ({}, "Long", "Short.", longText);
        view.showCoverHint (false);
        EXPECT_EQ (view.getFilesTree().getTooltip(), "");
        view.showCoverHint (true);
        EXPECT_EQ (view.getFilesTree().getTooltip(), longText);

        // Room enough in a larger window.
        view.setSize (1600, 1200);
        EXPECT_EQ (view.getFilesTree().getTooltip(), "");
    }
}
