// A recipe's dialog in the main view of a real window under Xvfb, with real
// X key events: the field the recipe marks takes the keyboard when the
// dialog opens, and its Return and Escape stay its own.

#include <gtest/gtest.h>

#include "app/AppListener.h"
#include "script/CoreJSListener.h"
#include "support/FakeAppListener.h"
#include "support/TestEnvironment.h"
#include "ui/DialogComponent.h"
#include "ui/InterfaceUser.h"
#include "ui/TNLookAndFeel.h"

#include "GuiTestSupport.h"

#include <atomic>
#include <memory>
#include <thread>

namespace
{
    using namespace gui_testing;
    using testing_support::FakeAppListener;
    using testing_support::runMessageLoopUntil;

    // The application's share of a dialog: the main view shows the dialog
    // view while a dialog is open.
    struct ShowsTheDialogView : public AppListener
    {
        explicit ShowsTheDialogView (InterfaceUser& v) : view (v) {}
        void dialogOpened() override    { view.dialogOpened(); }
        void dialogClosed() override    { view.dialogClosed(); }
        InterfaceUser& view;
    };

    // The program's window gives an open dialog the keyboard back whenever
    // JUCE hands it to the window itself (the X focus arriving).
    struct ProgramLikeWindow : public juce::DocumentWindow
    {
        ProgramLikeWindow() : juce::DocumentWindow ("korvantix.app", juce::Colours::white, 0) {}

        void focusGained (FocusChangeType) override
        {
            if (view != nullptr)
                view->getDialogView().windowTookKeyboardFocus();
        }

        InterfaceUser* view = nullptr;
    };

    struct RecordingScript : public CoreJSListener
    {
        void evaluate (const juce::String& code, juce::var& result) override   { calls.add (code); result = juce::var(); }
        bool isRunningScript() const override                                  { return false; }
        juce::StringArray calls;
    };

    struct DialogWindow : public ::testing::Test
    {
        DialogWindow()
        {
            lookAndFeel.applyPalette();
            juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

            view = std::make_unique<InterfaceUser>();
            view->addApplicationListener (&app);
            shows = std::make_unique<ShowsTheDialogView> (*view);
            view->getDialogView().appListeners.add (shows.get());
            view->getDialogView().scriptListeners.add (&script);

            window = std::make_unique<ProgramLikeWindow>();
            window->view = view.get();
            window->setUsingNativeTitleBar (true);
            window->setContentNonOwned (view.get(), false);
            view->setSize (800, 600);
            window->setContentComponentSize (800, 600);
            window->setTopLeftPosition (40, 40);
            window->setVisible (true);
            window->toFront (true);
            view->setViewState (0, true);

            EXPECT_TRUE (waitUntilWindowIsReady (*window)) << "the window was never shown with the focus";
        }

        ~DialogWindow() override
        {
            auto& dialogs = view->getDialogView();
            dialogs.closeDialog();
            runMessageLoopUntil ([this] { return finished.load(); });

            if (worker.joinable())
                worker.join();

            dialogs.scriptListeners.remove (&script);
            dialogs.appListeners.remove (shows.get());
            window->view = nullptr;
            window->clearContentComponent();
            window.reset();
            view.reset();
            juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        }

        // Opens the dialog as a recipe's worker does, and waits until it is on screen.
        bool open (const juce::String& json)
        {
            const auto form = juce::JSON::parse (json);
            worker = std::thread ([this, form]
            {
                view->getDialogView().showDialog ({}, {}, {}, form, {}, result);
                finished = true;
            });

            return runMessageLoopUntil ([this] { return view->getDialogView().isDialogActive(); });
        }

        template <typename ComponentType>
        ComponentType* element (const juce::String& name)
        {
            for (auto* child : view->getDialogView().getComponentsView().getChildren())
                if (child->getName() == name)
                    return dynamic_cast<ComponentType*> (child);

            return nullptr;
        }

        TNLookAndFeel lookAndFeel;
        FakeAppListener app;
        RecordingScript script;
        std::unique_ptr<InterfaceUser> view;
        std::unique_ptr<ShowsTheDialogView> shows;
        std::unique_ptr<ProgramLikeWindow> window;
        std::thread worker;
        std::atomic<bool> finished { false };
        juce::var result;
    };

    TEST_F (DialogWindow, AMarkedFieldOfSeveralLinesTakesTheKeysAndKeepsReturnAndEscape)
    {
        ASSERT_TRUE (open (R"({ "first": { "type": "textedit", "text": "" },
                                "notes": { "type": "textedit", "multiline": true, "wordwrap": true, "grabfocus": true,
                                           "bounds": { "h": 80 } },
                                "okay": { "type": "button", "is_okay": true, "returns": 1 },
                                "cancel": { "type": "button", "is_cancel": true, "returns": 0 } })"));

        // Kept safely: a dialog that a key closed takes its fields with it.
        juce::Component::SafePointer<juce::TextEditor> notes (element<juce::TextEditor> ("notes"));
        ASSERT_TRUE (notes != nullptr);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return notes->hasKeyboardFocus (false); }, 20000))
            << "the marked field never had the keyboard";

        // Return starts a new line and Escape is the field's event: the dialog stays open.
        ASSERT_EQ (runProgram (xdotool ({ "type", "--delay", "10", "one" })), 0);
        ASSERT_EQ (runProgram (xdotool ({ "key", "Return", "Escape" })), 0);
        ASSERT_EQ (runProgram (xdotool ({ "type", "--delay", "10", "two" })), 0);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return notes != nullptr && notes->getText() == "one\ntwo"; }, 20000))
            << (notes != nullptr ? "[" + notes->getText() + "]" : juce::String ("the dialog closed"))
            << ", the keyboard is on "
            << (juce::Component::getCurrentlyFocusedComponent() != nullptr ? juce::Component::getCurrentlyFocusedComponent()->getName() : juce::String ("nothing"));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return script.calls.joinIntoString ("\n").contains ("\"escape\": true"); }, 20000));

        // The steps after the event's, each with the messages it posted (a
        // button's click arrives as one) handled before the next.
        for (int step = 0; step < 3; ++step)
        {
            view->getDialogView().processEvents (false);
            auto handled = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([handled] { *handled = true; });
            ASSERT_TRUE (runMessageLoopUntil ([&] { return *handled; }, 20000));
        }

        EXPECT_TRUE (view->getDialogView().isDialogActive());
        EXPECT_FALSE (finished.load());
    }
}

namespace
{
    // A dialog whose only button has no "returns" (the recipe runs something
    // on its click): Return and Escape never click it, also not through the
    // keyboard focus the dialog hands out when it opens.
    TEST_F (DialogWindow, KeysNeverClickAButtonThatDoesNotAnswer)
    {
        KeyRecorder recorder (KeyRecorder::Keys::passedOn);

        window->addKeyListener (&recorder);
        ASSERT_TRUE (open (R"({ "analyse": { "type": "button", "label": "Analyse", "is_okay": true } })"));
        auto& dialogs = view->getDialogView();

        // Each step once more, with the messages it posted handled.
        const auto settle = [&dialogs]
        {
            for (int step = 0; step < 3; ++step)
            {
                dialogs.processEvents (false);
                auto handled = std::make_shared<bool> (false);
                juce::MessageManager::callAsync ([handled] { *handled = true; });

                if (! runMessageLoopUntil ([&] { return *handled; }, 20000))
                    return false;
            }

            return true;
        };

        for (const auto* key : { "Return", "Escape" })
        {
            SCOPED_TRACE (key);
            const auto seen = recorder.keys.size();
            ASSERT_EQ (runProgram (xdotool ({ "key", key })), 0);
            const auto clicked = [&] { return script.calls.joinIntoString ("\n").contains ("\"button\""); };

            // The key arrives at the window, unless something on the way took it.
            ASSERT_TRUE (runMessageLoopUntil ([&] { return recorder.keys.size() > seen || clicked(); }, 20000))
                << "the key never arrived";
            ASSERT_TRUE (settle());
            EXPECT_FALSE (clicked()) << script.calls.joinIntoString ("\n");
            EXPECT_TRUE (dialogs.isDialogActive());
        }

        window->removeKeyListener (&recorder);
    }
}
