#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "script/CoreJSListener.h"
#include "ui/DialogComponentListener.h"

/** The dialog view inside the main view: dialogs that recipes describe in
    JSON and the file choosers they ask for.

    Threads: script jobs call the DialogComponentListener operations on the
    job pool's worker and wait; the view's 100 ms timer answers them on the
    message thread. scriptListeners and appListeners are changed on the
    message thread only.

    Until the dialog view is built this answers no dialog: requests return at
    once with their result untouched, and the content component that a
    dialog's elements will fill stays empty (0 x 0).
*/
class DialogComponent : public juce::Component,
                        public DialogComponentListener,
                        public juce::Timer
{
public:
    DialogComponent();
    ~DialogComponent() override;

    /** One step of the view; with force an open dialog is closed at once and
        its waiting caller released. */
    void processEvents (bool force);

    void timerCallback() override;

    /** The component that holds a dialog's elements; the main view places
        the dialog view by its size. */
    juce::Component& getComponentsView() noexcept     { return componentsView; }

    /** The application and anyone else the view calls back. */
    ListenerArray<AppListener> appListeners;

    /** The running job's way back into its script, for dialog events. */
    ListenerArray<CoreJSListener> scriptListeners;

private:
    juce::Component componentsView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogComponent)
};
