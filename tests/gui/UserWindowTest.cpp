// The program's own window under Xvfb, with the application object behind it.

#include <gtest/gtest.h>

#include "app/DataFolder.h"
#include "app/KorvantixApplication.h"
#include "app/UserWindow.h"
#include "support/FakePrompts.h"
#include "support/TestEnvironment.h"
#include "ui/InterfaceUser.h"

#include "GuiTestSupport.h"

namespace
{
    using testing_support::TemporaryHome;

    TEST (UserWindow, TheFocusComingBackWhileTheMainViewGoesReachesNothingOfIt)
    {
        // The framework accepts an application object only in a program that could create one.
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
        setProgramFileForTesting (juce::File ("/opt/korvantix/korvantix.app"));

        {
            TemporaryHome home;
            testing_support::FakeAlertPrompt prompts;
            KorvantixApplication app;
            app.setAlertPrompt (prompts);

            // When the child that had the keyboard goes, the focus comes back
            // to the window while the main view takes its children down, after
            // its dialog view is gone; the view's listeners hear of its
            // deletion at that same stage, so one stands in for the focus.
            struct FocusOnTheWayOut : juce::ComponentListener
            {
                explicit FocusOnTheWayOut (KorvantixApplication::UserWindow& w) : window (w) {}

                void componentBeingDeleted (juce::Component&) override
                {
                    // Its members are gone by now: the window must not hand it out.
                    EXPECT_EQ (window.getMainView(), nullptr);
                    window.focusGained (juce::Component::focusChangedDirectly);
                    ++calls;
                }

                KorvantixApplication::UserWindow& window;
                int calls = 0;
            };

            auto window = std::make_unique<KorvantixApplication::UserWindow> ("korvantix.app", app);
            ASSERT_NE (window->getMainView(), nullptr);
            FocusOnTheWayOut listener (*window);
            window->getMainView()->addComponentListener (&listener);

            window.reset();
            app.mainViews.clear();
            app.dialogViews.clear();
            EXPECT_EQ (listener.calls, 1);
        }

        setProgramFileForTesting ({});
        juce::JUCEApplicationBase::createInstance = nullptr;
    }
}
