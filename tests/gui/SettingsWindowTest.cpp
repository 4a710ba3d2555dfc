// The settings view in a real window under Xvfb: a text edit that is open
// holds back the changes a recipe's store writes make, and the typed text
// reaches the store when the edit ends.

#include "ui/SettingsTestSupport.h"

#include "GuiTestSupport.h"

#include <optional>
#include <thread>

namespace
{
    using namespace settings_testing;
    using namespace gui_testing;
    using testing_support::runMessageLoopUntil;

    // Types into settings fields with real X key events and checks what reaches the store or the
    // caller. The first test keeps a text edit open while a second thread writes another variable,
    // and drives the view's timer callback by hand to decide when store changes are picked up. The
    // edit must survive, the changes must wait as pending, and both values must show once it ends.
    // The second test opens the name prompt and answers it by keyboard, once with Return and once
    // with Escape.
    TEST_F (SettingsView, AnOpenEditSurvivesARecipeWritingAStore)
    {
        // The variable must be in the store before the timer callback, which brings it into the
        // view as the row edited below.
        app.stores.setValue ("global_var", "name", "before");
        view.timerCallback();
        panel().setSectionOpen (panel().getSectionNames().indexOf ("Global variables"), true);

        juce::DocumentWindow window ("korvantix.app", juce::Colours::white, 0);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (&view, true);
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
        ASSERT_TRUE (waitUntilWindowIsReady (window));

        auto& edited = row<VarPropertyComponent> ("name");
        edited.getLabel().showEditor();
        ASSERT_TRUE (edited.isBeingEdited());
        // The store must end up with exactly "typed text", so the typing has to replace "before",
        // not add to it.
        ASSERT_EQ (runProgram (xdotool ({ "type", "--delay", "10", "typed text" })), 0);

        // A recipe on its worker thread writes a store again and again.
        std::atomic<int> writes { 0 };
        std::atomic<bool> stop { false };
        std::thread recipe ([&]
        {
            while (! stop)
            {
                // The value is written before the count goes up, so after 20 writes the store
                // holds "19". The last check subtracts 1 for this reason.
                app.setStoreValue ("global_var", "counter", juce::String (writes.load()));
                ++writes;
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });

        // The baseline for both later comparisons: neither the writes during the edit nor the new
        // "counter" row may raise the number of builds.
        const auto builds = view.getNumBuilds();
        EXPECT_TRUE (runMessageLoopUntil ([&]
        {
            // Called on every pass, so the view gets many chances to disturb the edit while at
            // least 20 writes come in.
            view.timerCallback();
            return writes >= 20;
        }, 30000));

        EXPECT_EQ (view.getNumBuilds(), builds);
        EXPECT_TRUE (edited.isBeingEdited());
        EXPECT_GT (view.getNumPendingChanges(), 0);

        ASSERT_EQ (runProgram (xdotool ({ "key", "Return" })), 0);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return store ("global_var", "name") == "typed text"; }, 30000))
            << store ("global_var", "name");

        stop = true;
        // Joining first fixes the final count. The timer callback after it then picks up the last
        // write, so row and count can be compared.
        recipe.join();
        view.timerCallback();
        EXPECT_EQ (view.getNumBuilds(), builds);
        EXPECT_EQ (row<VarPropertyComponent> ("counter").getText(), juce::String (writes.load() - 1));
        EXPECT_EQ (row<VarPropertyComponent> ("name").getText(), "typed text");
        // The view belongs to the fixture and outlives this local window, so it is detached before
        // the window is destroyed.
        window.clearContentComponent();
    }

    // The real name prompt: what the user types as soon as it is open goes
    // into its field, Return confirms, and Escape cancels.
    TEST (SettingsPromptWindow, TheNamePromptTakesTheKeyboardWhenItOpens)
    {
        struct Case { const char* keys; SettingsPrompts::Answer answer; const char* value; };
        // Cancelling also hands over the typed text, so callers have to look at the answer, not at
        // whether a value came.
        const Case cases[] = { { "Return", SettingsPrompts::Answer::ok, "newvar" },
                               { "Escape", SettingsPrompts::Answer::cancel, "newvar" } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.keys);
            AlertWindowSettingsPrompts prompts;
            std::optional<SettingsPrompts::Answer> answer;
            juce::StringArray values;
            // Returns while the prompt is still open. The callback fills the two locals later, and
            // the empty optional means no answer yet.
            prompts.askForText ("korvantix.app", "Enter a name for this variable (no whitespaces)",
                                { { "VarName", "Name:", {} } }, {}, false,
                                [&] (SettingsPrompts::Answer a, const juce::StringArray& v) { answer = a; values = v; });

            auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
            ASSERT_NE (window, nullptr);
            ASSERT_TRUE (waitUntilWindowIsReady (*window));
            ASSERT_TRUE (runMessageLoopUntil ([&] { return window->getTextEditor ("VarName")->hasKeyboardFocus (false); }))
                << "the field never had the keyboard";

            ASSERT_EQ (runProgram (xdotool ({ "type", "--delay", "10", c.value })), 0);
            // All the text must have arrived before the closing key is sent, or the prompt could
            // end with only part of the name.
            ASSERT_TRUE (runMessageLoopUntil ([&] { return window->getTextEditorContents ("VarName") == c.value; }))
                << window->getTextEditorContents ("VarName");
            ASSERT_EQ (runProgram (xdotool ({ "key", c.keys })), 0);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return answer.has_value(); }));
            EXPECT_EQ (*answer, c.answer);
            EXPECT_EQ (values.joinIntoString (","), c.value);
        }
    }
}
