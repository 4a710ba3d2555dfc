#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "ui/SettingsComponentListener.h"

/** The settings view, shown by the main view in its view state 1.

    This is the small form the main view needs until the settings view is
    built: a title, the monitor state and a button back to the items view.
    It has no store or installer sections yet; rebuild requests are counted
    so that the main view's forwarding can be checked.

    Threads: requestRebuild may be called from any thread (store changes come
    from script jobs too); everything else is message thread only.
*/
class SettingsComponent : public juce::Component,
                          public SettingsComponentListener,
                          private juce::Button::Listener
{
public:
    SettingsComponent();
    ~SettingsComponent() override;

    void setMonitorMode (bool on) override;
    bool isMonitorModeOn() const noexcept           { return monitorMode; }

    /** Asks for the sections to be built again. */
    void requestRebuild() noexcept                  { ++rebuildRequests; }
    int getNumRebuildRequests() const noexcept      { return rebuildRequests.load(); }

    void paint (juce::Graphics&) override;
    void resized() override;

    ListenerArray<AppListener> appListeners;

private:
    void buttonClicked (juce::Button*) override;

    juce::Label title, monitorLabel;
    juce::TextButton backButton { "settingsBackButton" };
    bool monitorMode = false;
    std::atomic<int> rebuildRequests { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
