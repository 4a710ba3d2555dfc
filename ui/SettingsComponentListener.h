#pragma once

#include <juce_core/juce_core.h>

/** How the application and the settings view's own rows drive the settings
    view. Implemented by SettingsComponent only; every operation has an empty
    default. Message thread only.
*/
class SettingsComponentListener
{
public:
    virtual ~SettingsComponentListener() = default;

    virtual void setSetting (juce::String /*key*/, juce::String /*value*/) {}
    virtual void getSetting (juce::String /*key*/, juce::String& /*out*/) {}
    virtual void removeSetting (juce::String /*key*/) {}
    virtual void setStoreValue (juce::String /*store*/, juce::String /*key*/, juce::String /*value*/) {}
    virtual void getStoreValue (juce::String /*store*/, juce::String /*key*/, juce::String& /*out*/) {}
    virtual void removeStoreValue (juce::String /*store*/, juce::String /*key*/) {}
    virtual void handleSettingsAction (juce::String /*action*/) {}
    virtual void setMonitorMode (bool /*on*/) {}
};
