#pragma once

#include <juce_core/juce_core.h>

/** How the main view and the cookbook header drive the cookbook list.
    Implemented by SidePanelList only; every operation has an empty default.
    Message thread only.
*/
class SidePanelListListener
{
public:
    virtual ~SidePanelListListener() = default;

    virtual void setFilterText (juce::String /*text*/) {}
    virtual void rebuildRecipeList() {}
    virtual void selectRecipeAt (int /*row*/) {}
    virtual void selectRecipeByFile (juce::String /*path*/) {}
    /** Installer recipe files, tool names and installer titles, index by index. */
    virtual void getInstallerRegistry (juce::StringArray& /*files*/, juce::StringArray& /*tools*/, juce::StringArray& /*titles*/) {}
    virtual void selectRecipeByUuid (juce::String /*uuid*/) {}
    /** Acts again on the row whose tool install the list started, if any:
        once that install has ended, it offers the next missing tool or
        selects the recipe. */
    virtual void reselectRecipe() {}
};
