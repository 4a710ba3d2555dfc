#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "recipes/SidePanelHeaderListener.h"
#include "recipes/SidePanelListListener.h"

/** The cookbook list shown in the side panel.

    This is the small form the main view needs until the cookbook is built:
    it has no recipe rows yet, so selecting by file or reselecting selects
    nothing, and its installer registry is empty. It counts rebuild requests
    and keeps the last filter text so that its callers can be checked.

    Message thread only.
*/
class SidePanelList : public juce::Component,
                      public SidePanelListListener
{
public:
    SidePanelList();
    ~SidePanelList() override;

    void setFilterText (juce::String text) override        { filterText = text; }
    void rebuildRecipeList() override                      { ++numRebuilds; }
    void getInstallerRegistry (juce::StringArray& files, juce::StringArray& tools, juce::StringArray& titles) override;

    void paint (juce::Graphics&) override;

    int getNumRebuilds() const noexcept                    { return numRebuilds; }
    juce::String getFilterText() const                     { return filterText; }

    ListenerArray<SidePanelHeaderListener> headerListeners;
    ListenerArray<AppListener> appListeners;

    /** The installer registry: installer recipe files, tool names, installer titles. */
    juce::StringArray installerFiles, installerTools, installerTitles;

    juce::Font regularFont, boldFont, labelFont;

private:
    juce::String filterText;
    int numRebuilds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidePanelList)
};
