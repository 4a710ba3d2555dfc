/*
 * Drives TNLookAndFeel directly, without opening a window, and compares its answers and drawn
 * pixels with fixed expectations. The first two tests call its static functions, which work from
 * plain arguments. The others share a fixture that owns a look-and-feel and paints into in-memory
 * images, from which single pixels, alpha values or counts of matching pixels are read back. Those
 * images start fully transparent, so alpha above zero means that something was drawn. Order
 * matters inside several tests: a control is painted in one state, then disabled, toggled or made
 * read-only and painted again.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "app/IconGlyphTable.h"

namespace
{
    using namespace ui_testing;
    using Face = TNLookAndFeel::ButtonFace;
    using P = Face::Placement;

    // One row of the button face table: the inputs first, then the expected face. Which
    // expectations count depends on placement: topLeft is compared for P::at, area for the centred
    // placements, and P::text rows compare neither of them, nor size or colour.
    struct FaceCase
    {
        const char* name;
        const char* text;
        int width, height;
        bool toggled;
        P placement;
        juce::String glyph;
        float size;
        juce::Point<int> topLeft;
        juce::Rectangle<int> area;
        const char* caption;
        juce::uint32 colour;
    };

    TEST (TNLookAndFeelDrawing, ChoosesTheButtonFaceByNameBeforeText)
    {
        // The text colour handed to every call. Rows that expect t show that the glyph takes the
        // button's text colour; the others expect a colour of the face's own.
        const juce::uint32 t = 0xff888ea8;
        // The name decides before the text: startButton with INTERNAL_PropAddNew gets the Play
        // glyph, while anyButton with the same text falls through to Plus. Positions follow from
        // the sizes: an 18 pixel glyph in a 40 pixel wide button starts at (40 - 18) / 2 = 11, and
        // a 20 pixel one in 97 at 38, rounded down. The centredAtScale areas are the button less 4
        // pixels on each side, so 30 x 40 gives 22 x 32.
        const FaceCase cases[] =
        {
            { "startButton", "INTERNAL_PropAddNew", 97, 75, false, P::at, Glyphs::Play, 20, { 38, 19 }, {}, "Run", t },
            { "cancelButton", "cancel", 97, 75, false, P::at, Glyphs::Stop, 20, { 38, 19 }, {}, "Cancel", t },
            { "cancelButton", "abort", 97, 75, false, P::at, Glyphs::Stop, 20, { 38, 19 }, {}, "Abort", t },   // after one press
            { "onlineRecipesButton", "show more", 30, 40, true, P::centredAtScale, Glyphs::Cloud, 24, {}, { 4, 4, 22, 32 }, "", 0xff668cf4 },
            { "onlineRecipesButton", "show less", 30, 40, false, P::centredAtScale, Glyphs::Cloud, 24, {}, { 4, 4, 22, 32 }, "", 0x40000000 },
            { "filtermenuButton", "about", 40, 30, false, P::centredAtScale, Glyphs::Search, 22, {}, { 4, 4, 32, 22 }, "", 0xff000000 },
            { "menuButton", "menu", 30, 30, false, P::at, Glyphs::EllipsisV, 18, { 6, 6 }, {}, "", t },
            { "configButton", "config", 40, 30, false, P::at, Glyphs::Wrench, 18, { 11, 6 }, {}, "", t },
            { "aboutButton", "about", 30, 30, false, P::at, Glyphs::QuestionCircleO, 18, { 6, 6 }, {}, "", t },
            { "FilePropShow", "show", 20, 24, false, P::centred, Glyphs::FolderOpen, 16, {}, { 0, 0, 20, 24 }, "", t },
            { "FilePropRemove", "x", 20, 24, false, P::centred, Glyphs::Remove, 16, {}, { 0, 0, 20, 24 }, "", t },
            { "cookbookButton", "Open cookbook", 53, 53, false, P::centred, Glyphs::Bars, 18, {}, { 0, 0, 53, 53 }, "", t },
            { "anyButton", "INTERNAL_PropAddNew", 20, 20, false, P::centred, Glyphs::Plus, 16, {}, { 0, 0, 20, 20 }, "", t },
            { "StartButton", "okay", 80, 30, false, P::text, {}, 0, {}, {}, "", 0 },      // names compare with case
            { "dialogButton", "okay", 80, 30, false, P::text, {}, 0, {}, {}, "", 0 },
        };

        for (const auto& c : cases)
        {
            const auto face = TNLookAndFeel::chooseButtonFace (c.name, c.text, c.width, c.height, c.toggled, juce::Colour (t));
            // Several rows share a name, so the failure message carries the text as well.
            const auto where = juce::String (c.name) + " / " + c.text;

            EXPECT_EQ (face.placement, c.placement) << where;
            EXPECT_EQ (face.glyph, c.glyph) << where;
            EXPECT_EQ (face.caption, juce::String (c.caption)) << where;

            // A plain text button has no glyph, so the size, colour and position in its row are
            // only placeholders.
            if (c.placement == P::text)
                continue;

            EXPECT_EQ (face.size, c.size) << where;
            EXPECT_EQ (face.colour, juce::Colour (c.colour)) << where;

            if (c.placement == P::at)
                EXPECT_EQ (face.topLeft, c.topLeft) << where;
            else
                EXPECT_EQ (face.area, c.area) << where;
        }
    }

    TEST (TNLookAndFeelDrawing, FitsPlainButtonTextsBetween10And22)
    {
        // A text as wide as its button keeps the full 22, and 100 in 40 lands between the limits.
        // 300 in 50 stops at 10 instead of shrinking further. Widths below 15 go straight to 10,
        // so 14 and 15 pin both sides of that step, and the zero widths must still give a finite
        // height.
        struct Case { int textWidth, buttonWidth; float height; };
        const Case cases[] =
        {
            { 15, 100, 22.0f },     // exactly 15 pixels wide
            { 14, 100, 10.0f },     // narrower than 15
            { 0, 100, 10.0f },
            { 100, 100, 22.0f },
            { 100, 40, 14.117647f },
            { 300, 50, 10.0f },
            { 40, 0, 10.0f },       // a button without width
        };

        for (const auto& c : cases)
            EXPECT_NEAR (TNLookAndFeel::fitButtonTextHeight (c.textWidth, c.buttonWidth), c.height, 0.0001f) << c.textWidth << " in " << c.buttonWidth;
    }

    // Googletest builds a new fixture for each test, so colours or state changed in one test can't
    // reach the next.
    struct Drawing : public ::testing::Test
    {
        // Paints just one layer, background or text, so that a pixel can be attributed to it. The
        // last argument of both calls is false: the button is never drawn as pressed.
        juce::Image drawButton (juce::TextButton& button, bool highlighted, bool background)
        {
            // An image needs at least one pixel each way, hence the jmax for buttons without a
            // size. The final true clears the image, which the alpha checks rely on.
            juce::Image image (juce::Image::ARGB, juce::jmax (1, button.getWidth()), juce::jmax (1, button.getHeight()), true);
            juce::Graphics g (image);

            // The background colour passed here is transparent, so any fill that appears comes
            // from the button's own colours.
            if (background)
                laf().drawButtonBackground (g, button, {}, highlighted, false);
            else
                laf().drawButtonText (g, button, highlighted, false);

            return image;
        }

        /** The button's background and text, on the panel colour its views paint. */
        juce::Image drawWhole (juce::TextButton& button)
        {
            juce::Image image (juce::Image::ARGB, juce::jmax (1, button.getWidth()), juce::jmax (1, button.getHeight()), true);
            juce::Graphics g (image);
            // An opaque ground makes faded or half-transparent drawing blend into the colours a
            // user would see, which contrast needs. drawButton leaves it out because its callers
            // look at alpha.
            g.fillAll (laf().getPaletteColour (TNLookAndFeel::panel));
            laf().drawButtonBackground (g, button, {}, false, false);
            laf().drawButtonText (g, button, false, false);
            return image;
        }

        // Highest alpha in the image, from 0 to 255; 0 proves that a cleared image was left
        // untouched.
        static int maxAlpha (const juce::Image& image)
        {
            int alpha = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());
            return alpha;
        }

        TNLookAndFeel& laf()    { return scoped.lookAndFeel; }

        // Declared in the fixture so that it outlives the components, which are locals of the test
        // bodies.
        ScopedTNLookAndFeel scoped;
    };

    // A disabled button's text fades and its glyph keeps its colour; on a
    // button with a fill of its own neither goes below 3:1 against what it
    // stands on, and on a transparent one (the main view's icon buttons) the
    // glyph is its colour exactly.
    TEST_F (Drawing, DisabledTextsFadeAndGlyphsKeepTheirColourAsFarAsTheyStayReadable)
    {
        juce::Component parent;
        juce::TextButton menu ("menuButton"), plain ("dialogButton"), pale ("dialogButton"), run ("startButton");
        // The alpha byte is zero, so this button counts as transparent despite its RGB part.
        menu.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00161616));
        menu.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff888ea8));
        plain.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        plain.setButtonText ("okay");
        pale.setButtonText ("Install");     // white on the accent: the settings view's buttons
        run.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff009688));

        for (auto* b : { &menu, &plain, &pale, &run })
        {
            parent.addAndMakeVisible (b);
            b->setSize (80, 30);
        }

        // These two leave the common 80 x 30: the menu's size matches the 30 x 30 area searched
        // below, and run gets the size used for startButton in the face table.
        menu.setSize (30, 30);
        run.setSize (97, 75);
        // Baseline while still enabled: the text is close to opaque, so the later fading has
        // something to fade from.
        EXPECT_GT (maxAlpha (drawButton (plain, false, false)), 240);

        // The strongest contrast of any pixel against the ground the button stands on.
        const auto strongest = [this] (juce::TextButton& button)
        {
            const auto image = drawWhole (button);
            // The pixel next to the corner stands for the ground, so text and glyph must stay
            // clear of it.
            const auto ground = pixel (image, 1, 1);
            // A colour against itself has a contrast of 1, the lowest possible, so a button
            // showing nothing would report 1.
            double best = 1.0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    best = juce::jmax (best, TNLookAndFeel::contrastRatio (pixel (image, x, y), ground));

            return best;
        };

        // Has to be measured before the parent is disabled, as it is the reference for the fade.
        const auto enabledPlain = strongest (plain);
        // A JUCE component counts as enabled only if its parents are too, so one call disables all
        // four and covers the inherited case.
        parent.setEnabled (false);      // disabled through its parent

        // Only a few pixels need to match, because the antialiased edges of a glyph differ from
        // its full colour.
        EXPECT_GT (countPixelsNear (drawButton (menu, false, false), { 0, 0, 30, 30 }, juce::Colour (0xff888ea8), 4), 5);
        EXPECT_LT (strongest (plain), enabledPlain) << "a disabled text fades";

        for (auto* b : { &plain, &pale, &run })
            EXPECT_GE (strongest (*b), TNLookAndFeel::disabledControlContrast) << b->getName() << " " << b->getButtonText();
    }

    TEST_F (Drawing, OverlayShowsOnHoveredTransparentAndToggledButtons)
    {
        // 0x4c is 76 of 255, about 30 percent. The cast picks the 8-bit overload of withAlpha; a
        // plain int would be ambiguous with the float one.
        const auto overlay = laf().getPaletteColour (TNLookAndFeel::secondary).withAlpha ((juce::uint8) 0x4c);

        juce::TextButton transparent ("aboutButton"), solid ("startButton"), online ("onlineRecipesButton");
        transparent.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        // A toggled button uses its on colour, so both must be transparent for the toggled checks
        // below.
        transparent.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        online.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        online.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        solid.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff009688));

        for (auto* b : { &transparent, &solid, &online })
            b->setSize (30, 30);

        // The area is a single pixel, so a count of 1 means it matches. The tolerance absorbs
        // rounding, since ARGB images store colours multiplied by their alpha.
        EXPECT_EQ (countPixelsNear (drawButton (transparent, true, true), { 15, 15, 1, 1 }, overlay, 3), 1);
        EXPECT_EQ (pixel (drawButton (transparent, false, true), 15, 15).getAlpha(), 0);

        const auto idle = pixel (drawButton (solid, false, true), 15, 15);
        // 255 x 0.9 = 229.5, rounded up to 230.
        EXPECT_EQ (idle.getAlpha(), 230);                                       // alpha x 0.9
        EXPECT_NE (pixel (drawButton (solid, true, true), 15, 15), idle);      // contrasted, no overlay

        transparent.setToggleState (true, juce::dontSendNotification);
        EXPECT_EQ (countPixelsNear (drawButton (transparent, false, true), { 15, 15, 1, 1 }, overlay, 3), 1);

        // This button is the exception: even toggled and hovered it gets no overlay. Its toggle
        // state shows in the glyph colour instead, as the face table expects.
        online.setToggleState (true, juce::dontSendNotification);
        EXPECT_EQ (pixel (drawButton (online, true, true), 15, 15).getAlpha(), 0);

        // One pixel of width leaves no room for a background, so nothing may be drawn, even
        // hovered.
        juce::TextButton tiny ("startButton");
        tiny.setSize (1, 5);
        EXPECT_EQ (maxAlpha (drawButton (tiny, true, true)), 0);
    }

    TEST_F (Drawing, TextEditorsFillOnlyWhenEditable)
    {
        juce::TextEditor editor;
        editor.setSize (60, 20);

        // Starts from a cleared image on each call, so the read-only result can't contain pixels
        // of the editable one.
        const auto paintBackground = [&]
        {
            juce::Image image (juce::Image::ARGB, 60, 20, true);
            juce::Graphics g (image);
            laf().fillTextEditorBackground (g, 60, 20, editor);
            laf().drawTextEditorOutline (g, 60, 20, editor);
            return image;
        };

        auto image = paintBackground();
        EXPECT_EQ (pixel (image, 30, 10), juce::Colour (0xfff6f6f6));
        EXPECT_EQ (pixel (image, 30, 10 + 9), juce::Colour (0xfff6f6f6));    // no outline without focus
        // The line is translucent or blended, so only a range is checked: red above 177 and below
        // the 246 of the fill.
        EXPECT_GT (pixel (image, 30, 0).getRed(), 0xbb - 10);                 // the shadow line on top
        EXPECT_LT (pixel (image, 30, 0).getRed(), 0xf6);

        editor.setReadOnly (true);
        EXPECT_EQ (maxAlpha (paintBackground()), 0);
    }

    TEST_F (Drawing, TooltipsStayAwayFromTheMouse)
    {
        const juce::Rectangle<int> parent (0, 0, 1000, 800);

        // Near the lower right the tip must end left of and above the mouse; near the upper left
        // it starts 20 pixels right of and 5 below it.
        const auto lowerRight = laf().getTooltipBounds ("a tooltip text", { 900, 700 }, parent);
        EXPECT_LT (lowerRight.getRight(), 900);
        EXPECT_LT (lowerRight.getBottom(), 700);

        const auto upperLeft = laf().getTooltipBounds ("a tooltip text", { 100, 100 }, parent);
        EXPECT_EQ (upperLeft.getX(), 120);
        EXPECT_EQ (upperLeft.getY(), 105);

        // The last pixel of the parent is the tightest spot: the tip must still fit inside
        // completely.
        EXPECT_TRUE (parent.contains (laf().getTooltipBounds ("a tooltip text", { 999, 799 }, parent)));
    }

    TEST_F (Drawing, ProgressBarsAreLinearOrCircular)
    {
        // The bar keeps a reference to this variable, so it must be declared first. The drawn
        // progress comes from the argument of draw, not from here.
        double value = -1.0;
        juce::ProgressBar bar (value);
        const auto fore = laf().getPaletteColour (TNLookAndFeel::secondary);

        const auto draw = [&] (int w, int h, double progress)
        {
            juce::Image image (juce::Image::ARGB, w, h, true);
            juce::Graphics g (image);
            laf().drawProgressBar (g, bar, w, h, progress, {});
            return image;
        };

        // Half of 504 is 252, so x = 100 lies well inside the filled part and x = 400 well
        // outside.
        const auto half = draw (504, 12, 0.5);
        EXPECT_EQ (pixel (half, 100, 6), fore);
        EXPECT_EQ (pixel (half, 400, 6), laf().getPaletteColour (TNLookAndFeel::background));

        // Progress below zero means unknown, which is drawn as stripes. One row is counted: more
        // than 100 matching pixels show that stripes exist, fewer than 400 of 504 that gaps remain
        // between them.
        const auto stripes = draw (504, 12, -1.0);
        const auto stripeColour = laf().getPaletteColour (TNLookAndFeel::background).interpolatedWith (fore, 0.85f);
        const auto striped = countPixelsNear (stripes, { 0, 6, 504, 1 }, stripeColour, 6);
        EXPECT_GT (striped, 100);
        EXPECT_LT (striped, 400);

        const auto spinner = draw (20, 20, 0.3);
        EXPECT_EQ (pixel (spinner, 10, 10).getAlpha(), 0);       // a ring, not a bar
        EXPECT_GT (maxAlpha (spinner), 200);
    }

    TEST_F (Drawing, SmallAnswers)
    {
        juce::TreeView tree;
        EXPECT_EQ (laf().getTreeViewIndentSize (tree), 0);
        EXPECT_FALSE (laf().areLinesDrawnForTreeView (tree));
        // A section without a name takes no header space at all.
        EXPECT_EQ (laf().getPropertyPanelSectionHeaderHeight (""), 0);
        EXPECT_EQ (laf().getPropertyPanelSectionHeaderHeight ("Folders"), 40);
        EXPECT_EQ (laf().getPopupMenuFont().getHeight(), 18.0f);

        EXPECT_EQ (laf().createDocumentWindowButton (99), nullptr);
        // The caller owns the returned button, so the unique_ptr deletes it.
        std::unique_ptr<juce::Button> close (laf().createDocumentWindowButton (juce::DocumentWindow::closeButton));
        // Must be an ASSERT: the lines below dereference the pointer.
        ASSERT_NE (close, nullptr);
        EXPECT_EQ (close->getName(), "close");
        EXPECT_EQ (dynamic_cast<TNLookAndFeel::OSXWindowButton&> (*close).colour, juce::Colour (0xffff5d56));

        juce::SidePanel panel ("", 300, true);
        // The shape is three quarters of the title bar's height, allowing one pixel for its
        // outline.
        EXPECT_NEAR (laf().getSidePanelDismissButtonShape (panel).getBounds().getHeight(), 0.75f * (float) panel.getTitleBarHeight(), 1.0f);
    }
}
