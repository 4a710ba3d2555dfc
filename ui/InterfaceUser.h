#pragma once

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "ui/DialogComponent.h"
#include "ui/InterfaceUserListener.h"

/** The main view: the item list, the recipe's buttons and messages, and the
    dialog, settings and cookbook views it owns.

    Threads: the application forwards script jobs' calls on the job pool's
    worker; the view queues them and applies them in its 100 ms timer on the
    message thread. Everything else is message thread only.
*/
class InterfaceUser : public juce::Component,
                      public InterfaceUserListener,
                      public juce::Timer
{
public:
    InterfaceUser();
    ~InterfaceUser() override;

    /** Adds the application to the AppListener arrays of this view and of
        every view it owns that calls the application (cover view, item tree,
        cookbook list and header, dialog view, settings view). Message thread. */
    void addApplicationListener (AppListener* listener);

    DialogComponent& getDialogView() noexcept         { return dialogView; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    ListenerArray<AppListener> appListeners;

private:
    DialogComponent dialogView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceUser)
};
