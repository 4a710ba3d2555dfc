#pragma once

#include <juce_core/juce_core.h>

/** How the main view and the cookbook list drive the cookbook header.
    Implemented by SidePanelHeader only; every operation has an empty default.
    Message thread only.
*/
class SidePanelHeaderListener
{
public:
    virtual ~SidePanelHeaderListener() = default;

    virtual void setShowMoreState (bool /*showMore*/) {}
    virtual void focusFilter() {}
    virtual void setCategories (juce::StringArray& /*categories*/) {}
};
