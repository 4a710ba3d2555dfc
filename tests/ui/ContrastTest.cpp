// Contrast as the eye meets it, in every palette a recipe can choose: text
// that carries a result (a file's name and verdict, the footer's recipe and
// status) stands at 4.5:1 or more against what it is painted on, and a
// disabled control's text and glyph at 3:1 or more. The colours are read
// from the pixels the look and feel paints, never from the palette's table.

#include "SettingsTestSupport.h"

#include "recipes/RecipeSelection.h"
#include "support/FakeAppListener.h"
#include "ui/InterfaceUser.h"
#include "ui/TreeItemComponent.h"
#include "ui/ValueTreeItem.h"

#include <map>

namespace
{
    using namespace ui_testing;
    using testing_support::FakeAppListener;
    using testing_support::TemporaryFolder;
    using testing_support::runMessageLoopUntil;

    double relativeLuminance (juce::Colour c)
    {
        const auto channel = [] (juce::uint8 value)
        {
            const auto v = value / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    }

    // WCAG 2's ratio, computed here on its own rather than with the program's.
    double wcagContrast (juce::Colour a, juce::Colour b)
    {
        const auto la = relativeLuminance (a), lb = relativeLuminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    /** Text as painted in an area: the ground is the colour most of its
        pixels have, the text the pixel that stands out most from it (the
        middle of a stroke, where anti-aliasing has left the text's own colour). */
    struct PaintedText
    {
        PaintedText (const juce::Image& image, juce::Rectangle<int> area)
        {
            std::map<juce::uint32, int> counts;
            area = area.getIntersection (image.getBounds());

            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    ++counts[image.getPixelAt (x, y).getARGB()];

            int most = 0;

            for (auto& [argb, n] : counts)
                if (n > most)
                    std::tie (ground, most) = std::make_pair (juce::Colour (argb), n);

            for (auto& [argb, n] : counts)
                if (wcagContrast (juce::Colour (argb), ground) > ratio)
                    ratio = wcagContrast (text = juce::Colour (argb), ground);
        }

        juce::Colour ground, text;
        double ratio = 1.0;
    };

    std::string describe (const PaintedText& painted)
    {
        return (painted.text.toDisplayString (false) + " on " + painted.ground.toDisplayString (false)
                + ": " + juce::String (painted.ratio, 2) + ":1").toStdString();
    }

    void collectRows (juce::Component& parent, juce::Array<ValueTreeItem::TreeItemComponent*>& rows)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* row = dynamic_cast<ValueTreeItem::TreeItemComponent*> (child))
                rows.add (row);

            collectRows (*child, rows);
        }
    }

    /** The row shown at that place from the top, or nullptr. */
    ValueTreeItem::TreeItemComponent* findRow (juce::Component& view, int index)
    {
        juce::Array<ValueTreeItem::TreeItemComponent*> rows;
        collectRows (view, rows);
        std::sort (rows.begin(), rows.end(), [&] (auto* a, auto* b) { return view.getLocalPoint (a, juce::Point<int>()).y
                                                                             < view.getLocalPoint (b, juce::Point<int>()).y; });
        return rows[index];
    }

    constexpr double resultText = 4.5, disabledControl = 3.0;

    /** The main view as the window shows it, its ticks driven by the test. */
    struct MainViewContrast : public ::testing::Test
    {
        MainViewContrast()
        {
            view.addApplicationListener (&app);
            view.stopTimer();
        }

        /** The view painted in a recipe's palette. */
        juce::Image paintIn (const RecipePalette& palette)
        {
            lookAndFeel.lookAndFeel.setPalette (juce::StringArray::fromTokens (palette.colours, ",", {}));
            view.applyPalette();
            return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        }

        ScopedTNLookAndFeel lookAndFeel;
        FakeAppListener app;
        InterfaceUser view;
    };

    TEST_F (MainViewContrast, ResultTextsInEveryPalette)
    {
        view.setSize (900, 550);
        view.setViewState (0, true);
        view.timerCallback();

        TemporaryFolder temp;
        juce::StringArray paths;

        for (auto* name : { "first take.wav", "second take.wav" })
        {
            ASSERT_TRUE (temp.getChildFile (name).replaceWithText ("x"));
            paths.add (temp.getChildFile (name).getFullPathName());
        }

        view.addFiles (paths, -1, -1);
        view.timerCallback();

        for (const auto& path : paths)
            view.setFileProperty (path, 0, "file_status", "outside: -19.4 LUFS, -0.2 dBTP");

        view.setRecipeInfo ("chef", "Dialogue-gated check", "", {});
        view.setMainMessage ("0 of 2 files within target");
        view.timerCallback();

        ASSERT_TRUE (runMessageLoopUntil ([&] { return findRow (view, 1) != nullptr && findRow (view, 1)->getWidth() > 0; }, 10000));
        dynamic_cast<ValueTreeItem*> (view.getRootItem().getSubItem (1))->setSelected (true, true);

        for (const auto& palette : RecipePalettes)
        {
            SCOPED_TRACE (palette.name);
            const auto image = paintIn (palette);

            for (int index : { 0, 1 })
            {
                SCOPED_TRACE (index == 1 ? "selected row" : "row");
                auto* row = findRow (view, index);
                ASSERT_NE (row, nullptr);
                const auto rowArea = view.getLocalArea (row, row->getLocalBounds());
                const auto name = PaintedText (image, view.getLocalArea (row, juce::Rectangle<int> (115, 8, 300, row->getHeight() - 16)));
                const auto status = PaintedText (image, view.getLocalArea (row, ValueTreeItem::TreeItemComponent::statusArea (row->getWidth(), row->getHeight())
                                                                                     .toNearestInt().reduced (0, 8)));
                EXPECT_GE (name.ratio, resultText) << "name: " << describe (name) << " in " << rowArea.toString();
                EXPECT_GE (status.ratio, resultText) << "status: " << describe (status);
            }

            for (auto* label : { "recipeNameLabel", "statusTextLabel" })
            {
                const auto painted = PaintedText (image, findChild (view, label)->getBounds().reduced (2));
                EXPECT_GE (painted.ratio, resultText) << label << ": " << describe (painted);
            }
        }
    }

    // The settings view's installer buttons, disabled for a tool that is
    // installed (Install) or not (Uninstall, Update).
    struct DisabledSettingsButtons : public settings_testing::SettingsView {};

    TEST_F (DisabledSettingsButtons, StandOutAtThreeToOneInEveryPalette)
    {
        ScopedTNLookAndFeel lookAndFeel;
        app.stores.setValue ("allowed_apps", "sox", "/usr/bin/sox");
        app.installerFiles = { "/r/install-sox.recipe", "/r/install-curl.recipe" };
        app.installerTools = { "sox", "curl" };
        app.installerTitles = { "SoX", "curl" };
        build();
        panel().setSectionOpen (1, true);
        view.resized();

        auto& installed = row<InstallerPropertyComponent> ("SoX");
        auto& missing = row<InstallerPropertyComponent> ("curl");
        ASSERT_FALSE (installed.getInstallButton().isEnabled());
        ASSERT_FALSE (missing.getUpdateButton().isEnabled());

        for (const auto& palette : RecipePalettes)
        {
            SCOPED_TRACE (palette.name);
            lookAndFeel.lookAndFeel.setPalette (juce::StringArray::fromTokens (palette.colours, ",", {}));
            const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);

            for (auto* button : { &installed.getInstallButton(), &missing.getUninstallButton(), &missing.getUpdateButton() })
            {
                const auto painted = PaintedText (image, view.getLocalArea (button, button->getLocalBounds()).reduced (2));
                EXPECT_GE (painted.ratio, disabledControl) << button->getButtonText() << ": " << describe (painted);
            }
        }
    }

    // Run, shown disabled while the selected recipe has no main (an installer):
    // its glyph and its caption.
    TEST_F (MainViewContrast, TheDisabledRunButtonInEveryPalette)
    {
        view.setSize (650, 550);
        view.setRecipeFunctions ("korvantix_install");
        view.setViewState (0, true);

        auto* run = dynamic_cast<juce::Button*> (findChild (view, "startButton"));
        ASSERT_NE (run, nullptr);
        ASSERT_FALSE (run->isEnabled());
        const auto area = run->getBounds();

        for (const auto& palette : RecipePalettes)
        {
            SCOPED_TRACE (palette.name);
            const auto image = paintIn (palette);

            const auto glyph = PaintedText (image, area.withTrimmedBottom (area.getHeight() / 2 + 4).reduced (2, 4));
            const auto caption = PaintedText (image, area.withTrimmedTop (area.getHeight() / 2 + 7).reduced (2, 0));
            EXPECT_GE (glyph.ratio, disabledControl) << "glyph: " << describe (glyph);
            EXPECT_GE (caption.ratio, disabledControl) << "caption: " << describe (caption);
        }
    }
}
