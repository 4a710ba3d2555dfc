/*
 * Checks the main view around its item list: which parts are visible and enabled in a view state,
 * where they are placed, what is painted, and how texts, progress and buttons behave. The view
 * polls its listener for a running job and takes over messages and progress on timer ticks, so
 * tests stop the timer, change something and then tick by hand. The fake listener records the
 * calls it gets, which shows what the view asked of the application. Many tests run a table of
 * cases, often with a new view for each so that nothing carries over.
 */
#include <gtest/gtest.h>

#include "TextRecording.h"
#include "UiTestSupport.h"
#include "recipes/NucleusFlavourVix.h"
#include "recipes/SidePanelHeader.h"
#include "recipes/SidePanelList.h"
#include "support/FakeAppListener.h"
#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"
#include "ui/RunStateButton.h"
#include "ui/SettingsComponent.h"
#include "ui/TreeTool.h"

namespace
{
    using namespace ui_testing;
    using testing_support::FakeAppListener;
    using testing_support::runMessageLoopFor;

    // The view is declared last and so destroyed first, while the listener it was given and the
    // look and feel still exist.
    struct MainView : public ::testing::Test
    {
        MainView()
        {
            view.addApplicationListener (&app);
            view.stopTimer();   // ticks are driven by the tests
        }

        // A missing child is recorded as a failure and the view itself is returned in its place,
        // so the caller never gets a null reference.
        juce::Component& child (const juce::String& name)
        {
            auto* found = findChild (view, name);
            EXPECT_NE (found, nullptr) << name;
            return found != nullptr ? *found : view;
        }

        // The cast throws when the child has another type, also when the view stands in for a
        // missing one, and that fails the test at once.
        juce::Button& button (const juce::String& name)    { return dynamic_cast<juce::Button&> (child (name)); }
        juce::Label& label (const juce::String& name)      { return dynamic_cast<juce::Label&> (child (name)); }

        ScopedTNLookAndFeel lookAndFeel;
        FakeAppListener app;
        InterfaceUser view;
    };

    /** A main view of its own for one case of a table: in the items view,
        with those recipe functions, its ticks driven by the test. */
    struct FreshView
    {
        // State 0 is forced because a view already in that state ignores an unforced request; the
        // recipe's functions are set first, as the state's buttons depend on them.
        explicit FreshView (const char* functions)
        {
            view.addApplicationListener (&app);
            view.stopTimer();
            view.setRecipeFunctions (functions);
            view.setViewState (0, true);
        }

        FakeAppListener app;
        InterfaceUser view;
    };

    //==============================================================================
    const char* const stateComponents[] =
    {
        "startButton", "cancelButton", "menuButton", "progressBar", "cookbookButton", "recipeNameLabel",
        "statusTextLabel", "aboutButton", "configButton", "filesTreeView", "nucleusFlavourVix", "dialogComponent",
        "settingsComponent"
    };

    // The components whose enabled state the view state sets.
    const char* const enabledComponents[] =
    {
        "startButton", "cancelButton", "menuButton", "progressBar", "cookbookButton", "aboutButton",
        "configButton", "filesTreeView", "settingsComponent"
    };

    // The two name lists are joined by single spaces in the order of the component tables above;
    // the same names in another order would fail.
    struct ViewStateCase
    {
        int state;
        bool busy;
        const char* functions;
        const char* visible;
        const char* enabled;
    };

    TEST_F (MainView, ViewStatesSetVisibleAndEnabled)
    {
        // State 0 is the items view, 1 the settings, 2 the dialog. Visible and enabled are
        // independent: without onAbout the about button is hidden in the items view and yet still
        // enabled, and without main the start button stays visible but disabled.
        const ViewStateCase cases[] =
        {
            { 0, false, "main,onConfig,onAbout",
              "startButton menuButton progressBar cookbookButton recipeNameLabel statusTextLabel aboutButton configButton filesTreeView nucleusFlavourVix",
              "startButton menuButton progressBar cookbookButton aboutButton configButton filesTreeView" },
            { 0, true, "main,onConfig,onAbout",
              "cancelButton menuButton progressBar cookbookButton recipeNameLabel statusTextLabel aboutButton configButton filesTreeView nucleusFlavourVix",
              "cancelButton menuButton progressBar" },
            { 0, false, "",
              "startButton menuButton progressBar cookbookButton recipeNameLabel statusTextLabel filesTreeView nucleusFlavourVix",
              "menuButton progressBar cookbookButton aboutButton configButton filesTreeView" },
            // Whatever runs can be cancelled, also a recipe without main (an
            // installer's function, its help).
            { 0, true, "onAbout",
              "cancelButton menuButton progressBar cookbookButton recipeNameLabel statusTextLabel aboutButton filesTreeView nucleusFlavourVix",
              "cancelButton menuButton progressBar configButton" },
            { 1, false, "main,onConfig,onAbout", "startButton settingsComponent", "settingsComponent" },
            { 1, true, "", "cancelButton settingsComponent", "settingsComponent" },
            { 2, false, "main,onConfig,onAbout",
              "startButton menuButton progressBar cookbookButton recipeNameLabel statusTextLabel aboutButton configButton dialogComponent",
              "" },
            // Over an open dialog Cancel still works: no recipe can trap the user.
            { 2, true, "main",
              "cancelButton menuButton progressBar cookbookButton recipeNameLabel statusTextLabel dialogComponent", "cancelButton" },
        };

        for (const auto& c : cases)
        {
            // A new view for each row, so that a flag left by the row before cannot hide a missing
            // change.
            InterfaceUser fresh;
            fresh.setRecipeFunctions (c.functions);
            fresh.setBusy (c.busy);
            fresh.setViewState (c.state, true);

            juce::StringArray visible, enabled;

            // A child that cannot be found counts as not visible, so a renamed component shows up
            // as a missing name in the comparison.
            for (auto name : stateComponents)
                if (auto* component = findChild (fresh, name); component != nullptr && component->isVisible())
                    visible.add (name);

            for (auto name : enabledComponents)
                if (auto* component = findChild (fresh, name); component != nullptr && component->isEnabled())
                    enabled.add (name);

            // Labels a failure with its case, for example "0 busy onAbout".
            const auto where = juce::String (c.state) + (c.busy ? " busy " : " idle ") + c.functions;
            EXPECT_EQ (visible.joinIntoString (" "), juce::String (c.visible)) << where;
            EXPECT_EQ (enabled.joinIntoString (" "), juce::String (c.enabled)) << where;
            EXPECT_EQ (fresh.getViewState(), c.state);
        }
    }

    TEST_F (MainView, SameViewStateChangesNothingUnlessForced)
    {
        view.setRecipeFunctions ("main");
        view.setViewState (0, true);
        // Hidden behind the view's back, so that its return shows whether the state was applied
        // again.
        child ("menuButton").setVisible (false);

        view.setViewState (0, false);
        EXPECT_FALSE (child ("menuButton").isVisible());

        view.setViewState (0, true);
        EXPECT_TRUE (child ("menuButton").isVisible());
    }

    TEST_F (MainView, RecipeFunctionsWithoutMainLeaveStartAndCancelDisabled)
    {
        view.setRecipeFunctions ("onConfig");

        // Goes to the dialog state and back, because the return to the items view must not enable
        // the start button for a recipe that has no main.
        for (auto state : { 0, 2, 0 })
        {
            view.setViewState (state, true);
            EXPECT_FALSE (child ("startButton").isEnabled()) << state;
            EXPECT_FALSE (child ("cancelButton").isEnabled()) << state;
            EXPECT_FALSE (child ("aboutButton").isVisible()) << state;
        }
    }

    //==============================================================================
    struct LayoutCase
    {
        // Only the listed children are compared, so a size can name just the ones worth checking
        // there.
        int width, height;
        std::vector<std::pair<const char*, juce::Rectangle<int>>> expected;
    };

    TEST_F (MainView, LaysOutItsChildren)
    {
        // Positions follow from the size: the footer starts 115 above the bottom (400 gives 285,
        // 700 gives 585), and the file tree takes the height less 178 (222 and 522). At 100 by 100
        // this goes below zero: the label lies at -15 and the tree keeps height 0. Start and
        // cancel buttons share one place.
        const LayoutCase cases[] =
        {
            { 600, 400, { { "settingsComponent", { 0, 0, 600, 400 } }, { "menuButton", { 542, 11, 30, 30 } },
                          { "aboutButton", { 510, 11, 30, 30 } }, { "configButton", { 478, 11, 30, 30 } },
                          { "filesTreeView", { 10, 53, 580, 222 } }, { "cookbookButton", { 0, 0, 53, 53 } },
                          { "recipeNameLabel", { 18, 285, 467, 38 } }, { "statusTextLabel", { 18, 322, 467, 38 } },
                          { "startButton", { 485, 285, 97, 75 } }, { "cancelButton", { 485, 285, 97, 75 } },
                          { "progressBar", { 20, 376, 560, 8 } }, { "nucleusFlavourVix", { 0, 53, 600, 222 } },
                          { "dialogComponent", { 300, 195, 0, 0 } } } },
            { 1000, 700, { { "menuButton", { 942, 11, 30, 30 } }, { "filesTreeView", { 10, 53, 980, 522 } },
                           { "recipeNameLabel", { 18, 585, 867, 38 } }, { "statusTextLabel", { 18, 622, 867, 38 } },
                           { "startButton", { 885, 585, 97, 75 } }, { "progressBar", { 20, 676, 960, 8 } },
                           { "nucleusFlavourVix", { 0, 53, 1000, 522 } } } },
            { 100, 100, { { "filesTreeView", { 10, 53, 80, 0 } }, { "recipeNameLabel", { 18, -15, 0, 38 } },
                          { "nucleusFlavourVix", { 0, 53, 100, -78 } } } },
        };

        for (const auto& c : cases)
        {
            view.setSize (c.width, c.height);

            for (const auto& [name, bounds] : c.expected)
            {
                const auto actual = child (name).getBounds();
                // A component keeps no negative size; the layout asks for one only where it is not clamped.
                const auto wanted = bounds.getHeight() < 0 ? bounds.withHeight (0) : bounds;
                // The table keeps the computed height of -78 for the smallest size, while the
                // component itself reports 0, so the adjusted value is compared.
                EXPECT_EQ (actual, wanted) << name << " at " << c.width << "x" << c.height;
            }
        }
    }

    TEST (MainViewDialog, PlacesTheDialogByItsContentSize)
    {
        struct Case { int W, H, J, K; juce::Rectangle<int> expected; };
        // The ratio is content area to view area: 800 x 600 in 1000 x 700 gives 480,000 / 700,000,
        // about 0.69, and fills the view. Smaller content is centred, five pixels above the
        // middle: 500 x 300 lands at (1000 - 500) / 2 = 250 and (700 - 300) / 2 - 5 = 195. The
        // room is 960 x 650 here, and content that exceeds it one way gets 18 more the other way.
        const Case cases[] =
        {
            { 1000, 700, 500, 300, { 250, 195, 500, 300 } },    // small: centred at its own size
            { 1000, 700, 800, 600, { 0, 0, 1000, 700 } },       // ratio about 0.69: fills the view
            { 1000, 700, 990, 100, { 20, 286, 960, 118 } },     // wider than the room: 18 more for a scroll bar
            { 1000, 700, 300, 660, { 341, 20, 318, 650 } },     // taller than the room
            { 1000, 700, 955, 640, { 0, 0, 1000, 700 } },       // ratio 0.873
            { 1000, 700, 960, 10, { 20, 331, 960, 28 } },       // exactly the available width counts as wider
            { 600, 400, 0, 0, { 300, 195, 0, 0 } },             // no content: ratio 0
            { 0, 0, 10, 10, { 20, 20, 0, 0 } },                 // no view: nothing available
        };

        for (const auto& c : cases)
            EXPECT_EQ (InterfaceUser::placeDialog (c.W, c.H, c.J, c.K), c.expected) << c.W << "x" << c.H << " " << c.J << "x" << c.K;
    }

    TEST_F (MainView, DialogOpenedAndClosedSwitchViewStates)
    {
        view.setRecipeFunctions ("main");
        view.setViewState (0, true);
        // The content gets its size before the dialog opens, since its bounds are worked out from
        // it. 500 x 300 in 1000 x 700 is the first row of the placement table.
        view.getDialogView().getComponentsView().setSize (500, 300);
        view.setSize (1000, 700);

        view.dialogOpened();
        EXPECT_EQ (view.getViewState(), 2);
        EXPECT_TRUE (view.getDialogView().isVisible());
        EXPECT_EQ (view.getDialogView().getBounds(), juce::Rectangle<int> (250, 195, 500, 300));

        // Closing leads back to the items view and not just to a hidden dialog, so the file tree
        // has to be visible again.
        view.dialogClosed();
        EXPECT_EQ (view.getViewState(), 0);
        EXPECT_FALSE (view.getDialogView().isVisible());
        EXPECT_TRUE (view.getFilesTree().isVisible());
    }

    //==============================================================================
    TEST_F (MainView, PaintsTheFooterCardAndDividersFromThePalette)
    {
        view.setViewState (0, true);
        juce::Image image (juce::Image::ARGB, 600, 400, true);
        {
            // The inner scope ends the graphics context, and with it the drawing, before any pixel
            // is read.
            juce::Graphics g (image);
            // Calling paint directly draws the view's own background, card and lines without its
            // children, which would cover some of the sampled points.
            view.paint (g);
        }

        const auto palette = lookAndFeel.lookAndFeel.getPalette();
        EXPECT_EQ (pixel (image, 300, 200), palette[4]);                    // background
        EXPECT_EQ (pixel (image, 100, 300), palette[3]);                    // footer card
        EXPECT_EQ (pixel (image, 18, 285), palette[3]);                     // squared upper-left corner
        EXPECT_EQ (pixel (image, 482, 355), palette[3]);                    // squared right end
        EXPECT_NE (pixel (image, 18, 359), palette[3]);                     // the rounded lower-left corner
        // The header line is a single row at y = 52, just above the file tree at 53; the row
        // before it is still background.
        EXPECT_EQ (pixel (image, 300, 52), palette[3]);                     // header line
        EXPECT_EQ (pixel (image, 300, 51), palette[4]);

        // 0x26 of 255 is about 15 percent: the divider is the card colour moved that far towards
        // palette entry 1. The tolerance of 2 below allows for rounding when it is blended.
        const auto divider = palette[3].interpolatedWith (palette[1], 0x26 / 255.0f);
        EXPECT_EQ (countPixelsNear (image, { 100, 322, 1, 1 }, divider, 2), 1);   // divider under the name row
        // One row further down is plain card colour again, so the divider is exactly one pixel
        // high there.
        EXPECT_EQ (pixel (image, 100, 323), palette[3]);
    }

    TEST_F (MainView, PaintsNothingInTheSettingsState)
    {
        view.setViewState (1, true);
        juce::Image image (juce::Image::ARGB, 600, 400, true);
        {
            juce::Graphics g (image);
            view.paint (g);
        }

        // The image starts out fully transparent, so all 240,000 pixels still being so proves that
        // nothing was drawn, not even the background.
        EXPECT_EQ (countPixelsNear (image, { 0, 0, 600, 400 }, juce::Colour(), 0), 600 * 400);
        EXPECT_TRUE (view.getSettingsView().isVisible());
        EXPECT_FALSE (view.getFilesTree().isVisible());
    }

    TEST_F (MainView, AppliesThePaletteToLabelsAndIconButtons)
    {
        // Gives just the first palette entry, which is the one the texts use. The six hex digits
        // carry no alpha, and the colour comes out opaque.
        lookAndFeel.lookAndFeel.setPalette ({ "123456" });
        // Hands the palette's colours on to the children, including the text colour a label uses
        // while it is edited.
        view.applyPalette();

        EXPECT_EQ (label ("statusTextLabel").findColour (juce::Label::textColourId), juce::Colour (0xff123456));
        EXPECT_EQ (label ("recipeNameLabel").findColour (juce::Label::textWhenEditingColourId), juce::Colour (0xff123456));
        EXPECT_EQ (button ("cookbookButton").findColour (juce::TextButton::textColourOnId), juce::Colour (0xff123456));
        EXPECT_EQ (button ("menuButton").findColour (juce::TextButton::textColourOffId), juce::Colour (0xff123456));
        // The start button keeps its own white text.
        EXPECT_EQ (button ("startButton").findColour (juce::TextButton::textColourOffId), juce::Colours::white);
    }

    TEST_F (MainView, ShowsTheRecipeInfo)
    {
        // A status has to be showing first, or the empty text expected below would prove nothing.
        // Setting the recipe info clears it without waiting for a tick.
        view.setMainMessage ("old status");
        view.timerCallback();
        view.setRecipeInfo ("chef", "Loudness", "Measures", "Drop files");

        EXPECT_EQ (label ("recipeNameLabel").getText(), "Loudness");
        EXPECT_EQ (label ("statusTextLabel").getText(), "");
        EXPECT_EQ (view.getCoverView().getHintText(), "Drop files");

        // With an empty hint the description takes its place; with both given, as above, the hint
        // wins.
        view.setRecipeInfo ("chef", "Other", "Only a description", "");
        EXPECT_EQ (view.getCoverView().getHintText(), "Only a description");

        view.setRecipeAsset ("cover.png");
        EXPECT_EQ (view.getCoverView().getRequestedAsset(), "cover.png");
    }

    //==============================================================================
    TEST_F (MainView, FirstTickReadsTheOnlineChoiceAndAppliesThePalette)
    {
        // The stored text is read as a number: "2" counts as set and is written back as "1", while
        // "abc" and the empty text count as 0 and are written back as "0". The toggle is on
        // exactly when 0 is stored.
        struct Case { const char* setting; bool toggle; const char* text; const char* stored; };
        const Case cases[] = { { "2", false, "show more", "1" }, { "abc", true, "show less", "0" }, { "", true, "show less", "0" } };

        for (const auto& c : cases)
        {
            FakeAppListener fake;
            fake.setSettingValue ("show_more_recipes", c.setting);
            InterfaceUser fresh;
            // Stopped before the listener is added, so that the first tick with a listener is the
            // one the test makes.
            fresh.stopTimer();
            fresh.addApplicationListener (&fake);

            fresh.timerCallback();
            // The second tick must add nothing: the single setSetting call and the single rebuild
            // below show that this work is done once.
            fresh.timerCallback();

            auto& toggle = fresh.getCookbookHeader().getOnlineToggle();
            EXPECT_EQ (toggle.getToggleState(), c.toggle) << c.setting;
            EXPECT_EQ (toggle.getButtonText(), juce::String (c.text)) << c.setting;
            EXPECT_EQ (fake.getCallsOf ("setSetting"), juce::StringArray ("show_more_recipes, " + juce::String (c.stored))) << c.setting;
            EXPECT_EQ (fresh.getCookbookList().getNumRebuilds(), 1) << c.setting;
            // Once by the view's first tick, once by the list's rebuild.
            EXPECT_EQ (fake.getCallsOf ("getSetting"),
                       juce::StringArray ("show_more_recipes", "show_more_recipes")) << c.setting;
        }
    }

    TEST_F (MainView, TimerFollowsTheRunningJob)
    {
        view.setRecipeFunctions ("main,onConfig,onAbout");
        view.setViewState (0, true);

        // The view is not told about the run. It asks the listener on its tick, so the flag has no
        // effect until then.
        app.jobRunning = true;
        view.timerCallback();
        // The answer comes back through the reference, so the variable starts with the opposite of
        // what is expected.
        bool busy = false;
        view.isBusy (busy);
        EXPECT_TRUE (busy);
        EXPECT_TRUE (child ("cancelButton").isVisible());
        EXPECT_FALSE (child ("startButton").isVisible());
        EXPECT_FALSE (child ("filesTreeView").isEnabled());

        app.jobRunning = false;
        view.timerCallback();
        EXPECT_TRUE (child ("startButton").isVisible());
        EXPECT_TRUE (child ("startButton").isEnabled());
    }

    // The footer follows the run in every view state and whatever is
    // selected: a first start's own work can hold the message thread until
    // the run's first dialog is up, and the timer sees the run only then.
    TEST_F (MainView, EveryRunShowsAUsableCancelHoweverItsFirstTickFindsTheView)
    {
        // For selectedMeanwhile null means that no other recipe is selected, while an empty text
        // means that one without any functions is.
        struct Case { const char* name; const char* functions; bool dialogFirst; const char* selectedMeanwhile; };
        const Case cases[] = {
            { "dialog open before the tick", "main", true, nullptr },
            { "dialog open before the tick, no main (an installer's run)", "", true, nullptr },
            { "items view, no main", "onConfig", false, nullptr },
            { "another recipe selected while it runs", "main", false, "onAbout" },
            { "dialog open, another recipe selected", "main", true, "" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            FreshView one (c.functions);
            auto& fake = one.app;
            auto& fresh = one.view;

            fake.jobRunning = true;

            // Opens the dialog before the view has noticed the run, so the first tick finds it in
            // state 2 and must still swap the footer buttons there.
            if (c.dialogFirst)
                fresh.dialogOpened();

            fresh.timerCallback();

            if (c.selectedMeanwhile != nullptr)
            {
                // The new recipe may lack main, but Cancel belongs to the run and not to the
                // selection, so it has to stay usable after the next tick.
                fresh.setRecipeFunctions (c.selectedMeanwhile);
                fresh.timerCallback();
            }

            auto* cancel = findChild (fresh, "cancelButton");
            auto* start = findChild (fresh, "startButton");
            // These stop the test on a missing button, because the lines after them use the
            // pointers.
            ASSERT_NE (cancel, nullptr);
            ASSERT_NE (start, nullptr);
            EXPECT_EQ (fresh.getViewState(), c.dialogFirst ? 2 : 0);
            EXPECT_TRUE (cancel->isVisible());
            EXPECT_TRUE (cancel->isEnabled());
            EXPECT_FALSE (start->isVisible());

            // The dialog may still be open when the run ends. Start must take its place back there
            // too; whether it is enabled is not asked, as that depends on the state and the
            // recipe.
            fake.jobRunning = false;
            fresh.timerCallback();
            EXPECT_FALSE (cancel->isVisible());
            EXPECT_TRUE (start->isVisible());
        }
    }

    TEST_F (MainView, ButtonsCallTheApplicationAndComeBackWithTheTimer)
    {
        view.setRecipeFunctions ("main,onConfig,onAbout");
        view.setViewState (0, true);

        // Calls the handler directly, so each button reaches it even when hidden or disabled, and
        // the press check tested further down plays no part.
        for (auto name : { "startButton", "configButton", "aboutButton", "cancelButton" })
            view.buttonClicked (&button (name));

        EXPECT_EQ (app.countCallsOf ("runMainFunction"), 1);
        EXPECT_EQ (app.countCallsOf ("runConfigFunction"), 1);
        EXPECT_EQ (app.countCallsOf ("runAboutFunction"), 1);
        EXPECT_EQ (app.countCallsOf ("stopAllJobs"), 1);
        // A press disables the button until a tick has looked at the job, so a second press cannot
        // start the recipe twice in between.
        EXPECT_FALSE (child ("startButton").isEnabled());

        // Every recipe button pressed and no job seen running: the next tick
        // in the items view enables them again.
        view.timerCallback();
        EXPECT_TRUE (child ("startButton").isEnabled());
        EXPECT_TRUE (child ("aboutButton").isEnabled());
        EXPECT_TRUE (child ("configButton").isEnabled());

        // In the dialog view the disabled start button is left alone.
        view.setViewState (2, true);
        view.timerCallback();
        EXPECT_EQ (view.getViewState(), 2);
        EXPECT_FALSE (child ("startButton").isEnabled());
    }

    // Run and Cancel take turns in one place: a press made before one took
    // the other's place, or just after, was meant for the other and does
    // nothing. The press counts from when the user made it (the display
    // server's stamp), however late the program gets to it.
    TEST_F (MainView, AFooterButtonIgnoresAPressMadeBeforeOrJustAfterItTookTheOthersPlace)
    {
        struct Case
        {
            const char* name;
            bool runEnds;           // Run takes Cancel's place; else Cancel takes Run's
            int madeAfterMs;        // when the press was made, after the swap
            bool fromDisplay;       // an input the display server stamped; else the program's own click
            bool acts;
        };

        // A press from the display made 0.6 s after the swap acts. One made 0.2 s after it does
        // not, nor does any made before it, however old. A click by the program itself carries no
        // press time and acts at once.
        const Case cases[] = {
            { "Run pressed at once",                    true,   0,      true,   false },
            { "Run pressed after 0.2 s",                true,   200,    true,   false },
            { "Run pressed 0.3 s before the swap",      true,   -300,   true,   false },
            { "Run pressed 3 s before the swap",        true,   -3000,  true,   false },
            { "Run pressed after 0.6 s",                true,   600,    true,   true },
            { "Cancel pressed after 0.2 s",             false,  200,    true,   false },
            { "Cancel pressed 0.15 s before the swap",  false,  -150,   true,   false },
            { "Cancel pressed after 0.6 s",             false,  600,    true,   true },
            { "Run clicked by the program at once",     true,   0,      false,  true },
        };

        // Near the server clock's wrap: times on either side of it compare as they were made.
        for (const std::uint32_t swap : { 2'000'000u, 0xffffff00u })
        {
            // With the second swap time the clock is 256 ms from its wrap: a press 600 ms later is
            // stamped 344, smaller than the swap's own time, and must still count as later.
            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.name + std::string (" at ") + std::to_string (swap));
                FreshView one ("main");
                auto& fake = one.app;
                auto& fresh = one.view;

                ui_testing::FakeInputClock clock;
                // Ten seconds before the swap, so that whatever the buttons note while the view is
                // set up lies well outside the times in the table.
                clock.now = swap - 10'000u;
                auto& start = dynamic_cast<RunStateButton&> (*findChild (fresh, "startButton"));
                auto& cancel = dynamic_cast<RunStateButton&> (*findChild (fresh, "cancelButton"));
                // Both gates read the same clock, so the swap and the press are measured against
                // one time that the test controls.
                start.gate.clock = cancel.gate.clock = &clock;

                // In a Cancel case the job already runs but no tick has seen it yet, so Run is
                // still showing and the tick at the swap time brings Cancel.
                fake.jobRunning = ! c.runEnds;

                // For Run to take Cancel's place, Cancel must be showing first: one tick sees the
                // job running, then the job ends and the tick at the swap time brings Run back.
                if (c.runEnds)
                {
                    fake.jobRunning = true;
                    fresh.timerCallback();
                    fake.jobRunning = false;
                }

                clock.now = swap;
                fresh.timerCallback();

                auto& pressed = c.runEnds ? start : cancel;
                // The button must be visible and enabled, or a press without effect would say
                // nothing about its timing.
                ASSERT_TRUE (pressed.isVisible());
                ASSERT_TRUE (pressed.isEnabled());

                // Handled long after, whenever it was made.
                clock.now = swap + 5'000u;

                // A negative offset turns into a large unsigned number and the sum wraps, so -300
                // gives the swap time less 300 as intended.
                if (c.fromDisplay)
                    clock.press = swap + (std::uint32_t) c.madeAfterMs;

                // The event carries the present time, not the time of the press. A button that
                // went by the event would get the early presses wrong.
                const auto when = juce::Time::getCurrentTime();
                const auto press = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f },
                                                     juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                                     &pressed, &pressed, when, { 5.0f, 5.0f }, when, 1, false);
                pressed.mouseDown (press);
                // The release moves by one pixel but stays on the button, so it still completes a
                // click.
                pressed.mouseUp (press.withNewPosition (juce::Point<float> (6.0f, 5.0f)));

                EXPECT_EQ (fake.countCallsOf (c.runEnds ? "runMainFunction" : "stopAllJobs"), c.acts ? 1 : 0);
            }
        }
    }

    TEST_F (MainView, StatusTextsShowTheNewestAndAFullQueueDropsTheNewest)
    {
        view.setMainMessage ("first");
        view.setMainMessage ("second");
        view.timerCallback();
        EXPECT_EQ (label ("statusTextLabel").getText(), "second");

        // The tick above emptied the queue, so all 999 places are free: texts 0 to 998 fit and
        // text 999 finds no room. The newest one kept is therefore "text 998".
        for (int i = 0; i < 1000; ++i)
            view.setMainMessage ("text " + juce::String (i));

        view.timerCallback();
        EXPECT_EQ (label ("statusTextLabel").getText(), "text 998");
    }

    // A run's last message often names the folder it wrote to: at the
    // footer's size in the first window it is read whole, on up to two lines
    // broken between words; one too long even at the smallest height ends
    // with an ellipsis and is read whole in the tooltip.
    TEST_F (MainView, TheStatusLineIsReadWholeOnTwoLinesOrInItsTooltip)
    {
        // This size gives the status label 467 by 38 pixels, the room the cases are judged
        // against.
        view.setSize (600, 400);
        auto& status = label ("statusTextLabel");

        struct Case { juce::String text; bool fits; };
        const Case cases[] = {
            { "Done", true },
            { "Audio gain: wrote 2 of 2 files to /tmp/kx-test/korvantix.app_data/output/Audio gain", true },
            { "3 of 4 files within target, 1 still failing: too quiet by 1.1 LU (see the report)", true },
            { juce::String::repeatedString ("Audio gain: wrote 2 of 2 files to the output folder ", 4).trim(), false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            view.setMainMessage (c.text);
            view.timerCallback();
            // The label keeps the full text even when it cannot draw it, so shortening happens on
            // painting and the tooltip can show the rest.
            ASSERT_EQ (status.getText(), c.text);

            juce::Image image (juce::Image::ARGB, status.getWidth(), status.getHeight(), true);
            // Records the glyphs as they are drawn, so the checks go by what a user would see and
            // not by the label's text.
            TextRecordingContext context (image, c.text);
            {
                juce::Graphics g (context);
                status.paintEntireComponent (g, false);
            }

            const auto lines = context.lines();
            EXPECT_LE (lines.size(), 2);
            // The last argument tells the check whether an ellipsis is expected; an empty result
            // means that it found nothing to report.
            EXPECT_EQ (checkWholeWords (lines, c.text, ! c.fits), "") << lines.joinIntoString (" | ");

            // The drawn text must stay inside the label on all four sides; half a pixel is allowed
            // at the right and bottom.
            const auto ink = context.inkBounds();
            EXPECT_GE (ink.getX(), 0.0f);
            EXPECT_LE (ink.getRight(), (float) status.getWidth() + 0.5f) << ink.toString();
            EXPECT_GE (ink.getY(), 0.0f);
            EXPECT_LE (ink.getBottom(), (float) status.getHeight() + 0.5f) << ink.toString();
            EXPECT_GE (context.glyphs.front().fontHeight, StatusLabel::smallestHeight);
            // A text that fits gets no tooltip, which would only repeat it; one that is cut short
            // gets the whole text.
            EXPECT_EQ (status.getTooltip(), c.fits ? juce::String() : c.text);
        }
    }

    TEST_F (MainView, ProgressCrossesToTheBarOnTheNextTick)
    {
        // Reported on another thread, and in percent: 42 becomes 0.42 on the bar, which still
        // shows 0 until the tick.
        std::thread worker ([this] { view.setProgress (42.0); });
        worker.join();

        EXPECT_EQ (view.getShownProgress(), 0.0);
        view.timerCallback();
        EXPECT_DOUBLE_EQ (view.getShownProgress(), 0.42);
    }

    // A run reports after every block of audio: the window pays for what it
    // shows on its ticks, never for each report.
    TEST_F (MainView, ManyReportsBetweenTwoTicksArePaintedOnce)
    {
        const auto& bar = view.getProgressBar();
        // Makes sure the bar has been laid out with a real width, because the sub-pixel step
        // further down divides by it.
        ASSERT_GT (bar.getWidth(), 100);
        // Lets the first tick do whatever repainting it needs, so that the count taken next starts
        // from a settled bar.
        view.timerCallback();
        const auto before = bar.getNumRepaints();

        // The last report is 10,000 x 0.004 = 40 percent. It is the one shown, with a single
        // repaint for all of them.
        std::thread worker ([this] { for (int i = 1; i <= 10000; ++i) view.setProgress (i * 0.004); });
        worker.join();
        EXPECT_EQ (bar.getNumRepaints(), before);

        view.timerCallback();
        EXPECT_EQ (bar.getNumRepaints(), before + 1);
        EXPECT_DOUBLE_EQ (bar.getShownValue(), 0.4);

        // Ticks with nothing new, or less than a pixel's move, paint nothing.
        view.timerCallback();
        // Adds 10 / width percent, which is 0.1 / width of the bar and so a tenth of a pixel at
        // any width: too little to repaint.
        view.setProgress (40.0 + 10.0 / bar.getWidth());
        view.timerCallback();
        EXPECT_EQ (bar.getNumRepaints(), before + 1);

        // The end of the run takes the bar back to empty.
        view.setProgress (0.0);
        // Going back to 0 is a move of many pixels, so it is painted with the next tick like any
        // other visible change.
        view.timerCallback();
        EXPECT_EQ (bar.getNumRepaints(), before + 2);
        EXPECT_EQ (bar.getShownValue(), 0.0);
    }

    TEST_F (MainView, ForwardsToTheCookbookSettingsAndCoverViews)
    {
        auto& list = view.getCookbookList();
        // The three arrays belong together by position: entry 0 of each describes the same
        // installer, and the view must hand all three over unchanged.
        list.installerFiles = { "/r/ffmpeg.recipe" };
        list.installerTools = { "ffmpeg" };
        list.installerTitles = { "FFmpeg" };

        juce::StringArray files, tools, titles;
        view.getInstallerRegistry (files, tools, titles);
        EXPECT_EQ (files, list.installerFiles);
        EXPECT_EQ (tools, list.installerTools);
        EXPECT_EQ (titles, list.installerTitles);

        view.refreshCookbook();
        EXPECT_EQ (list.getNumRebuilds(), 1);

        view.setMonitorMode (true);
        EXPECT_TRUE (view.getSettingsView().isMonitorModeOn());

        // Setting up the view may have queued changes already, so the test compares with the count
        // before the call and not with zero.
        const auto changesBefore = view.getSettingsView().getNumPendingChanges();
        // Called from a worker, the change is only queued. The count is read without a tick in
        // between, so it has to be exactly one higher.
        std::thread worker ([this] { view.refreshSettings ({ "global_var", "name", "value", false }); });
        worker.join();
        EXPECT_EQ (view.getSettingsView().getNumPendingChanges(), changesBefore + 1);

        view.showTooltip (3, 4, "tip");
        // The fake records a call's arguments as one text joined by commas, so this checks their
        // order as well as their values.
        EXPECT_EQ (app.getCallsOf ("showTooltip"), juce::StringArray ("3, 4, tip"));

        view.showCoverHint (false);
        EXPECT_FALSE (view.getCoverView().isShowingHint());
    }

    TEST_F (MainView, TreeStateIsAnObjectAndOnlyStoredOnRequest)
    {
        juce::var state;
        view.getTreeState (state);
        // The state is an object even before anything was stored, so callers can set properties on
        // it without a check for null.
        ASSERT_NE (state.getDynamicObject(), nullptr);
        // Changes the copy that was handed out. The next getTreeState must not show it until
        // setTreeState stores it, unlike the item cache, where a change to the returned object is
        // seen by the next reader.
        state.getDynamicObject()->setProperty ("lastSelectedIndex", 3);

        juce::var again;
        view.getTreeState (again);
        EXPECT_FALSE (again.hasProperty ("lastSelectedIndex"));

        view.setTreeState (state);
        view.getTreeState (again);
        EXPECT_EQ ((int) again["lastSelectedIndex"], 3);
    }

    TEST (MainViewAbout, BuildsTheAboutText)
    {
        // Months count from 0, so 3 is April and the version reads 2024-04-29. Noon local time
        // keeps the date clear of a day's edge.
        const juce::Time built (2024, 3, 29, 12, 0, 0, 0, true);
        const auto online = InterfaceUser::buildAboutText (built, false);
        const auto offline = InterfaceUser::buildAboutText (built, true);

        // The offline text differs by a note between the version and the changes, so each start is
        // compared together with its blank lines.
        EXPECT_TRUE (online.startsWith ("version 2024-04-29-r317\n\n\nlatest changes:\n\t300:"));
        EXPECT_FALSE (online.contains ("[working offline]"));
        EXPECT_TRUE (offline.startsWith ("version 2024-04-29-r317\n\n\n\n[working offline]\n\n\nlatest changes:\n"));
        EXPECT_TRUE (online.endsWith ("\n\nlatest core changes:\n\t0.6.1: added ignore_dependencies to header\n"
                                      "\t0.6.2: updated getFormDialog (grabfcous, size)\n"
                                      "\t0.6.3: added optional custom dialog callback (backward compatible, default: dialog_callback)\n"
                                      "\t0.6.4: added getFileSHA256, simplified system/debug permissions questions\n"
                                      "\t0.6.5: changed dialog callback. omit dialog_callback on dialog init"));
        // Four lines up to "latest changes:", five lines of changes, a blank one, the core heading
        // and its five entries make 16. A new entry in either list changes this number.
        EXPECT_EQ (juce::StringArray::fromLines (online).size(), 16);
    }
}
