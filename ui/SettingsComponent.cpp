#include "ui/SettingsComponent.h"

#include "ui/TNLookAndFeel.h"

SettingsComponent::SettingsComponent()
{
    setName ("settingsComponent");

    title.setText ("Settings", juce::dontSendNotification);
    addAndMakeVisible (title);
    addAndMakeVisible (monitorLabel);

    backButton.setButtonText ("back");
    backButton.addListener (this);
    addAndMakeVisible (backButton);

    setMonitorMode (false);
}

SettingsComponent::~SettingsComponent() = default;

void SettingsComponent::setMonitorMode (bool on)
{
    monitorMode = on;
    monitorLabel.setText (on ? "asking for permission" : "not asking for permission", juce::dontSendNotification);
}

void SettingsComponent::buttonClicked (juce::Button*)
{
    appListeners.call ([] (AppListener& l) { l.setViewState (0, true); });
}

void SettingsComponent::paint (juce::Graphics& g)
{
    if (auto* lookAndFeel = TNLookAndFeel::getDefault())
        g.fillAll (lookAndFeel->getPaletteColour (TNLookAndFeel::panel));
}

void SettingsComponent::resized()
{
    auto area = getLocalBounds().reduced (20);
    auto top = area.removeFromTop (40);
    backButton.setBounds (top.removeFromRight (100));
    title.setBounds (top);
    monitorLabel.setBounds (area.removeFromTop (30));
}
